#pragma once

#include "server/core/CommandRecords.h"
#include "server/core/OPCTags.h"
#include "server/core/Operator.h"
#include "server/core/Toolkit.h"
#include "server/core/View.h"

#include <QDateTime>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>

namespace opckvrn {

class EventLog;
class SystemTags;

// Timing settings of section "timerOPC", field names as the keys.
struct ServerParameters {
    std::int32_t systemTimerMs = 0;
    std::int16_t packetSize = 0;
    std::int32_t group1TimerMs = 0;
    std::int32_t group2TimerMs = 0;
    std::int32_t group3TimerMs = 0;
    std::int32_t writePassTimerMs = 0;
    std::int32_t readTimeoutMs = 0;
    std::int32_t writeTimeoutMs = 0;
    std::int32_t singleRetries = 0;
    std::int32_t readRetries = 0;
    // Section "Polling": devices read at once, and the demotion of a device that keeps failing
    // (off while demoteAfter is 0).
    std::int32_t parallelDevices = 1;
    std::int32_t demoteAfter = 0;
    std::int32_t demoteForMs = 10000;
};

// The process-wide state of the server, grouped so that a test can start from a fresh one.
// Outside collaborators (toolkit, operator, view) are borrowed, not owned.
class ServerState {
public:
    ServerState(QString applicationFolder, Toolkit& toolkit, Operator& op, View& view);
    ~ServerState();
    ServerState(const ServerState&) = delete;
    ServerState& operator=(const ServerState&) = delete;

    // Flags consulted by every timer and handler.
    bool closing = false;
    bool communicationActive = false;
    bool restartRequested = false;
    bool saving = false;
    // Project saves and loads running, one inside the other (a save and its reload); events
    // run in their loops, so a change of the project must not start while this is non-zero.
    int projectFileWork = 0;
    bool logEnabled = false;
    std::int16_t serverInitialised = 0;
    bool serverRegistered = false;
    std::int32_t serverTime = 0;
    std::int16_t languageCode = 0;
    std::int32_t languageOffset = 0;
    bool editMode = false;
    int changeCount = 0;
    int debugActive = 0;
    int connectedClients = 0;
    long long readCount = 0;
    long long writeCount = 0;

    ServerParameters parameters;
    QString activeProject;
    // When the current project's last load ended and how long it took (the status page).
    QDateTime projectLoadedAt;
    double projectLoadSeconds = 0;
    std::array<QString, 4> recentProjects;
    QString projectFolderPath;
    QString memoryFolderPath;

    // Previous CPU sample, in 100 ns units.
    std::uint64_t cpuPreviousIdle = 0;
    std::uint64_t cpuPreviousTime = 0;

    const QString& applicationFolder() const { return appFolder_; }
    QString settingsFile() const;   // "OPCTKVRN.ini"
    QString logFile() const;        // "KVRNLog.log"
    QString projectsFolder() const; // "Progetti"
    QString memoryFolder() const;   // "Memoria"
    QString newProjectFile() const; // "NuovoProgetto.cnf" in the projects folder
    QString newProjectPath() const; // the same without extension

    Toolkit& toolkit() { return *toolkit_; }
    Operator& op() { return *op_; }
    View& view() { return *view_; }
    void setOperator(Operator& op) { op_ = &op; }
    void setView(View& view) { view_ = &view; }

    // Created on first use; released at shutdown (a later use starts an empty one).
    OPCTags& allTags();
    void releaseTags() { tags_.reset(); }

    // Client writes waiting for the next write pass, one per device variable.
    WriteQueue writeQueue;

    EventLog& eventLog();
    SystemTags& systemTags();

    // The state the program runs on; each new ServerState becomes current until destroyed.
    static ServerState* current();

private:
    QString appFolder_;
    Toolkit* toolkit_;
    Operator* op_;
    View* view_;
    std::unique_ptr<OPCTags> tags_;
    std::unique_ptr<EventLog> eventLog_;
    std::unique_ptr<SystemTags> systemTags_;
    ServerState* previous_;
};

inline ServerState& currentState() {
    return *ServerState::current();
}
inline OPCTags& allTags() {
    return currentState().allTags();
}

} // namespace opckvrn
