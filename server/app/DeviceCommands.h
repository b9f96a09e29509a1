#pragma once

#include <QString>

#include <cstdio>
#include <optional>

class QCommandLineParser;

namespace opckvrn {

// The device commands on the project named in the settings of the application folder:
// --upload-device NAME ADDRESS [--ftp-user USER], --import-memory FILE, --remove-device NAME and
// --list-devices.
void addDeviceOptions(QCommandLineParser& parser);

// Runs the device command given on the command line, with the same operations and messages as
// the dialogs (messages on standard error) and the same save-then-reload rule; the FTP password
// is one line of `in`, the settings' one when that is empty. A server that holds the instance
// lock of the folder is told to reload (SIGHUP). Its exit status (0 done, 1 refused or failed
// with the project file as it was, 2 a wrong command line), or nullopt when no such command was
// given and the server should start.
std::optional<int> runDeviceCommand(const QCommandLineParser& parser, const QString& folder,
                                    std::FILE* in = stdin);

} // namespace opckvrn
