#pragma once

#include "toolbox/Clock.h"
#include "toolbox/objTimer.h"

#include <QDateTime>
#include <QObject>

#include <cstdint>

namespace toolbox {

// The usual periods of TimerSincronizzato, in seconds; each divides a minute or an hour.
enum PeriodoTimer {
    Secondi_1 = 1,
    Secondi_2 = 2,
    Secondi_3 = 3,
    Secondi_4 = 4,
    Secondi_5 = 5,
    Secondi_6 = 6,
    Secondi_10 = 10,
    Secondi_12 = 12,
    Secondi_15 = 15,
    Secondi_20 = 20,
    Secondi_30 = 30,
    Secondi_60 = 60,
    Minuti_1 = 60,
    Minuti_2 = 120,
    Minuti_3 = 180,
    Minuti_4 = 240,
    Minuti_5 = 300,
    Minuti_6 = 360,
    Minuti_10 = 600,
    Minuti_12 = 720,
    Minuti_15 = 900,
    Minuti_20 = 1200,
    Minuti_30 = 1800,
    Minuti_60 = 3600,
};

// Ticks every Interval seconds at instants aligned on the local clock: to the start of the
// minute for periods under 120 s, to the start of the hour from 120 s on. Each tick re-arms the
// inner timer for the next aligned instant, so no drift accumulates, and Timer(Tempo) carries
// the instant the tick stands for, not the moment it was handled.
//
// The schedule is kept as instants (not as wall-clock readings), so a daylight-saving change
// neither silences the timer for an hour nor bursts. A tick handled an interval or more late,
// or a clock that was set forward or back, realigns to the next aligned instant after now:
// missed ticks are not raised afterwards. Any period of 1 s or more is kept, months included:
// a wait longer than one arming of the inner timer is armed in stretches.
class TimerSincronizzato : public QObject {
    Q_OBJECT

public:
    explicit TimerSincronizzato(const Clock& clock = Clock::System(), QObject* parent = nullptr);
    ~TimerSincronizzato() override;

    bool Enabled() const { return inner_.Enabled(); }
    // true aligns (again) on the clock and starts; false stops.
    void SetEnabled(bool enabled);

    int Interval() const { return interval_; }
    // Realigns a running timer at once. Periods under 1 s are refused (false, nothing changes).
    bool SetInterval(int seconds);

    // Milliseconds until the next tick; 0 while disabled. A wait beyond the 32-bit range
    // (periods of more than about 24.8 days) reads as its largest value.
    std::int32_t TempoRimanente() const;

    const objTimer& InnerTimer() const { return inner_; }

    // The inner timer's tick (public so that tests run a tick at a time they choose).
    void OnInnerTimer();

signals:
    void Timer(const QDateTime& Tempo);

private:
    qint64 AlignedAfter(qint64 nowMSecs) const;
    void ArmFor(qint64 nowMSecs);

    const Clock& clock_;
    objTimer inner_;
    int interval_ = 1;
    qint64 next_ = 0; // the instant of the next tick, milliseconds since the epoch
    std::uint64_t generation_ = 0;
    bool stretch_ = false; // the inner timer is armed for part of a longer wait
};

} // namespace toolbox
