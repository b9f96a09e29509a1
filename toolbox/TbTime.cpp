#include "toolbox/TbTime.h"

#include <QTime>

namespace toolbox {

namespace {

constexpr long long kSecondsPerDay = 86400;

bool InRange(const QDate& date) {
    return date.isValid() && date.year() >= 100 && date.year() <= 9999;
}

// date at midnight plus seconds, carried over days on the calendar.
QDateTime AddCalendarSeconds(const QDate& date, long long seconds) {
    long long days = seconds / kSecondsPerDay;
    long long rest = seconds % kSecondsPerDay;
    if (rest < 0) {
        rest += kSecondsPerDay;
        --days;
    }
    const QDate day = date.addDays(days);
    if (!InRange(day)) {
        return {};
    }
    return QDateTime(day, QTime(0, 0).addSecs(static_cast<int>(rest)));
}

} // namespace

QDate TbTime::BuildDate(long long anno, long long mese, long long giorno) {
    // Keep the arithmetic far from overflow; anything this far out is out of range anyway.
    constexpr long long kLimit = 10'000'000;
    if (anno < -kLimit || anno > kLimit || mese < -kLimit || mese > kLimit || giorno < -kLimit ||
        giorno > kLimit) {
        return {};
    }
    long long months = anno * 12 + (mese - 1);
    long long year = months / 12;
    long long month = months % 12;
    if (month < 0) {
        month += 12;
        --year;
    }
    if (year < 100 || year > 9999) {
        return {};
    }
    const QDate date =
        QDate(static_cast<int>(year), static_cast<int>(month + 1), 1).addDays(giorno - 1);
    return InRange(date) ? date : QDate();
}

SYSTEMTIME TbTime::LocalTime(const Clock& clock) {
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(clock.NowMSecs(), Qt::LocalTime);
    const QDate date = now.date();
    const QTime time = now.time();
    SYSTEMTIME st;
    st.anno = static_cast<std::int16_t>(date.year());
    st.mese = static_cast<std::int16_t>(date.month());
    st.GiornoSettimana = static_cast<std::int16_t>(date.dayOfWeek() % 7);
    st.Giorno = static_cast<std::int16_t>(date.day());
    st.Ore = static_cast<std::int16_t>(time.hour());
    st.Minuti = static_cast<std::int16_t>(time.minute());
    st.Secondi = static_cast<std::int16_t>(time.second());
    st.Millisecondi = static_cast<std::int16_t>(time.msec());
    return st;
}

QDateTime TbTime::SystemTimeToDate(const SYSTEMTIME& st) {
    const QDate date = BuildDate(st.anno, st.mese, st.Giorno);
    if (!date.isValid()) {
        return {};
    }
    return AddCalendarSeconds(date, st.Ore * 3600LL + st.Minuti * 60LL + st.Secondi);
}

bool TbTime::SerialToDate(QDateTime& d, int anno, int mese, int Giorno, int ora, int minuto,
                          int secondo, bool checkLimiti) {
    if (checkLimiti &&
        (anno < 1 || anno > 9999 || mese < 1 || mese > 12 || Giorno < 1 || Giorno > 31 || ora < 0 ||
         ora > 23 || minuto < 0 || minuto > 59 || secondo < 0 || secondo > 59)) {
        return false;
    }
    const QDate date = BuildDate(anno, mese, Giorno);
    if (!date.isValid()) {
        return false;
    }
    const QDateTime result = AddCalendarSeconds(date, ora * 3600LL + minuto * 60LL + secondo);
    if (!result.isValid()) {
        return false;
    }
    d = result;
    return true;
}

QDateTime TbTime::PrimoDelMese(const QDateTime& Data) {
    const QDate date = Data.date();
    return QDateTime(QDate(date.year(), date.month(), 1), QTime(0, 0));
}

QDateTime TbTime::GiornoPrec(const QDateTime& Data) {
    return QDateTime(Data.date().addDays(-1), QTime(0, 0));
}

QDateTime TbTime::GiornoSucc(const QDateTime& Data) {
    return QDateTime(Data.date().addDays(1), QTime(0, 0));
}

QDateTime TbTime::Giorno(const QDateTime& Data) {
    return QDateTime(Data.date(), QTime(0, 0));
}

QDateTime TbTime::MesePrec(const QDateTime& Data) {
    return QDateTime(BuildDate(Data.date().year(), Data.date().month() - 1, 15), QTime(0, 0));
}

QDateTime TbTime::MeseSucc(const QDateTime& Data) {
    return QDateTime(BuildDate(Data.date().year(), Data.date().month() + 1, 15), QTime(0, 0));
}

std::int32_t TbTime::SecondiDaPrimoDelMese(const QDateTime& Data) {
    return static_cast<std::int32_t>((Data.date().day() - 1) * kSecondsPerDay +
                                     Data.time().msecsSinceStartOfDay() / 1000);
}

QDateTime TbTime::FineDelMese(const QDateTime& Data) {
    const QDate date = Data.date();
    return QDateTime(QDate(date.year(), date.month(), date.daysInMonth()), QTime(23, 59, 59));
}

std::int32_t TbTime::SecondiDelMese(const QDateTime& Data) {
    return static_cast<std::int32_t>(Data.date().daysInMonth() * kSecondsPerDay);
}

} // namespace toolbox
