#pragma once

#include "toolbox/Clock.h"

#include <QDate>
#include <QDateTime>

#include <cstdint>

namespace toolbox {

// A reading of the local clock, field by field.
struct SYSTEMTIME {
    std::int16_t anno = 0;
    std::int16_t mese = 0;
    std::int16_t GiornoSettimana = 0; // 0 = Sunday
    std::int16_t Giorno = 0;
    std::int16_t Ore = 0;
    std::int16_t Minuti = 0;
    std::int16_t Secondi = 0;
    std::int16_t Millisecondi = 0;
};

// Clock reading and calendar arithmetic. Date-times are local, to the second; the seconds
// between two of them are counted on the calendar (a day is 86400 seconds whatever the
// daylight-saving changes). Building a date carries out-of-range months and days into the
// neighbouring months and years (month 0 is December before, day 0 the last day before).
class TbTime {
public:
    static SYSTEMTIME LocalTime(const Clock& clock = Clock::System());
    // Invalid when the date falls outside years 100 to 9999.
    static QDateTime SystemTimeToDate(const SYSTEMTIME& st);
    // false, d unchanged: a field outside its range (when checkLimiti) or a date outside the
    // years 100 to 9999.
    static bool SerialToDate(QDateTime& d, int anno, int mese, int Giorno, int ora, int minuto,
                             int secondo, bool checkLimiti = true);
    static QDateTime PrimoDelMese(const QDateTime& Data);
    static QDateTime GiornoPrec(const QDateTime& Data);
    static QDateTime GiornoSucc(const QDateTime& Data);
    static QDateTime Giorno(const QDateTime& Data);
    static QDateTime MesePrec(const QDateTime& Data);
    static QDateTime MeseSucc(const QDateTime& Data);
    static std::int32_t SecondiDaPrimoDelMese(const QDateTime& Data);
    static QDateTime FineDelMese(const QDateTime& Data);
    static std::int32_t SecondiDelMese(const QDateTime& Data);

    // The date of year, month and day with the carry rule; invalid outside years 100 to 9999.
    static QDate BuildDate(long long anno, long long mese, long long giorno);
};

} // namespace toolbox
