// opckvrn [--headless] [--app-dir DIR] [--opcua-port N] [--opcua-bind ADDRESS]
//         [--opcua-max-connections N] [--log RULES]
//         [--metrics ADDRESS:PORT]
// opckvrn --check-project FILE | --version | --help
// With a display (QT_QPA_PLATFORM, DISPLAY or WAYLAND_DISPLAY set) and without --headless the
// operator window opens; otherwise the server runs without windows.
// SIGINT and SIGTERM close the server; SIGHUP reads the current project file again.
#include "server/comm/DeviceEngine.h"
#include "server/config/ProjectCommands.h"
#include "server/app/Avvio.h"
#include "server/app/Inizializzazione.h"
#include "server/app/SecurityCommands.h"
#include "server/uatoolkit/OpcUaToolkit.h"
#include "server/core/ServerState.h"
#include "server/app/ServiceSignals.h"
#include "server/ui/DiagnosticsPanel.h"
#include "server/ui/MainWindow.h"
#include "server/ui/QtOperator.h"
#include "server/ui/QtView.h"
#include "server/ui/Screenshots.h"

#include <QApplication>
#include <QElapsedTimer>
#include "server/app/ServiceCommands.h"
#include "server/app/DeviceStatusItems.h"
#include "server/app/Metrics.h"
#include "server/app/UaLimits.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <vector>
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

bool hasDisplay() {
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ||
           !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

bool askedHeadless(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--headless") == 0) {
            return true;
        }
    }
    return false;
}

// With OPCKVRN_LOOP_PROBE set, a 10 ms timer measures how late the event loop serves it; the
// figures are printed at the end (the GUI benchmark reads them).
class LoopProbe {
public:
    explicit LoopProbe(QObject* owner) {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(kPeriodMs);
        QObject::connect(&timer_, &QTimer::timeout, owner, [this] {
            const qint64 now = clock_.nsecsElapsed();
            if (last_ >= 0 && samples_.size() < kMaxSamples) {
                samples_.push_back(std::max<qint64>(0, now - last_ - kPeriodMs * 1000000));
            }
            last_ = now;
        });
        clock_.start();
        timer_.start();
    }
    void print() {
        if (samples_.empty()) {
            return;
        }
        std::sort(samples_.begin(), samples_.end());
        const qint64 p99 = samples_[samples_.size() * 99 / 100];
        std::fprintf(stdout, "opckvrn: loop lateness p99 %.2f ms max %.2f ms (%zu ticks)\n",
                     p99 / 1e6, samples_.back() / 1e6, samples_.size());
        std::fflush(stdout);
    }

private:
    static constexpr int kPeriodMs = 10;
    static constexpr std::size_t kMaxSamples = 1000000;
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = -1;
    std::vector<qint64> samples_;
};

} // namespace

int main(int argc, char** argv) {
    const bool windowed = !askedHeadless(argc, argv) && hasDisplay();
    std::unique_ptr<QCoreApplication> application;
    if (windowed) {
        application = std::make_unique<QApplication>(argc, argv);
        QApplication::setApplicationDisplayName(opckvrn::kTitolo);
        // Minimised behind the tray icon the window is hidden; the server goes on.
        QApplication::setQuitOnLastWindowClosed(false);
    } else {
        application = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication& app = *application;
    QCoreApplication::setApplicationName(QStringLiteral("opckvrn"));
    QCoreApplication::setApplicationVersion(opckvrn::Version());

    QCommandLineParser parser;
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
    QCommandLineOption screenshots(QStringLiteral("screenshots"),
                                   QStringLiteral("Save a picture of each window into DIR, then "
                                                  "close."),
                                   QStringLiteral("DIR"));
    screenshots.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(screenshots);
    opckvrn::AddSecurityOptions(parser);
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
    if (const auto status = opckvrn::RunSecurityCommand(parser, folder)) {
        return *status;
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
    toolkit.setLimits(opckvrn::UaLimitSettings(folder));
    toolkit.setSecurity(opckvrn::SecuritySettings(parser, folder));
    opckvrn::HeadlessOperator headlessOperator;
    opckvrn::HeadlessView headlessView;
    opckvrn::QtOperator qtOperator;
    opckvrn::QtView qtView;
    opckvrn::ServerState state(
        folder, toolkit, windowed ? static_cast<opckvrn::Operator&>(qtOperator) : headlessOperator,
        windowed ? static_cast<opckvrn::View&>(qtView) : headlessView);

    opckvrn::Chiusura chiusura(/*headless=*/!windowed);
    QObject::connect(&chiusura, &opckvrn::Chiusura::chiusa, &app, &QCoreApplication::quit);
    opckvrn::ServiceSignals serviceSignals;
    serviceSignals.reload = [&state] { printLoaded(state, opckvrn::ReloadProject()); };
    // A signal comes from logout or a service stop: nobody answers a question then.
    serviceSignals.askToClose = [&chiusura] { return chiusura.QueryUnload(/*mayAsk=*/false); };
    serviceSignals.closing = [&chiusura] { return chiusura.Timer2.isActive(); };
    serviceSignals.quit = [] { QCoreApplication::quit(); };
    serviceSignals.projectBusy = [&state] { return state.ProjectFileWork > 0; };
    serviceSignals.retryLater = [&app, &serviceSignals] {
        QTimer::singleShot(100, &app, [&serviceSignals] { serviceSignals.retry(); });
    };
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [&] {
        char byte = 0;
        if (read(signalPipe[0], &byte, 1) == 1) {
            serviceSignals.handle(byte);
        }
    });

    std::fprintf(stdout, "opckvrn: application folder %s\n", qPrintable(folder));
    std::fflush(stdout);
    // The communication engine lives from start-up to the final close.
    opckvrn::DeviceEngine comunica;
    chiusura.stopCommunicationTimers = [&comunica] { comunica.stopTimers(); };
    chiusura.unloadCommunication = [&comunica] { comunica.unload(); };
    std::unique_ptr<opckvrn::MainWindow> window;
    if (windowed) {
        window = std::make_unique<opckvrn::MainWindow>(comunica, chiusura);
        qtView.setWindow(window.get());
        qtOperator.setParent(window.get());
        chiusura.stopOtherTimers = [&window] { window->diagnostics().refreshTimer().stop(); };
        chiusura.answerOpenQuestion = [&qtOperator] { qtOperator.DismissOpenBox(); };
        QObject::connect(window.get(), &opckvrn::MainWindow::closed, &app, &QCoreApplication::quit);
        window->show();
    }
    std::unique_ptr<LoopProbe> probe;
    if (!qEnvironmentVariableIsEmpty("OPCKVRN_LOOP_PROBE")) {
        probe = std::make_unique<LoopProbe>(&app);
    }
    opckvrn::DeviceStatusItems statusItems(comunica, toolkit);
    std::unique_ptr<opckvrn::MetricsEndpoint> metrics;
    if (parser.isSet(QStringLiteral("metrics"))) {
        metrics = opckvrn::StartMetrics(parser.value(QStringLiteral("metrics")),
                                        comunica.deviceStatuses(), toolkit, state);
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
    comunica.load();
    state.ComunicazioneAttiva = true;
    bool start = true;
    comunica.continueReads(start);
    if (window) {
        window->ApplicaLinguaIniziale();
        if (parser.isSet(screenshots)) {
            opckvrn::TakeScreenshots(*window, comunica, parser.value(screenshots),
                                     [] { QCoreApplication::exit(0); });
        }
    }
    // Inside the event loop, so that a close request from start-up can end it.
    QTimer::singleShot(0, &app, [&serviceSignals] { serviceSignals.started(); });
    const int code = app.exec();
    if (probe) {
        probe->print();
    }
    return code;
}
