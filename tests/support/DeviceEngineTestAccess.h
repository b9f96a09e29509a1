#pragma once

// Arranges the engine's timers for a test: the engine shows them read-only.
#include "server/comm/DeviceEngine.h"

#include <QTimer>

namespace opckvrn {

class DeviceEngineTestAccess {
public:
    static QTimer& groupTimer(DeviceEngine& engine, int group) {
        return engine.groupTimers_.at(group - 1);
    }
    static QTimer& writePassTimer(DeviceEngine& engine) { return engine.writePassTimer_; }
};

} // namespace opckvrn
