/*
 * Holds the server's process-wide state and keeps a stack of instances. Each constructor saves the
 * current instance in previous_ and takes its place, and the destructor puts the saved one back,
 * so instances must be destroyed in reverse order of creation. File paths are joined onto the
 * cleaned application folder on each call. The tag set, event log and system tags are created on
 * first request.
 */
#include "server/core/ServerState.h"

#include "server/core/EventLog.h"
#include "server/core/SettingsKeys.h"
#include "server/core/SystemTags.h"

#include <QDir>

namespace opckvrn {

namespace {
ServerState* activeState = nullptr;
}

ServerState::ServerState(QString applicationFolder, Toolkit& toolkit, Operator& op, View& view)
    : appFolder_(QDir::cleanPath(std::move(applicationFolder))), toolkit_(&toolkit), op_(&op),
      view_(&view), previous_(activeState) {
    activeState = this;
}

ServerState::~ServerState() {
    activeState = previous_;
}

ServerState* ServerState::current() {
    return activeState;
}

QString ServerState::settingsFile() const {
    return appFolder_ + QLatin1Char('/') + kSettingsFileName;
}
QString ServerState::logFile() const {
    return appFolder_ + QLatin1Char('/') + kLogFileName;
}
QString ServerState::projectsFolder() const {
    return appFolder_ + QLatin1Char('/') + kProjectsFolderName;
}
QString ServerState::memoryFolder() const {
    return appFolder_ + QLatin1Char('/') + kMemoryFolderName;
}
QString ServerState::newProjectFile() const {
    return projectsFolder() + QStringLiteral("/NuovoProgetto.cnf");
}
QString ServerState::newProjectPath() const {
    return projectsFolder() + QStringLiteral("/NuovoProgetto");
}

OPCTags& ServerState::allTags() {
    if (!tags_) {
        tags_ = std::make_unique<OPCTags>();
    }
    return *tags_;
}

EventLog& ServerState::eventLog() {
    if (!eventLog_) {
        eventLog_ = std::make_unique<EventLog>();
    }
    return *eventLog_;
}

SystemTags& ServerState::systemTags() {
    if (!systemTags_) {
        systemTags_ = std::make_unique<SystemTags>();
    }
    return *systemTags_;
}

} // namespace opckvrn
