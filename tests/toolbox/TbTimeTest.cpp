/*
 * Checks the date helpers: reading a clock into SYSTEMTIME fields, turning fields back into a
 * QDateTime with carrying, building a date from separate fields, day and month boundaries, and
 * month lengths in seconds. at parses a local date and time. PinnedTimeZone fixes the zone to
 * Europe/Rome where daylight saving matters, so the results do not depend on the machine's zone.
 */
#include "toolbox/TbTime.h"

#include "tests/toolbox/ManualClock.h"

#include <gtest/gtest.h>

namespace {

using toolbox::TbTime;

QDateTime at(const char* text) {
    return QDateTime::fromString(QString::fromLatin1(text), "yyyy-MM-dd HH:mm:ss");
}

TEST(TbTime, LocalTimeReadsTheLocalClockWithMilliseconds) {
    PinnedTimeZone rome("Europe/Rome");
    ManualClock clock;
    // 00:59:58.123 UTC on this Sunday is 01:59:58.123 in Rome, just before the clocks go forward.
    clock.now = QDateTime(QDate(2026, 3, 29), QTime(0, 59, 58, 123), Qt::UTC).toMSecsSinceEpoch();
    const struct {
        qint64 advance;
        int hour, minute, second, ms, weekday;
    } cases[] = {
        {0, 1, 59, 58, 123, 0},      // CET, Sunday
        {2877, 3, 0, 1, 0, 0},       // an instant later the clock reads CEST
        {86400000LL, 3, 0, 1, 0, 1}, // Monday
    };
    // Each advance adds to the clock. 2877 ms brings it to 01:00:01.000 UTC, which Rome reads as
    // 03:00:01, and a further day reaches Monday. dayOfWeek counts Sunday as 0.
    for (const auto& c : cases) {
        clock.advance(c.advance);
        const toolbox::SYSTEMTIME st = TbTime::localTime(clock);
        EXPECT_EQ(st.hours, c.hour);
        EXPECT_EQ(st.minutes, c.minute);
        EXPECT_EQ(st.seconds, c.second);
        EXPECT_EQ(st.milliseconds, c.ms);
        EXPECT_EQ(st.dayOfWeek, c.weekday);
    }
    const toolbox::SYSTEMTIME st = TbTime::localTime(clock);
    EXPECT_EQ(TbTime::systemTimeToDate(st), at("2026-03-30 03:00:01"));
}

TEST(TbTime, SystemTimeToDateCarriesAndDropsMilliseconds) {
    // The third field plays no part in the date, and the 999 ms are dropped, not rounded up.
    toolbox::SYSTEMTIME st{2024, 2, 3, 29, 23, 59, 59, 999};
    EXPECT_EQ(TbTime::systemTimeToDate(st), at("2024-02-29 23:59:59"));
    // Out-of-range fields carry over. Month 13 of 2023 becomes January 2024, day 32 becomes 1
    // February, and hour 25 moves on to 01:00 on 2 February.
    st = {2023, 13, 0, 32, 25, 0, 0, 0};
    EXPECT_EQ(TbTime::systemTimeToDate(st), at("2024-02-02 01:00:00"));
    st = {2024, 3, 0, 0, 0, 0, 0, 0};
    // Day 0 is the last day of the month before, which is 29 February here. Month 0 is December of
    // the year before, and year 10000 gives an invalid date.
    EXPECT_EQ(TbTime::systemTimeToDate(st), at("2024-02-29 00:00:00"));
    st = {2024, 0, 0, 1, 0, 0, 0, 0};
    EXPECT_EQ(TbTime::systemTimeToDate(st), at("2023-12-01 00:00:00"));
    st = {10000, 1, 0, 1, 0, 0, 0, 0};
    EXPECT_FALSE(TbTime::systemTimeToDate(st).isValid());
}

TEST(TbTime, SerialToDateChecksEachFieldAloneAndCarries) {
    const struct {
        int y, mo, d, h, mi, s;
        bool check;
        bool ok;
        const char* expected;
    } cases[] = {
        {2026, 12, 13, 18, 35, 7, true, true, "2026-12-13 18:35:07"},
        {2026, 13, 1, 0, 0, 0, true, false, nullptr},
        {2026, 13, 1, 0, 0, 0, false, true, "2027-01-01 00:00:00"},
        {2025, 2, 31, 0, 0, 0, true, true, "2025-03-03 00:00:00"},
        {2026, 1, 1, 24, 0, 0, true, false, nullptr},
        {2026, 1, 1, 24, 0, 0, false, true, "2026-01-02 00:00:00"},
        {2026, 1, 1, 0, 0, -1, false, true, "2025-12-31 23:59:59"},
        {2026, 0, 1, 0, 0, 0, true, false, nullptr},
        {0, 1, 1, 0, 0, 0, true, false, nullptr},
        {9999, 12, 31, 23, 59, 59, true, true, "9999-12-31 23:59:59"},
        {9999, 12, 31, 23, 59, 60, false, false, nullptr},
        {2026, 1, 1, 0, 60, 0, true, false, nullptr},
    };
    // With the check on, each field is tested alone, so month 13, hour 24, minute 60, month 0 and
    // year 0 fail, while 31 February passes and carries to 3 March. Without the check everything
    // carries, -1 seconds included, but a result past the end of year 9999 still fails. Whenever
    // the call fails, d keeps its old value.
    for (const auto& c : cases) {
        QDateTime d = at("2000-01-01 00:00:00");
        EXPECT_EQ(TbTime::serialToDate(d, c.y, c.mo, c.d, c.h, c.mi, c.s, c.check), c.ok)
            << c.y << "-" << c.mo << "-" << c.d << " " << c.h << ":" << c.mi << ":" << c.s;
        EXPECT_EQ(d, c.ok ? at(c.expected) : at("2000-01-01 00:00:00"));
    }
}

TEST(TbTime, DayAndMonthBoundaries) {
    EXPECT_EQ(TbTime::nextDay(at("2026-12-31 18:00:00")), at("2027-01-01 00:00:00"));
    EXPECT_EQ(TbTime::previousDay(at("2024-03-01 00:00:01")), at("2024-02-29 00:00:00"));
    EXPECT_EQ(TbTime::previousDay(at("2025-03-01 12:00:00")), at("2025-02-28 00:00:00"));
    EXPECT_EQ(TbTime::day(at("2026-05-05 23:59:59")), at("2026-05-05 00:00:00"));
    // previousMonth and nextMonth land on the 15th at midnight, so 31 March gives 15 February
    // instead of a day February lacks.
    EXPECT_EQ(TbTime::previousMonth(at("2026-03-31 10:00:00")), at("2026-02-15 00:00:00"));
    EXPECT_EQ(TbTime::previousMonth(at("2026-01-31 10:00:00")), at("2025-12-15 00:00:00"));
    EXPECT_EQ(TbTime::nextMonth(at("2026-12-15 10:00:00")), at("2027-01-15 00:00:00"));
    EXPECT_EQ(TbTime::firstOfMonth(at("2026-07-19 10:00:00")), at("2026-07-01 00:00:00"));
    // endOfMonth gives the last second of the month. 2100 is not a leap year, so its February ends
    // on the 28th.
    EXPECT_EQ(TbTime::endOfMonth(at("2024-02-10 10:00:00")), at("2024-02-29 23:59:59"));
    EXPECT_EQ(TbTime::endOfMonth(at("2100-02-10 10:00:00")), at("2100-02-28 23:59:59"));
    EXPECT_EQ(TbTime::endOfMonth(at("2026-12-01 00:00:00")), at("2026-12-31 23:59:59"));
    EXPECT_EQ(TbTime::secondsSinceFirstOfMonth(at("2026-07-02 00:01:05")), 86400 + 65);
}

TEST(TbTime, MonthLengthsIgnoreDaylightSavingChanges) {
    PinnedTimeZone rome("Europe/Rome");
    const struct {
        const char* day;
        int days;
    } cases[] = {{"2026-04-10 12:00:00", 30},
                 {"2026-03-29 12:00:00", 31},
                 {"2026-10-25 12:00:00", 31},
                 {"2024-02-01 00:00:00", 29},
                 {"2026-02-28 23:59:59", 28}};
    for (const auto& c : cases) {
        // The lengths count calendar days, so March and October 2026 both have 31 × 86400 seconds,
        // though Rome has a 23-hour day in one and a 25-hour day in the other.
        EXPECT_EQ(TbTime::secondsInMonth(at(c.day)), c.days * 86400) << c.day;
    }
    // 28 days and 23 hours of calendar time, though one hour of the clock was skipped.
    EXPECT_EQ(TbTime::secondsSinceFirstOfMonth(at("2026-03-29 23:00:00")), 28 * 86400 + 23 * 3600);
    // Midnight on 26 October is 25 calendar days in, though the clock went back an hour on the
    // 25th.
    EXPECT_EQ(TbTime::secondsSinceFirstOfMonth(at("2026-10-26 00:00:00")), 25 * 86400);
}

} // namespace
