#include "toolbox/PeriodicTimer.h"

namespace toolbox {

PeriodicTimer::PeriodicTimer(QObject* parent) : QObject(parent) {
    // A coarse timer may fire a few per cent early: aligned ticks need the precise one.
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &PeriodicTimer::timer);
}

PeriodicTimer::~PeriodicTimer() {
    setEnabled(false);
}

void PeriodicTimer::setInterval(int milliseconds) {
    if (milliseconds == interval_) {
        return;
    }
    interval_ = milliseconds;
    if (timer_.isActive()) {
        if (milliseconds < 0) {
            timer_.stop();
            return;
        }
        ++armCount_;
        timer_.start(milliseconds);
    }
}

void PeriodicTimer::setEnabled(bool enabled) {
    if (enabled == timer_.isActive()) {
        return;
    }
    if (!enabled) {
        timer_.stop();
        return;
    }
    if (interval_ < 0) {
        return;
    }
    ++armCount_;
    timer_.start(interval_);
}

} // namespace toolbox
