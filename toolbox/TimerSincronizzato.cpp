#include "toolbox/TimerSincronizzato.h"

#include <QTime>

#include <algorithm>
#include <limits>

namespace toolbox {

namespace {

// A tick may come a little early; beyond this the clock was set back.
constexpr qint64 kEarlyTolerance = 1000;
// The longest wait one arming of the inner timer takes (its period is an int of milliseconds,
// about 24.8 days at most); longer periods are waited for in stretches of this.
constexpr qint64 kLongestArming = qint64{24} * 3600 * 1000;

} // namespace

TimerSincronizzato::TimerSincronizzato(const Clock& clock, QObject* parent)
    : QObject(parent), clock_(clock) {
    connect(&inner_, &objTimer::Timer, this, &TimerSincronizzato::OnInnerTimer);
}

TimerSincronizzato::~TimerSincronizzato() {
    inner_.SetEnabled(false);
}

qint64 TimerSincronizzato::AlignedAfter(qint64 nowMSecs) const {
    const QTime local = QDateTime::fromMSecsSinceEpoch(nowMSecs, Qt::LocalTime).time();
    const int s = interval_ < 120 ? local.second() : local.minute() * 60 + local.second();
    const int c = s % interval_;
    return nowMSecs - local.msec() + static_cast<qint64>(interval_ - c) * 1000;
}

void TimerSincronizzato::ArmFor(qint64 nowMSecs) {
    const qint64 remaining = std::max<qint64>(next_ - nowMSecs, 0);
    stretch_ = remaining > kLongestArming;
    inner_.SetInterval(static_cast<int>(std::min(remaining, kLongestArming)));
}

void TimerSincronizzato::SetEnabled(bool enabled) {
    ++generation_;
    if (enabled) {
        const qint64 now = clock_.NowMSecs();
        next_ = AlignedAfter(now);
        ArmFor(now);
    }
    inner_.SetEnabled(enabled);
}

bool TimerSincronizzato::SetInterval(int seconds) {
    if (seconds < 1) {
        return false;
    }
    const bool wasEnabled = Enabled();
    SetEnabled(false);
    interval_ = seconds;
    SetEnabled(wasEnabled);
    return true;
}

std::int32_t TimerSincronizzato::TempoRimanente() const {
    if (!Enabled()) {
        return 0;
    }
    const qint64 remaining = std::max<qint64>(next_ - clock_.NowMSecs(), 0);
    return static_cast<std::int32_t>(
        std::min<qint64>(remaining, std::numeric_limits<std::int32_t>::max()));
}

void TimerSincronizzato::OnInnerTimer() {
    if (!Enabled()) {
        return; // a tick still queued when the timer was stopped
    }
    if (stretch_) {
        ArmFor(clock_.NowMSecs()); // a stretch of a long wait: the instant is not due yet
        return;
    }
    const std::uint64_t generation = generation_;
    emit Timer(QDateTime::fromMSecsSinceEpoch(next_, Qt::LocalTime));
    if (generation != generation_) {
        return; // the handler stopped, restarted or realigned the timer
    }
    const qint64 now = clock_.NowMSecs();
    const qint64 period = static_cast<qint64>(interval_) * 1000;
    next_ += period;
    if (next_ <= now || next_ - now > period + kEarlyTolerance) {
        next_ = AlignedAfter(now);
    }
    ArmFor(now);
}

} // namespace toolbox
