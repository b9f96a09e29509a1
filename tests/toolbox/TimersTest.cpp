/*
 * Tests two timers. PeriodicTimer arms only when enabled with a usable interval and re-arms only
 * when something changes. SynchronizedTimer ticks on wall-clock instants aligned to multiples of
 * its period in seconds and sends each due instant with its timer signal. SynchronizedTimer takes
 * its time from a clock; TickRun drives a ManualClock and calls onInnerTimer itself, moving the
 * clock by the armed interval plus a chosen lateness, so every tick is deterministic.
 * PinnedTimeZone sets the zone the local readings are written in, and two tests run on the real
 * event loop and system clock.
 */
#include "tests/toolbox/ManualClock.h"
#include "toolbox/PeriodicTimer.h"
#include "toolbox/SynchronizedTimer.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using toolbox::PeriodicTimer;
using toolbox::SynchronizedTimer;

// Parses a local reading with milliseconds, so the instant it stands for depends on the time zone
// pinned by the test.
QDateTime local(const char* text) {
    return QDateTime::fromString(QString::fromLatin1(text), "yyyy-MM-dd HH:mm:ss.zzz");
}

// armCount counts armings of the underlying timer: repeating the current state, or changing the
// interval while stopped, arms nothing; enabling arms once, and only an interval that differs
// re-arms a running timer.
TEST(PeriodicTimer, ChangesOnlyWhatDiffers) {
    PeriodicTimer timer;
    EXPECT_EQ(timer.interval(), 1);
    EXPECT_FALSE(timer.enabled());
    timer.setEnabled(false);
    timer.setInterval(1);
    EXPECT_EQ(timer.armCount(), 0);
    timer.setInterval(50000);
    EXPECT_EQ(timer.armCount(), 0); // stored only while stopped
    timer.setEnabled(true);
    timer.setEnabled(true);
    timer.setInterval(50000);
    EXPECT_EQ(timer.armCount(), 1);
    timer.setInterval(40000);
    EXPECT_EQ(timer.armCount(), 2);
    EXPECT_TRUE(timer.enabled());
    timer.setEnabled(false);
    EXPECT_FALSE(timer.enabled());
}

TEST(PeriodicTimer, RefusedPeriodLeavesItDisabled) {
    PeriodicTimer timer;
    timer.setInterval(-5);
    timer.setEnabled(true);
    EXPECT_FALSE(timer.enabled());
}

// At least three ticks must arrive on the real event loop, and once the timer is disabled no tick
// still waiting in the queue is delivered.
TEST(PeriodicTimer, TicksOnTheEventLoop) {
    PeriodicTimer timer;
    QSignalSpy spy(&timer, &PeriodicTimer::timer);
    timer.setInterval(5);
    timer.setEnabled(true);
    EXPECT_TRUE(spy.wait(5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return spy.count() >= 3; }, 5000));
    timer.setEnabled(false);
    const int count = spy.count();
    QCoreApplication::processEvents();
    EXPECT_EQ(spy.count(), count);
}

// Formats as a local reading, the form the daylight-saving cases compare, since in autumn one
// reading can name two instants.
std::string text(const QDateTime& instant) {
    return instant.toString("yyyy-MM-dd HH:mm:ss.zzz").toStdString();
}

// Delivers the inner timer's ticks at the moments the clock says they are due, each handled
// `lateness` milliseconds after that moment, and collects the instants the ticks stand for.
struct TickRun {
    ManualClock clock;
    // Built on clock, which is declared first so that it exists before the timer and outlives it.
    SynchronizedTimer timer{clock};
    std::vector<QDateTime> tempi;
    std::vector<int> delays;

    TickRun() {
        QObject::connect(&timer, &SynchronizedTimer::timer,
                         [this](const QDateTime& instant) { tempi.push_back(instant); });
    }
    void ticks(int count, qint64 lateness = 0) {
        for (int i = 0; i < count; ++i) {
            const int delay = timer.innerTimer().interval();
            delays.push_back(delay);
            clock.advance(delay + lateness);
            // Called directly in place of the event loop, after the clock has been moved to the
            // due moment plus lateness.
            timer.onInnerTimer();
        }
    }
};

TEST(SynchronizedTimer, FirstTickAlignsToTheMinuteOrTheHour) {
    const struct {
        int interval;
        const char* enabledAt;
        int delay;
        const char* instant;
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
        run.clock.setLocal(c.enabledAt);
        ASSERT_TRUE(run.timer.setInterval(c.interval));
        run.timer.setEnabled(true);
        // Right after enabling, the delay runs to the next multiple of the period counted from the
        // start of the hour: for 300 s at 10:07:42.250 that is 10:10:00, 137750 ms away, and 1800
        // s from 23:45 on 31 December reaches midnight of the new year.
        EXPECT_EQ(run.timer.innerTimer().interval(), c.delay) << c.enabledAt;
        EXPECT_EQ(run.timer.remainingMs(), c.delay) << c.enabledAt;
        run.ticks(1);
        ASSERT_EQ(run.tempi.size(), 1u);
        EXPECT_EQ(run.tempi[0], local(c.instant)) << c.enabledAt;
    }
}

// Periods longer than one arming of the inner timer holds (about 24.8 days of milliseconds) tick
// as any other: only the due instant raises Timer.
TEST(SynchronizedTimer, PeriodsOfMonthsTickOnTime) {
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
        run.clock.setLocal("2026-06-01 12:00:00.000");
        ASSERT_TRUE(run.timer.setInterval(c.days * 86400));
        run.timer.setEnabled(true);
        // 30 days is 2592000 s, more milliseconds than one arming holds, so the armed stretch is
        // capped at the int32 maximum and the due instant is reached through several armings.
        EXPECT_EQ(run.timer.remainingMs(), std::numeric_limits<std::int32_t>::max());
        // Each pass delivers one expiry; expiries before the due instant must re-arm without
        // emitting, and the bound of 1000 stops the loop if no tick ever comes.
        for (int stretch = 0; run.tempi.size() < 2 && stretch < 1000; ++stretch) {
            ASSERT_TRUE(run.timer.innerTimer().enabled());
            run.ticks(1);
        }
        ASSERT_EQ(run.tempi.size(), 2u);
        EXPECT_EQ(run.tempi[0], local(c.first));
        EXPECT_EQ(run.tempi[1], local(c.second));
        // The clock lands exactly on the second due instant, so the stretches add up with no
        // millisecond lost.
        EXPECT_EQ(run.clock.now, local(c.second).toMSecsSinceEpoch());
    }
}

TEST(SynchronizedTimer, CorrectsDriftAtEveryTickAcrossMinuteAndHourBoundaries) {
    PinnedTimeZone rome("Europe/Rome");
    TickRun run;
    run.clock.setLocal("2026-06-01 12:59:30.000");
    run.timer.setInterval(20);
    run.timer.setEnabled(true);
    // Late handling of every kind, one tick even a little early.
    for (const qint64 lateness : {0, 37, 900, -3, 1999, 250}) {
        // Each tick is reported at its due instant whatever the lateness, and the next delay is
        // shortened by the lateness, so late handling never accumulates.
        run.ticks(1, lateness);
    }
    const char* expected[] = {"2026-06-01 12:59:40.000", "2026-06-01 13:00:00.000",
                              "2026-06-01 13:00:20.000", "2026-06-01 13:00:40.000",
                              "2026-06-01 13:01:00.000", "2026-06-01 13:01:20.000"};
    ASSERT_EQ(run.tempi.size(), std::size(expected));
    for (std::size_t i = 0; i < run.tempi.size(); ++i) {
        EXPECT_EQ(run.tempi[i], local(expected[i])) << i;
    }
    // After the tick handled 250 ms late the next one is due 250 ms sooner.
    EXPECT_EQ(run.timer.innerTimer().interval(), 20000 - 250);
}

TEST(SynchronizedTimer, HourlyPeriodsAlignToTheHour) {
    PinnedTimeZone rome("Europe/Rome");
    TickRun run;
    // Minutes15 aligns within the hour, so at 12:50:12.500 the first tick is at 13:00 and the next
    // ones come every quarter hour; the 12 ms lateness does not shift them.
    run.clock.setLocal("2026-06-01 12:50:12.500");
    run.timer.setInterval(toolbox::Minutes15);
    run.timer.setEnabled(true);
    run.ticks(3, 12);
    ASSERT_EQ(run.tempi.size(), 3u);
    EXPECT_EQ(run.tempi[0], local("2026-06-01 13:00:00.000"));
    EXPECT_EQ(run.tempi[1], local("2026-06-01 13:15:00.000"));
    EXPECT_EQ(run.tempi[2], local("2026-06-01 13:30:00.000"));
}

// Across a daylight-saving change every tick comes one period after the one before, on a
// whole minute of the clock in force: no hour of silence, no burst, no tick twice.
TEST(SynchronizedTimer, KeepsThePeriodAcrossDaylightSavingChanges) {
    PinnedTimeZone rome("Europe/Rome");
    const struct {
        const char* start;
        int interval;
        int ticks;
        const char* firstTime;
        const char* lastTime; // as a local reading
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
        run.clock.setLocal(c.start);
        run.timer.setInterval(c.interval);
        run.timer.setEnabled(true);
        // In spring the 60 s case ticks 01:58, 01:59, 03:00, 03:01 and 03:02, one minute of real
        // time across the jump; in autumn the 3600 s case ticks 02:00 twice, first in summer time
        // and then in winter time, then 03:00 and 04:00.
        run.ticks(c.ticks, 5);
        ASSERT_EQ(run.tempi.size(), static_cast<std::size_t>(c.ticks)) << c.start;
        EXPECT_EQ(text(run.tempi.front()), c.firstTime) << c.start;
        EXPECT_EQ(text(run.tempi.back()), c.lastTime) << c.start;
        for (std::size_t i = 1; i < run.tempi.size(); ++i) {
            EXPECT_EQ(run.tempi[i - 1].msecsTo(run.tempi[i]), c.interval * 1000LL)
                << c.start << " tick " << i;
            EXPECT_EQ(run.tempi[i].time().second(), 0) << c.start << " tick " << i;
        }
        // Every armed delay is positive and at most one period: none is long enough to leave an
        // hour silent, and none is zero, which would fire twice.
        for (const int delay : run.delays) {
            EXPECT_GT(delay, 0) << c.start;
            EXPECT_LE(delay, c.interval * 1000) << c.start;
        }
    }
}

TEST(SynchronizedTimer, RealignsOnceAfterAClockSetForwardOrBackOrALateTick) {
    PinnedTimeZone rome("Europe/Rome");
    const struct {
        const char* what;
        qint64 jump; // added to the clock after the first tick
        const char* nextTime;
    } cases[] = {
        {"set forward 10 min", 600000, "2026-06-01 12:12:00.000"},
        {"set back 10 min", -600000, "2026-06-01 11:52:00.000"},
        {"handled 2.5 periods late", 150000, "2026-06-01 12:04:00.000"},
    };
    for (const auto& c : cases) {
        TickRun run;
        run.clock.setLocal("2026-06-01 12:00:30.000");
        run.timer.setInterval(60);
        run.timer.setEnabled(true);
        // Moves the clock past the first due instant by jump, as if the clock had been set or the
        // tick delayed before the handler ran.
        run.clock.advance(run.timer.innerTimer().interval() + c.jump);
        run.timer.onInnerTimer(); // the tick of 12:01, handled after the jump
        // Whatever the jump, the handler re-arms within one period for the next aligned instant
        // after the new time. Set forward, the tick is handled at 12:11:00 and the next one comes
        // at 12:12:00. Set back, it is handled at 11:51:00, next 11:52:00. Handled 150 s late, at
        // 12:03:30, the next is 12:04:00, and 12:02 and 12:03 are skipped.
        const int delay = run.timer.innerTimer().interval();
        EXPECT_GT(delay, 0) << c.what;
        EXPECT_LE(delay, 60000) << c.what;
        run.ticks(1);
        ASSERT_EQ(run.tempi.size(), 2u) << c.what;
        EXPECT_EQ(run.tempi[0], local("2026-06-01 12:01:00.000")) << c.what;
        EXPECT_EQ(run.tempi[1], local(c.nextTime)) << c.what;
    }
}

TEST(SynchronizedTimer, IntervalAndEnabled) {
    PinnedTimeZone rome("Europe/Rome");
    TickRun run;
    // Before it is enabled nothing is armed, the interval defaults to 1, and 0 is refused.
    EXPECT_EQ(run.timer.remainingMs(), 0);
    EXPECT_EQ(run.timer.interval(), 1);
    EXPECT_FALSE(run.timer.setInterval(0));
    EXPECT_EQ(run.timer.interval(), 1);
    run.clock.setLocal("2026-06-01 12:00:10.000");
    run.timer.setInterval(60);
    run.timer.setEnabled(true);
    EXPECT_EQ(run.timer.remainingMs(), 50000);
    // The clock now reads 12:00:20.500; with the new 15 s period, 12:00:30 is the next aligned
    // instant, 9500 ms away.
    run.clock.advance(10500);
    run.timer.setInterval(15); // realigns at once
    EXPECT_TRUE(run.timer.enabled());
    EXPECT_EQ(run.timer.remainingMs(), 9500);
    run.ticks(1);
    EXPECT_EQ(run.tempi.back(), local("2026-06-01 12:00:30.000"));
    run.timer.setEnabled(false);
    EXPECT_EQ(run.timer.remainingMs(), 0);
    run.timer.onInnerTimer(); // a tick still queued when it stopped
    EXPECT_EQ(run.tempi.size(), 1u);
    run.timer.setInterval(30); // stays disabled
    EXPECT_FALSE(run.timer.enabled());
}

TEST(SynchronizedTimer, AHandlerThatStopsOrRealignsIsObeyed) {
    PinnedTimeZone rome("Europe/Rome");
    TickRun run;
    run.clock.setLocal("2026-06-01 12:00:10.000");
    run.timer.setInterval(60);
    run.timer.setEnabled(true);
    // Connected after TickRun's collector, so this handler runs during the 12:01:00 tick once the
    // instant has been recorded.
    QObject::connect(&run.timer, &SynchronizedTimer::timer, [&run] { run.timer.setInterval(30); });
    run.ticks(1);
    // Realigned to 30 s from 12:01:00: the next tick is 12:01:30, not a period further on.
    EXPECT_EQ(run.timer.remainingMs(), 30000);
}

TEST(SynchronizedTimer, TicksOnTheSystemClock) {
    // Default-constructed, it uses the system clock and the default 1 s interval, so the first
    // tick should come within the 5 s wait, on a whole second close to now.
    SynchronizedTimer timer;
    QSignalSpy spy(&timer, &SynchronizedTimer::timer);
    timer.setEnabled(true);
    ASSERT_TRUE(spy.wait(5000));
    const QDateTime instant = spy.at(0).at(0).toDateTime();
    EXPECT_EQ(instant.time().msec(), 0);
    EXPECT_LE(qAbs(instant.msecsTo(QDateTime::currentDateTime())), 1500);
}

} // namespace
