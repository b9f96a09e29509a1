#pragma once

#include <QtGlobal>

namespace toolbox {

// The source of "now" for the library's clock readings and aligned timers: tests move a clock
// of their own instead of waiting.
class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since 1970-01-01 00:00 UTC.
    virtual qint64 nowMSecs() const = 0;

    // The system's real-time clock.
    static const Clock& systemClock();
};

} // namespace toolbox
