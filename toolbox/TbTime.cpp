/*
 * Converts between clock readings, year-month-day fields and QDateTime, and steps dates by days
 * and months. buildDate is the shared core: it folds out-of-range months into years, then adds the
 * day as an offset from the first of the month. systemTimeToDate and serialToDate then add the
 * time of day as calendar seconds through addCalendarSeconds. The day and month helpers build
 * midnight, or the last second of the month, from the date part alone and ignore the time of the
 * input.
 */
#include "toolbox/TbTime.h"

#include <QTime>

namespace toolbox {

namespace {

constexpr long long kSecondsPerDay = 86400;

bool inRange(const QDate& date) {
    // Every date built here must fall within years 100 to 9999.
    return date.isValid() && date.year() >= 100 && date.year() <= 9999;
}

// date at midnight plus seconds, carried over days on the calendar.
QDateTime addCalendarSeconds(const QDate& date, long long seconds) {
    // Division truncates toward zero, so a negative rest is moved up by one day. Example: -1
    // second gives days -1 and rest 86399, which is 23:59:59 of the day before.
    long long days = seconds / kSecondsPerDay;
    long long rest = seconds % kSecondsPerDay;
    if (rest < 0) {
        rest += kSecondsPerDay;
        --days;
    }
    const QDate day = date.addDays(days);
    if (!inRange(day)) {
        return {};
    }
    // rest lies between 0 and 86399 here, so the time is always valid.
    return QDateTime(day, QTime(0, 0).addSecs(static_cast<int>(rest)));
}

} // namespace

QDate TbTime::buildDate(long long calendarYear, long long calendarMonth, long long calendarDay) {
    // Keep the arithmetic far from overflow; anything this far out is out of range anyway.
    constexpr long long kLimit = 10'000'000;
    if (calendarYear < -kLimit || calendarYear > kLimit || calendarMonth < -kLimit ||
        calendarMonth > kLimit || calendarDay < -kLimit || calendarDay > kLimit) {
        return {};
    }
    // Months are counted from year 0. Example: year 2000 with month 0 gives 23999 months, which is
    // year 1999 and index 11, that is December. Negative counts are floored as in
    // addCalendarSeconds.
    long long months = calendarYear * 12 + (calendarMonth - 1);
    long long year = months / 12;
    long long month = months % 12;
    if (month < 0) {
        month += 12;
        --year;
    }
    if (year < 100 || year > 9999) {
        return {};
    }
    // The day is an offset from the 1st, so day 0 is the last day of the month before, and day 32
    // spills into the next month.
    const QDate date =
        QDate(static_cast<int>(year), static_cast<int>(month + 1), 1).addDays(calendarDay - 1);
    // The added days can leave the year window even when the month stayed inside it.
    return inRange(date) ? date : QDate();
}

SYSTEMTIME TbTime::localTime(const Clock& clock) {
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(clock.nowMSecs(), Qt::LocalTime);
    const QDate date = now.date();
    const QTime time = now.time();
    SYSTEMTIME st;
    st.calendarYear = static_cast<std::int16_t>(date.year());
    st.calendarMonth = static_cast<std::int16_t>(date.month());
    // Qt numbers Sunday 7, and % 7 turns it into 0. Monday to Saturday stay 1 to 6.
    st.dayOfWeek = static_cast<std::int16_t>(date.dayOfWeek() % 7);
    st.day = static_cast<std::int16_t>(date.day());
    st.hours = static_cast<std::int16_t>(time.hour());
    st.minutes = static_cast<std::int16_t>(time.minute());
    st.seconds = static_cast<std::int16_t>(time.second());
    st.milliseconds = static_cast<std::int16_t>(time.msec());
    return st;
}

QDateTime TbTime::systemTimeToDate(const SYSTEMTIME& st) {
    const QDate date = buildDate(st.calendarYear, st.calendarMonth, st.day);
    if (!date.isValid()) {
        return {};
    }
    // Milliseconds are dropped. Fields out of range carry into the next day: hours 25 give 01:00
    // of the next day.
    return addCalendarSeconds(date, st.hours * 3600LL + st.minutes * 60LL + st.seconds);
}

bool TbTime::serialToDate(QDateTime& d, int calendarYear, int calendarMonth, int day, int hourOfDay,
                          int minuteOfHour, int secondOfMinute, bool checkLimits) {
    // Day 31 passes even for shorter months, and buildDate carries it on: 31 April gives 1 May.
    if (checkLimits &&
        (calendarYear < 1 || calendarYear > 9999 || calendarMonth < 1 || calendarMonth > 12 ||
         day < 1 || day > 31 || hourOfDay < 0 || hourOfDay > 23 || minuteOfHour < 0 ||
         minuteOfHour > 59 || secondOfMinute < 0 || secondOfMinute > 59)) {
        return false;
    }
    const QDate date = buildDate(calendarYear, calendarMonth, day);
    if (!date.isValid()) {
        return false;
    }
    const QDateTime result =
        addCalendarSeconds(date, hourOfDay * 3600LL + minuteOfHour * 60LL + secondOfMinute);
    if (!result.isValid()) {
        return false;
    }
    d = result;
    return true;
}

QDateTime TbTime::firstOfMonth(const QDateTime& Data) {
    const QDate date = Data.date();
    return QDateTime(QDate(date.year(), date.month(), 1), QTime(0, 0));
}

QDateTime TbTime::previousDay(const QDateTime& Data) {
    return QDateTime(Data.date().addDays(-1), QTime(0, 0));
}

QDateTime TbTime::nextDay(const QDateTime& Data) {
    return QDateTime(Data.date().addDays(1), QTime(0, 0));
}

QDateTime TbTime::day(const QDateTime& Data) {
    return QDateTime(Data.date(), QTime(0, 0));
}

QDateTime TbTime::previousMonth(const QDateTime& Data) {
    // Day 15 keeps the result inside the neighbouring month whatever its length. Month 0 or 13
    // carries into the year before or after.
    return QDateTime(buildDate(Data.date().year(), Data.date().month() - 1, 15), QTime(0, 0));
}

QDateTime TbTime::nextMonth(const QDateTime& Data) {
    return QDateTime(buildDate(Data.date().year(), Data.date().month() + 1, 15), QTime(0, 0));
}

std::int32_t TbTime::secondsSinceFirstOfMonth(const QDateTime& Data) {
    // Example: the 3rd at 01:00:05 gives 2 × 86400 + 3605 = 176405. Milliseconds are dropped.
    return static_cast<std::int32_t>((Data.date().day() - 1) * kSecondsPerDay +
                                     Data.time().msecsSinceStartOfDay() / 1000);
}

QDateTime TbTime::endOfMonth(const QDateTime& Data) {
    const QDate date = Data.date();
    // 23:59:59 is the last whole second, since times here are kept to the second.
    return QDateTime(QDate(date.year(), date.month(), date.daysInMonth()), QTime(23, 59, 59));
}

std::int32_t TbTime::secondsInMonth(const QDateTime& Data) {
    // Calendar seconds: a 30-day month gives 2592000 whatever daylight-saving change falls in it.
    return static_cast<std::int32_t>(Data.date().daysInMonth() * kSecondsPerDay);
}

} // namespace toolbox
