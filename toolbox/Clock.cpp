/*
 * Supplies the real-time Clock as one function-local static, created on first use and shared by
 * all callers.
 */
#include "toolbox/Clock.h"

#include <QDateTime>

namespace toolbox {

namespace {

class SystemClock final : public Clock {
public:
    qint64 nowMSecs() const override { return QDateTime::currentMSecsSinceEpoch(); }
};

} // namespace

const Clock& Clock::systemClock() {
    static const SystemClock clock;
    return clock;
}

} // namespace toolbox
