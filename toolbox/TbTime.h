#pragma once

#include "toolbox/Clock.h"

#include <QDate>
#include <QDateTime>

#include <cstdint>

namespace toolbox {

// A reading of the local clock, field by field.
struct SYSTEMTIME {
    std::int16_t calendarYear = 0;
    std::int16_t calendarMonth = 0;
    std::int16_t dayOfWeek = 0; // 0 = Sunday
    std::int16_t day = 0;
    std::int16_t hours = 0;
    std::int16_t minutes = 0;
    std::int16_t seconds = 0;
    std::int16_t milliseconds = 0;
};

// Clock reading and calendar arithmetic. Date-times are local, to the second; the seconds
// between two of them are counted on the calendar (a day is 86400 seconds whatever the
// daylight-saving changes). Building a date carries out-of-range months and days into the
// neighbouring months and years (month 0 is December before, day 0 the last day before).
class TbTime {
public:
    static SYSTEMTIME localTime(const Clock& clock = Clock::systemClock());
    // Invalid when the date falls outside years 100 to 9999.
    static QDateTime systemTimeToDate(const SYSTEMTIME& st);
    // false, d unchanged: a field outside its range (when checkLimits) or a date outside the
    // years 100 to 9999.
    static bool serialToDate(QDateTime& d, int calendarYear, int calendarMonth, int day,
                             int hourOfDay, int minuteOfHour, int secondOfMinute,
                             bool checkLimits = true);
    static QDateTime firstOfMonth(const QDateTime& Data);
    static QDateTime previousDay(const QDateTime& Data);
    static QDateTime nextDay(const QDateTime& Data);
    static QDateTime day(const QDateTime& Data);
    static QDateTime previousMonth(const QDateTime& Data);
    static QDateTime nextMonth(const QDateTime& Data);
    static std::int32_t secondsSinceFirstOfMonth(const QDateTime& Data);
    static QDateTime endOfMonth(const QDateTime& Data);
    static std::int32_t secondsInMonth(const QDateTime& Data);

    // The date of year, month and day with the carry rule; invalid outside years 100 to 9999.
    static QDate buildDate(long long calendarYear, long long calendarMonth, long long calendarDay);
};

} // namespace toolbox
