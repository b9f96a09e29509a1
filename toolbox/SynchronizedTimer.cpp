#include "toolbox/SynchronizedTimer.h"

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

SynchronizedTimer::SynchronizedTimer(const Clock& clock, QObject* parent)
    : QObject(parent), clock_(clock) {
    connect(&inner_, &PeriodicTimer::timer, this, &SynchronizedTimer::onInnerTimer);
}

SynchronizedTimer::~SynchronizedTimer() {
    inner_.setEnabled(false);
}

qint64 SynchronizedTimer::alignedAfter(qint64 nowMSecs) const {
    const QTime local = QDateTime::fromMSecsSinceEpoch(nowMSecs, Qt::LocalTime).time();
    const int s = interval_ < 120 ? local.second() : local.minute() * 60 + local.second();
    const int c = s % interval_;
    return nowMSecs - local.msec() + static_cast<qint64>(interval_ - c) * 1000;
}

void SynchronizedTimer::armFor(qint64 nowMSecs) {
    const qint64 remaining = std::max<qint64>(next_ - nowMSecs, 0);
    stretch_ = remaining > kLongestArming;
    inner_.setInterval(static_cast<int>(std::min(remaining, kLongestArming)));
}

void SynchronizedTimer::setEnabled(bool enabled) {
    ++generation_;
    if (enabled) {
        const qint64 now = clock_.nowMSecs();
        next_ = alignedAfter(now);
        armFor(now);
    }
    inner_.setEnabled(enabled);
}

bool SynchronizedTimer::setInterval(int seconds) {
    if (seconds < 1) {
        return false;
    }
    const bool wasEnabled = enabled();
    setEnabled(false);
    interval_ = seconds;
    setEnabled(wasEnabled);
    return true;
}

std::int32_t SynchronizedTimer::remainingMs() const {
    if (!enabled()) {
        return 0;
    }
    const qint64 remaining = std::max<qint64>(next_ - clock_.nowMSecs(), 0);
    return static_cast<std::int32_t>(
        std::min<qint64>(remaining, std::numeric_limits<std::int32_t>::max()));
}

void SynchronizedTimer::onInnerTimer() {
    if (!enabled()) {
        return; // a tick still queued when the timer was stopped
    }
    if (stretch_) {
        armFor(clock_.nowMSecs()); // a stretch of a long wait: the instant is not due yet
        return;
    }
    const std::uint64_t generation = generation_;
    emit timer(QDateTime::fromMSecsSinceEpoch(next_, Qt::LocalTime));
    if (generation != generation_) {
        return; // the handler stopped, restarted or realigned the timer
    }
    const qint64 now = clock_.nowMSecs();
    const qint64 period = static_cast<qint64>(interval_) * 1000;
    next_ += period;
    if (next_ <= now || next_ - now > period + kEarlyTolerance) {
        next_ = alignedAfter(now);
    }
    armFor(now);
}

} // namespace toolbox
