#pragma once

#include <QCommandLineOption>
#include <QString>

#include <cstdint>
#include <optional>

class QCommandLineParser;

namespace opckvrn {

// What the command line decides before the application object exists: whether the window opens
// (not with --headless, nor for a device command).
bool askedHeadless(int argc, char** argv);
// A display to open the window on: QT_QPA_PLATFORM, DISPLAY or WAYLAND_DISPLAY set.
bool hasDisplay();

// The server's options (those of the security commands are added too); the hidden
// "--screenshots DIR" is returned for the caller to test.
QCommandLineOption addServerOptions(QCommandLineParser& parser);

// --app-dir, else OPCKVRN_HOME, else the executable's folder; always absolute.
QString applicationFolder(const QString& fromCommandLine);

struct OpcUaOptions {
    std::uint16_t port = 4840;
    QString bind;
    unsigned maxConnections = 200;
};
// The OPC UA options, checked; a bad one is reported on standard error and gives nullopt.
// Options not given come from the settings of the application folder.
std::optional<OpcUaOptions> readOpcUaOptions(const QCommandLineParser& parser,
                                             const QString& folder);
// --metrics, else the settings' status address; empty: no metrics.
QString metricsAddress(const QCommandLineParser& parser, const QString& folder);

} // namespace opckvrn
