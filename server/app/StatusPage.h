#pragma once

#include "opcua/Server.h"
#include "server/comm/DeviceStatus.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace opckvrn {

class OPCTags;
class ServerState;

// What the page tells besides the devices: the program and its project.
struct StatusPageFacts {
    QString version;
    QString project;
    QDateTime projectLoadedAt; // invalid while no project was loaded
    double projectLoadSeconds = 0;
    QDateTime now;
    int refreshSeconds = 5;
};

// The facts of the running server, now.
StatusPageFacts statusPageFacts(const ServerState& state);

// The status page, from the same records the metrics scrape reads: devices answering and not
// first, then one row per device, the OPC UA sessions and the tags by quality. Plain HTML and
// CSS that refreshes itself; every text that comes from outside is escaped.
QByteArray composeStatusPage(const DeviceStatusTable& devices, const opcua::Server::Statistics& ua,
                             const OPCTags* tags, const StatusPageFacts& facts);

} // namespace opckvrn
