#pragma once

#include "server/uatoolkit/OpcUaToolkit.h"

#include <QCommandLineParser>
#include <QString>

#include <cstdio>
#include <optional>
#include <string>

namespace opckvrn {

// The OPC UA security options: --no-anonymous, the account commands (--add-user NAME --role
// ROLE, --set-password NAME, --remove-user NAME, --list-users) and the certificate commands
// (--list-certificates, --trust-certificate, --reject-certificate).
void addSecurityOptions(QCommandLineParser& parser);

// One line from `in` (a password), without echo on a terminal; nullopt at end of input.
std::optional<std::string> readPasswordLine(std::FILE* in, std::FILE* err);

// Runs the account or certificate command given on the command line against the application
// folder, reading a password from `in` (one line); its exit status, or nullopt when no such
// command was given and the server should start.
std::optional<int> runSecurityCommand(const QCommandLineParser& parser, const QString& folder,
                                      std::FILE* in = stdin, std::FILE* out = stdout,
                                      std::FILE* err = stderr);

// The endpoint's security from the settings file (section "OPC UA Security") and the command
// line, with the certificate folder and the accounts of the application folder.
OpcUaToolkit::Security securitySettings(const QCommandLineParser& parser, const QString& folder);

} // namespace opckvrn
