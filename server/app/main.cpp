// opckvrn [--headless] [--app-dir DIR] [--opcua-port N] [--opcua-bind ADDRESS]
//         [--opcua-max-connections N] [--log RULES]
//         [--metrics ADDRESS:PORT]
// opckvrn --check-project FILE | --version | --help
// SIGINT and SIGTERM close the server; SIGHUP reads the current project file again.
#include "server/comm/F_Comunica.h"
#include "server/config/ProjectCommands.h"
#include "server/app/Avvio.h"
#include "server/app/Inizializzazione.h"
#include "server/uatoolkit/OpcUaToolkit.h"
#include "server/core/ServerState.h"
#include "server/app/ServiceSignals.h"
#include "server/app/ServiceCommands.h"
#include "server/app/DeviceStatusItems.h"
#include "server/app/Metrics.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int number) {
    const char byte = static_cast<char>(number);
    [[maybe_unused]] const ssize_t written = write(signalPipe[1], &byte, 1);
}

QString applicationFolder(const QString& fromCommandLine) {
    if (!fromCommandLine.isEmpty()) {
        return QDir(fromCommandLine).absolutePath();
    }
    const QString fromEnvironment = qEnvironmentVariable("OPCKVRN_HOME");
    if (!fromEnvironment.isEmpty()) {
        return QDir(fromEnvironment).absolutePath();
    }
    return QCoreApplication::applicationDirPath();
}

void printLoaded(opckvrn::ServerState& state, bool loaded) {
    if (loaded) {
        std::fprintf(stdout, "opckvrn: project %s loaded, %lld tags\n",
                     qPrintable(state.ProgettoAttivo), state.Tags().Count());
    } else {
        std::fprintf(stdout,
                     "opckvrn: project not loaded (see the errors), running %s, %lld tags\n",
                     qPrintable(state.ProgettoAttivo), state.Tags().Count());
    }
    std::fflush(stdout);
}

// QLockFile only tells the kind of failure; doing what it does ourselves tells the cause.
QString lockFailure(const QString& lockPath) {
    QFile probe(lockPath);
    if (probe.exists()) {
        return probe.open(QIODevice::ReadOnly) ? QStringLiteral("lock file unusable")
                                               : probe.errorString();
    }
    // NewOnly: a file another process made meanwhile is neither written nor removed.
    if (!probe.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        return probe.errorString();
    }
    QString cause = QStringLiteral("unknown error");
    if (probe.write("0\n", 2) != 2 || !probe.flush()) {
        cause = probe.errorString();
    }
    probe.close();
    probe.remove();
    return cause;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("opckvrn"));
    QCoreApplication::setApplicationVersion(opckvrn::Version());

    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption({QStringLiteral("check-project"),
                      QStringLiteral("Check a project file as the load reads it, report every "
                                     "problem with its line and exit (0: loads cleanly); starts "
                                     "nothing."),
                      QStringLiteral("FILE")});
    parser.addOption({QStringLiteral("headless"),
                      QStringLiteral("Run without windows (for now the only mode: the operator "
                                     "window is not built yet).")});
    parser.addOption(
        {QStringLiteral("app-dir"), QStringLiteral("Application folder."), QStringLiteral("DIR")});
    parser.addOption({QStringLiteral("opcua-port"), QStringLiteral("OPC UA port (4840)."),
                      QStringLiteral("N"), QStringLiteral("4840")});
    parser.addOption({QStringLiteral("opcua-bind"), QStringLiteral("OPC UA address."),
                      QStringLiteral("ADDRESS"), QStringLiteral("0.0.0.0")});
    parser.addOption({QStringLiteral("opcua-max-connections"),
                      QStringLiteral("OPC UA connections accepted at once (200); further clients "
                                     "wait until one closes."),
                      QStringLiteral("N"), QStringLiteral("200")});
    parser.addOption({QStringLiteral("metrics"),
                      QStringLiteral("Serve metrics in the Prometheus text format on "
                                     "http://ADDRESS:PORT/metrics (off by default; port 0 picks "
                                     "a free one)."),
                      QStringLiteral("ADDRESS:PORT")});
    parser.addOption({QStringLiteral("log"),
                      QStringLiteral("Developer logging rules, as QT_LOGGING_RULES, e.g. "
                                     "\"opckvrn.comm.debug=true;opckvrn.opcua.debug=true\". "
                                     "Categories: opckvrn.core, .comm, .config, .app, .opcua, "
                                     ".http."),
                      QStringLiteral("RULES")});
    parser.process(app);
    if (parser.isSet(QStringLiteral("log"))) {
        // ';' separates rules on the command line, as in QT_LOGGING_RULES.
        QLoggingCategory::setFilterRules(
            parser.value(QStringLiteral("log")).replace(QLatin1Char(';'), QLatin1Char('\n')));
    }

    if (parser.isSet(QStringLiteral("check-project"))) {
        return opckvrn::RunProjectCheck(parser.value(QStringLiteral("check-project")), stdout);
    }

    const QString folder = applicationFolder(parser.value(QStringLiteral("app-dir")));
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "Cannot create the application folder %s\n", qPrintable(folder));
        return 2;
    }
    const QString lockPath = folder + QStringLiteral("/opckvrn.lock");
    QLockFile instanceLock(lockPath);
    if (!instanceLock.tryLock(0)) {
        if (instanceLock.error() == QLockFile::LockFailedError) {
            std::fprintf(stderr, "%s\n", opckvrn::kAlreadyRunningMessage.toUtf8().constData());
            return 1;
        }
        // Not another server: the lock file cannot be made (permissions, a full disk ...).
        std::fprintf(stderr, "opckvrn: cannot create the instance lock %s: %s\n",
                     qPrintable(lockPath), qPrintable(lockFailure(lockPath)));
        return 2;
    }

    if (socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) {
        return 2;
    }
    QSocketNotifier signalNotifier(signalPipe[0], QSocketNotifier::Read);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGHUP, onSignal);

    bool portOk = false;
    const uint port = parser.value(QStringLiteral("opcua-port")).toUInt(&portOk);
    if (!portOk || port > 65535) {
        std::fprintf(stderr, "Invalid OPC UA port %s\n",
                     qPrintable(parser.value(QStringLiteral("opcua-port"))));
        return 2;
    }
    const QString bind = parser.value(QStringLiteral("opcua-bind"));
    bool connectionsOk = false;
    const uint maxConnections =
        parser.value(QStringLiteral("opcua-max-connections")).toUInt(&connectionsOk);
    if (!connectionsOk || maxConnections == 0) {
        std::fprintf(stderr, "Invalid number of OPC UA connections %s\n",
                     qPrintable(parser.value(QStringLiteral("opcua-max-connections"))));
        return 2;
    }
    opckvrn::OpcUaToolkit toolkit(bind, static_cast<std::uint16_t>(port));
    toolkit.setMaxConnections(maxConnections);
    opckvrn::HeadlessOperator headlessOperator;
    opckvrn::HeadlessView view;
    opckvrn::ServerState state(folder, toolkit, headlessOperator, view);

    opckvrn::Chiusura chiusura(/*headless=*/true);
    QObject::connect(&chiusura, &opckvrn::Chiusura::chiusa, &app, &QCoreApplication::quit);
    opckvrn::ServiceSignals serviceSignals;
    serviceSignals.reload = [&state] { printLoaded(state, opckvrn::ReloadProject()); };
    serviceSignals.askToClose = [&chiusura] { return chiusura.QueryUnload(); };
    serviceSignals.closing = [&chiusura] { return chiusura.Timer2.isActive(); };
    serviceSignals.quit = [] { QCoreApplication::quit(); };
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [&] {
        char byte = 0;
        if (read(signalPipe[0], &byte, 1) == 1) {
            serviceSignals.handle(byte);
        }
    });

    std::fprintf(stdout, "opckvrn: application folder %s\n", qPrintable(folder));
    std::fflush(stdout);
    // The communication engine lives from start-up to the final close.
    opckvrn::F_Comunica comunica;
    chiusura.stopCommunicationTimers = [&comunica] { comunica.StopTimers(); };
    chiusura.unloadCommunication = [&comunica] { comunica.Unload(); };
    opckvrn::DeviceStatusItems statusItems(comunica, toolkit);
    std::unique_ptr<opckvrn::MetricsEndpoint> metrics;
    if (parser.isSet(QStringLiteral("metrics"))) {
        metrics = opckvrn::StartMetrics(parser.value(QStringLiteral("metrics")),
                                        comunica.DeviceStatuses(), toolkit, state);
        if (!metrics) {
            return 2;
        }
    }

    const bool loaded = opckvrn::Main();
    if (toolkit.port() != 0) {
        std::fprintf(stdout, "opckvrn: OPC UA endpoint opc.tcp://%s:%u\n", qPrintable(bind),
                     static_cast<unsigned>(toolkit.port()));
    } else {
        std::fprintf(stderr, "opckvrn: OPC UA server not started: %s\n",
                     qPrintable(toolkit.errorString()));
    }
    printLoaded(state, loaded);
    comunica.Load();
    state.ComunicazioneAttiva = true;
    bool start = true;
    comunica.AbilitaCom(start);
    // Inside the event loop, so that a close request from start-up can end it.
    QTimer::singleShot(0, &app, [&serviceSignals] { serviceSignals.started(); });
    return app.exec();
}
