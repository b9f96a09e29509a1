/*
 * Handles the server's command line. askedHeadless and hasDisplay decide from the raw argv and the
 * environment whether to open a window, before any Qt application exists. addServerOptions
 * declares the options on a QCommandLineParser, the security and device ones included. The
 * remaining functions read the parsed values and fall back to the Settings of the application
 * folder for anything not given.
 */
#include "server/app/CommandLine.h"

#include "server/app/DeviceCommands.h"
#include "server/app/SecurityCommands.h"
#include "server/core/Settings.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>

#include <cstdio>

namespace opckvrn {

bool askedHeadless(int argc, char** argv) {
    // The device commands open no window either: they run where nobody looks at a screen.
    static constexpr const char* kWindowless[] = {
        "--headless", "--upload-device", "--import-memory", "--remove-device", "--list-devices"};
    for (int i = 1; i < argc; ++i) {
        // Only the part before '=' is compared, so "--upload-device=Press" and "--upload-device
        // Press" both count; only the exact long "--" spellings listed match.
        const QByteArray option = QByteArray(argv[i]).split('=').first();
        for (const char* windowless : kWindowless) {
            if (option == windowless) {
                return true;
            }
        }
    }
    return false;
}

bool hasDisplay() {
    // Any one non-empty variable is enough; a variable that is set but empty counts as absent.
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ||
           !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

QCommandLineOption addServerOptions(QCommandLineParser& parser) {
    parser.addHelpOption();
    parser.setApplicationDescription(
        QStringLiteral("OPC Server KVRN. The operator window opens when a display is there "
                       "(QT_QPA_PLATFORM, DISPLAY or WAYLAND_DISPLAY set); without one, or "
                       "with --headless, the server runs without windows."));
    parser.addVersionOption();
    parser.addOption({QStringLiteral("check-project"),
                      QStringLiteral("Check a project file as the load reads it, report every "
                                     "problem with its line and exit (0: loads cleanly); starts "
                                     "nothing."),
                      QStringLiteral("FILE")});
    parser.addOption({QStringLiteral("headless"),
                      QStringLiteral("Run without windows even when a display is there.")});
    parser.addOption(
        {QStringLiteral("app-dir"), QStringLiteral("Application folder."), QStringLiteral("DIR")});
    parser.addOption({QStringLiteral("opcua-port"),
                      QStringLiteral("OPC UA port (default: [OPC UA] Port= of the settings, "
                                     "else 4840)."),
                      QStringLiteral("N")});
    parser.addOption({QStringLiteral("opcua-bind"),
                      QStringLiteral("OPC UA address (default: [OPC UA] BindAddress= of the "
                                     "settings, else 0.0.0.0)."),
                      QStringLiteral("ADDRESS")});
    parser.addOption({QStringLiteral("opcua-max-connections"),
                      QStringLiteral("OPC UA connections accepted at once (200); further clients "
                                     "wait until one closes."),
                      QStringLiteral("N"), QStringLiteral("200")});
    // "--http" is an alias of "--metrics" and reads the same value.
    parser.addOption({{QStringLiteral("metrics"), QStringLiteral("http")},
                      QStringLiteral("Serve the status page on http://ADDRESS:PORT/ and metrics "
                                     "in the Prometheus text format on /metrics (default: [Status] "
                                     "Address= of the settings, else off; port 0 picks a free "
                                     "one)."),
                      QStringLiteral("ADDRESS:PORT")});
    parser.addOption({QStringLiteral("log"),
                      QStringLiteral("Developer logging rules, as QT_LOGGING_RULES, e.g. "
                                     "\"opckvrn.comm.debug=true;opckvrn.opcua.debug=true\". "
                                     "Categories: opckvrn.core, .comm, .config, .app, .opcua, "
                                     ".http."),
                      QStringLiteral("RULES")});
    // It is hidden from --help and returned so the caller can test it with parser.isSet.
    QCommandLineOption screenshots(QStringLiteral("screenshots"),
                                   QStringLiteral("Save a picture of each window into DIR, then "
                                                  "close."),
                                   QStringLiteral("DIR"));
    screenshots.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(screenshots);
    addSecurityOptions(parser);
    addDeviceOptions(parser);
    return screenshots;
}

QString applicationFolder(const QString& fromCommandLine) {
    if (!fromCommandLine.isEmpty()) {
        // A relative path is made absolute against the current working directory: "--app-dir data"
        // run from /srv gives /srv/data.
        return QDir(fromCommandLine).absolutePath();
    }
    const QString fromEnvironment = qEnvironmentVariable("OPCKVRN_HOME");
    if (!fromEnvironment.isEmpty()) {
        return QDir(fromEnvironment).absolutePath();
    }
    return QCoreApplication::applicationDirPath();
}

std::optional<OpcUaOptions> readOpcUaOptions(const QCommandLineParser& parser,
                                             const QString& folder) {
    OpcUaOptions options;
    const Settings settings(folder);
    if (parser.isSet(QStringLiteral("opcua-port"))) {
        bool portOk = false;
        const uint port = parser.value(QStringLiteral("opcua-port")).toUInt(&portOk);
        // toUInt rejects signs and text. "70000" parses but exceeds 65535 and is refused, while 0
        // is accepted.
        if (!portOk || port > 65535) {
            std::fprintf(stderr, "Invalid OPC UA port %s\n",
                         qPrintable(parser.value(QStringLiteral("opcua-port"))));
            return std::nullopt;
        }
        options.port = static_cast<std::uint16_t>(port);
    } else {
        options.port = static_cast<std::uint16_t>(settings.integer(Setting::OpcUaPort));
    }
    // Once the option is given, its value is used even when empty; the settings are consulted only
    // when it is absent.
    options.bind = parser.isSet(QStringLiteral("opcua-bind"))
                       ? parser.value(QStringLiteral("opcua-bind"))
                       : settings.text(Setting::OpcUaBindAddress);
    bool connectionsOk = false;
    // The option has a default value of "200", so value() yields that when the option is not
    // given; only a non-number or 0 fails here.
    options.maxConnections =
        parser.value(QStringLiteral("opcua-max-connections")).toUInt(&connectionsOk);
    if (!connectionsOk || options.maxConnections == 0) {
        std::fprintf(stderr, "Invalid number of OPC UA connections %s\n",
                     qPrintable(parser.value(QStringLiteral("opcua-max-connections"))));
        return std::nullopt;
    }
    return options;
}

QString metricsAddress(const QCommandLineParser& parser, const QString& folder) {
    if (parser.isSet(QStringLiteral("metrics"))) {
        // The command-line value is taken untrimmed, and an empty "--metrics=" gives empty, which
        // means no metrics even when the settings name an address.
        return parser.value(QStringLiteral("metrics"));
    }
    // Trimmed, so a settings value of only spaces also means no metrics.
    return Settings(folder).text(Setting::StatusAddress).trimmed();
}

} // namespace opckvrn
