#include "tests/toolbox/ManualClock.h"
#include "toolbox/TimerSincronizzato.h"
#include "toolbox/objTimer.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using toolbox::objTimer;
using toolbox::TimerSincronizzato;

QDateTime Local(const char* text) {
    return QDateTime::fromString(QString::fromLatin1(text), "yyyy-MM-dd HH:mm:ss.zzz");
}

TEST(objTimer, ChangesOnlyWhatDiffers) {
    objTimer timer;
    EXPECT_EQ(timer.Interval(), 1);
    EXPECT_FALSE(timer.Enabled());
    timer.SetEnabled(false);
    timer.SetInterval(1);
    EXPECT_EQ(timer.ArmCount(), 0);
    timer.SetInterval(50000);
    EXPECT_EQ(timer.ArmCount(), 0); // stored only while stopped
    timer.SetEnabled(true);
    timer.SetEnabled(true);
    timer.SetInterval(50000);
    EXPECT_EQ(timer.ArmCount(), 1);
    timer.SetInterval(40000);
    EXPECT_EQ(timer.ArmCount(), 2);
    EXPECT_TRUE(timer.Enabled());
    timer.SetEnabled(false);
    EXPECT_FALSE(timer.Enabled());
}

TEST(objTimer, RefusedPeriodLeavesItDisabled) {
    objTimer timer;
    timer.SetInterval(-5);
    timer.SetEnabled(true);
    EXPECT_FALSE(timer.Enabled());
}

TEST(objTimer, TicksOnTheEventLoop) {
    objTimer timer;
    QSignalSpy spy(&timer, &objTimer::Timer);
    timer.SetInterval(5);
    timer.SetEnabled(true);
    EXPECT_TRUE(spy.wait(5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return spy.count() >= 3; }, 5000));
    timer.SetEnabled(false);
    const int count = spy.count();
    QCoreApplication::processEvents();
    EXPECT_EQ(spy.count(), count);
}

std::string Text(const QDateTime& tempo) {
    return tempo.toString("yyyy-MM-dd HH:mm:ss.zzz").toStdString();
}

// Delivers the inner timer's ticks at the moments the clock says they are due, each handled
// `lateness` milliseconds after that moment, and collects the instants the ticks stand for.
struct TickRun {
    ManualClock clock;
    TimerSincronizzato timer{clock};
    std::vector<QDateTime> tempi;
    std::vector<int> delays;

    TickRun() {
        QObject::connect(&timer, &TimerSincronizzato::Timer,
                         [this](const QDateTime& tempo) { tempi.push_back(tempo); });
    }
    void Ticks(int count, qint64 lateness = 0) {
        for (int i = 0; i < count; ++i) {
            const int delay = timer.InnerTimer().Interval();
            delays.push_back(delay);
            clock.Advance(delay + lateness);
            timer.OnInnerTimer();
        }
    }
};

TEST(TimerSincronizzato, FirstTickAlignsToTheMinuteOrTheHour) {
    const struct {
        int interval;
        const char* enabledAt;
        int delay;
        const char* tempo;
    } cases[] = {
        {60, "2026-06-01 12:00:59.900", 100, "2026-06-01 12:01:00.000"},
        {15, "2026-06-01 12:00:07.000", 8000, "2026-06-01 12:00:15.000"},
        {300, "2026-06-01 10:07:42.250", 137750, "2026-06-01 10:10:00.000"},
        {1, "2026-06-01 12:00:00.000", 1000, "2026-06-01 12:00:01.000"},
        {3600, "2026-06-01 10:59:59.999", 1, "2026-06-01 11:00:00.000"},
        {120, "2026-06-01 10:01:30.000", 30000, "2026-06-01 10:02:00.000"},
        {20, "2026-06-01 23:59:45.500", 14500, "2026-06-02 00:00:00.000"},
        {1800, "2026-12-31 23:45:00.000", 900000, "2027-01-01 00:00:00.000"},
    };
    PinnedTimeZone rome("Europe/Rome");
    for (const auto& c : cases) {
        TickRun run;
        run.clock.SetLocal(c.enabledAt);
        ASSERT_TRUE(run.timer.SetInterval(c.interval));
        run.timer.SetEnabled(true);
        EXPECT_EQ(run.timer.InnerTimer().Interval(), c.delay) << c.enabledAt;
        EXPECT_EQ(run.timer.TempoRimanente(), c.delay) << c.enabledAt;
        run.Ticks(1);
        ASSERT_EQ(run.tempi.size(), 1u);
        EXPECT_EQ(run.tempi[0], Local(c.tempo)) << c.enabledAt;
    }
}

// Periods longer than one arming of the inner timer holds (about 24.8 days of milliseconds) tick
// as any other: only the due instant raises Timer.
TEST(TimerSincronizzato, PeriodsOfMonthsTickOnTime) {
    const struct {
        int days;
        const char* first;
        const char* second;
    } cases[] = {{30, "2026-07-01 12:00:00.000", "2026-07-31 12:00:00.000"},
                 {60, "2026-07-31 12:00:00.000", "2026-09-29 12:00:00.000"}};
    PinnedTimeZone utc("UTC");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.days);
        TickRun run;
        run.clock.SetLocal("2026-06-01 12:00:00.000");
        ASSERT_TRUE(run.timer.SetInterval(c.days * 86400));
        run.timer.SetEnabled(true);
        EXPECT_EQ(run.timer.TempoRimanente(), std::numeric_limits<std::int32_t>::max());
        for (int stretch = 0; run.tempi.size() < 2 && stretch < 1000; ++stretch) {
            ASSERT_TRUE(run.timer.InnerTimer().Enabled());
            run.Ticks(1);
        }
        ASSERT_EQ(run.tempi.size(), 2u);
        EXPECT_EQ(run.tempi[0], Local(c.first));
        EXPECT_EQ(run.tempi[1], Local(c.second));
        EXPECT_EQ(run.clock.now, Local(c.second).toMSecsSinceEpoch());
    }
}

TEST(TimerSincronizzato, CorrectsDriftAtEveryTickAcrossMinuteAndHourBoundaries) {
    PinnedTimeZone rome("Europe/Rome");
    TickRun run;
    run.clock.SetLocal("2026-06-01 12:59:30.000");
    run.timer.SetInterval(20);
    run.timer.SetEnabled(true);
    // Late handling of every kind, one tick even a little early.
    for (const qint64 lateness : {0, 37, 900, -3, 1999, 250}) {
        run.Ticks(1, lateness);
    }
    const char* expected[] = {"2026-06-01 12:59:40.000", "2026-06-01 13:00:00.000",
                              "2026-06-01 13:00:20.000", "2026-06-01 13:00:40.000",
                              "2026-06-01 13:01:00.000", "2026-06-01 13:01:20.000"};
    ASSERT_EQ(run.tempi.size(), std::size(expected));
    for (std::size_t i = 0; i < run.tempi.size(); ++i) {
        EXPECT_EQ(run.tempi[i], Local(expected[i])) << i;
    }
    // After the tick handled 250 ms late the next one is due 250 ms sooner.
    EXPECT_EQ(run.timer.InnerTimer().Interval(), 20000 - 250);
}

TEST(TimerSincronizzato, HourlyPeriodsAlignToTheHour) {
    PinnedTimeZone rome("Europe/Rome");
    TickRun run;
    run.clock.SetLocal("2026-06-01 12:50:12.500");
    run.timer.SetInterval(toolbox::Minuti_15);
    run.timer.SetEnabled(true);
    run.Ticks(3, 12);
    ASSERT_EQ(run.tempi.size(), 3u);
    EXPECT_EQ(run.tempi[0], Local("2026-06-01 13:00:00.000"));
    EXPECT_EQ(run.tempi[1], Local("2026-06-01 13:15:00.000"));
    EXPECT_EQ(run.tempi[2], Local("2026-06-01 13:30:00.000"));
}

// Across a daylight-saving change every tick comes one period after the one before, on a
// whole minute of the clock in force: no hour of silence, no burst, no tick twice.
TEST(TimerSincronizzato, KeepsThePeriodAcrossDaylightSavingChanges) {
    PinnedTimeZone rome("Europe/Rome");
    const struct {
        const char* start;
        int interval;
        int ticks;
        const char* firstTempo;
        const char* lastTempo; // as a local reading
    } cases[] = {
        // Spring: 02:00 CET becomes 03:00 CEST.
        {"2026-03-29 01:57:30.000", 60, 5, "2026-03-29 01:58:00.000", "2026-03-29 03:02:00.000"},
        {"2026-03-29 01:10:00.000", 1800, 3, "2026-03-29 01:30:00.000", "2026-03-29 03:30:00.000"},
        // Autumn: 03:00 CEST becomes 02:00 CET.
        {"2026-10-25 02:57:30.000", 60, 5, "2026-10-25 02:58:00.000", "2026-10-25 02:02:00.000"},
        {"2026-10-25 01:40:00.000", 3600, 4, "2026-10-25 02:00:00.000", "2026-10-25 04:00:00.000"},
    };
    for (const auto& c : cases) {
        TickRun run;
        run.clock.SetLocal(c.start);
        run.timer.SetInterval(c.interval);
        run.timer.SetEnabled(true);
        run.Ticks(c.ticks, 5);
        ASSERT_EQ(run.tempi.size(), static_cast<std::size_t>(c.ticks)) << c.start;
        EXPECT_EQ(Text(run.tempi.front()), c.firstTempo) << c.start;
        EXPECT_EQ(Text(run.tempi.back()), c.lastTempo) << c.start;
        for (std::size_t i = 1; i < run.tempi.size(); ++i) {
            EXPECT_EQ(run.tempi[i - 1].msecsTo(run.tempi[i]), c.interval * 1000LL)
                << c.start << " tick " << i;
            EXPECT_EQ(run.tempi[i].time().second(), 0) << c.start << " tick " << i;
        }
        for (const int delay : run.delays) {
            EXPECT_GT(delay, 0) << c.start;
            EXPECT_LE(delay, c.interval * 1000) << c.start;
        }
    }
}

TEST(TimerSincronizzato, RealignsOnceAfterAClockSetForwardOrBackOrALateTick) {
    PinnedTimeZone rome("Europe/Rome");
    const struct {
        const char* what;
        qint64 jump; // added to the clock after the first tick
        const char* nextTempo;
    } cases[] = {
        {"set forward 10 min", 600000, "2026-06-01 12:12:00.000"},
        {"set back 10 min", -600000, "2026-06-01 11:52:00.000"},
        {"handled 2.5 periods late", 150000, "2026-06-01 12:04:00.000"},
    };
    for (const auto& c : cases) {
        TickRun run;
        run.clock.SetLocal("2026-06-01 12:00:30.000");
        run.timer.SetInterval(60);
        run.timer.SetEnabled(true);
        run.clock.Advance(run.timer.InnerTimer().Interval() + c.jump);
        run.timer.OnInnerTimer(); // the tick of 12:01, handled after the jump
        const int delay = run.timer.InnerTimer().Interval();
        EXPECT_GT(delay, 0) << c.what;
        EXPECT_LE(delay, 60000) << c.what;
        run.Ticks(1);
        ASSERT_EQ(run.tempi.size(), 2u) << c.what;
        EXPECT_EQ(run.tempi[0], Local("2026-06-01 12:01:00.000")) << c.what;
        EXPECT_EQ(run.tempi[1], Local(c.nextTempo)) << c.what;
    }
}

TEST(TimerSincronizzato, IntervalAndEnabled) {
    PinnedTimeZone rome("Europe/Rome");
    TickRun run;
    EXPECT_EQ(run.timer.TempoRimanente(), 0);
    EXPECT_EQ(run.timer.Interval(), 1);
    EXPECT_FALSE(run.timer.SetInterval(0));
    EXPECT_EQ(run.timer.Interval(), 1);
    run.clock.SetLocal("2026-06-01 12:00:10.000");
    run.timer.SetInterval(60);
    run.timer.SetEnabled(true);
    EXPECT_EQ(run.timer.TempoRimanente(), 50000);
    run.clock.Advance(10500);
    run.timer.SetInterval(15); // realigns at once
    EXPECT_TRUE(run.timer.Enabled());
    EXPECT_EQ(run.timer.TempoRimanente(), 9500);
    run.Ticks(1);
    EXPECT_EQ(run.tempi.back(), Local("2026-06-01 12:00:30.000"));
    run.timer.SetEnabled(false);
    EXPECT_EQ(run.timer.TempoRimanente(), 0);
    run.timer.OnInnerTimer(); // a tick still queued when it stopped
    EXPECT_EQ(run.tempi.size(), 1u);
    run.timer.SetInterval(30); // stays disabled
    EXPECT_FALSE(run.timer.Enabled());
}

TEST(TimerSincronizzato, AHandlerThatStopsOrRealignsIsObeyed) {
    PinnedTimeZone rome("Europe/Rome");
    TickRun run;
    run.clock.SetLocal("2026-06-01 12:00:10.000");
    run.timer.SetInterval(60);
    run.timer.SetEnabled(true);
    QObject::connect(&run.timer, &TimerSincronizzato::Timer, [&run] { run.timer.SetInterval(30); });
    run.Ticks(1);
    // Realigned to 30 s from 12:01:00: the next tick is 12:01:30, not a period further on.
    EXPECT_EQ(run.timer.TempoRimanente(), 30000);
}

TEST(TimerSincronizzato, TicksOnTheSystemClock) {
    TimerSincronizzato timer;
    QSignalSpy spy(&timer, &TimerSincronizzato::Timer);
    timer.SetEnabled(true);
    ASSERT_TRUE(spy.wait(5000));
    const QDateTime tempo = spy.at(0).at(0).toDateTime();
    EXPECT_EQ(tempo.time().msec(), 0);
    EXPECT_LE(qAbs(tempo.msecsTo(QDateTime::currentDateTime())), 1500);
}

} // namespace
