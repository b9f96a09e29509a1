#include "toolbox/objTimer.h"

namespace toolbox {

objTimer::objTimer(QObject* parent) : QObject(parent) {
    // A coarse timer may fire a few per cent early: aligned ticks need the precise one.
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &objTimer::Timer);
}

objTimer::~objTimer() {
    SetEnabled(false);
}

void objTimer::SetInterval(int milliseconds) {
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

void objTimer::SetEnabled(bool enabled) {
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
