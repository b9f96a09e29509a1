#pragma once

#include "toolbox/Clock.h"
#include "toolbox/PeriodicTimer.h"

#include <QDateTime>
#include <QObject>

#include <cstdint>

namespace toolbox {

// The usual periods of TimerSincronizzato, in seconds; each divides a minute or an hour.
enum PeriodoTimer {
    Seconds1 = 1,
    Seconds2 = 2,
    Seconds3 = 3,
    Seconds4 = 4,
    Seconds5 = 5,
    Seconds6 = 6,
    Seconds10 = 10,
    Seconds12 = 12,
    Seconds15 = 15,
    Seconds20 = 20,
    Seconds30 = 30,
    Seconds60 = 60,
    Minutes1 = 60,
    Minutes2 = 120,
    Minutes3 = 180,
    Minutes4 = 240,
    Minutes5 = 300,
    Minutes6 = 360,
    Minutes10 = 600,
    Minutes12 = 720,
    Minutes15 = 900,
    Minutes20 = 1200,
    Minutes30 = 1800,
    Minutes60 = 3600,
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
class SynchronizedTimer : public QObject {
    Q_OBJECT

public:
    explicit SynchronizedTimer(const Clock& clock = Clock::systemClock(),
                               QObject* parent = nullptr);
    ~SynchronizedTimer() override;

    bool enabled() const { return inner_.enabled(); }
    // true aligns (again) on the clock and starts; false stops.
    void setEnabled(bool enabled);

    int interval() const { return interval_; }
    // Realigns a running timer at once. Periods under 1 s are refused (false, nothing changes).
    bool setInterval(int seconds);

    // Milliseconds until the next tick; 0 while disabled. A wait beyond the 32-bit range
    // (periods of more than about 24.8 days) reads as its largest value.
    std::int32_t remainingMs() const;

    const PeriodicTimer& innerTimer() const { return inner_; }

    // The inner timer's tick (public so that tests run a tick at a time they choose).
    void onInnerTimer();

signals:
    void timer(const QDateTime& instant);

private:
    qint64 alignedAfter(qint64 nowMSecs) const;
    void armFor(qint64 nowMSecs);

    const Clock& clock_;
    PeriodicTimer inner_;
    int interval_ = 1;
    qint64 next_ = 0; // the instant of the next tick, milliseconds since the epoch
    std::uint64_t generation_ = 0;
    bool stretch_ = false; // the inner timer is armed for part of a longer wait
};

} // namespace toolbox
