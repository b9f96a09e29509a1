// opckvrn [--headless] [--app-dir DIR] [--opcua-port N] [--opcua-bind ADDRESS]
//         [--opcua-max-connections N] [--log RULES]
//         [--metrics|--http ADDRESS:PORT]
// opckvrn [--app-dir DIR] --upload-device NAME ADDRESS [--ftp-user USER] | --import-memory FILE |
//         --remove-device NAME | --list-devices
// opckvrn --check-project FILE | --version | --help
// With a display (QT_QPA_PLATFORM, DISPLAY or WAYLAND_DISPLAY set) and without --headless the
// operator window opens; otherwise the server runs without windows.
// SIGINT and SIGTERM close the server; SIGHUP reads the current project file again.
// Under systemd (NOTIFY_SOCKET set) it tells when it is ready, reloading and stopping, and feeds
// the watchdog WATCHDOG_USEC asks for.
#include "server/app/CommandLine.h"
#include "server/app/DeviceCommands.h"
#include "server/app/DeviceStatusItems.h"
#include "server/app/InstanceLock.h"
#include "server/app/Metrics.h"
#include "server/app/SecurityCommands.h"
#include "server/app/ServerRegistration.h"
#include "server/app/ServiceCommands.h"
#include "server/app/ServiceSignals.h"
#include "server/app/SignalPipe.h"
#include "server/app/Startup.h"
#include "server/app/SystemdNotify.h"
#include "server/app/UaLimits.h"
#include "server/comm/DeviceEngine.h"
#include "server/config/ProjectCommands.h"
#include "server/core/ServerState.h"
#include "server/uatoolkit/OpcUaToolkit.h"
#include "server/ui/DiagnosticsPanel.h"
#include "server/ui/MainWindow.h"
#include "server/ui/QtOperator.h"
#include "server/ui/QtView.h"
#include "server/ui/Screenshots.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Reports on stdout whether the project loaded, both after start-up and after a reload. The tag
// count is printed in both cases, because the server keeps running with whatever project is active
// when loading fails.
void printLoaded(opckvrn::ServerState& state, bool loaded) {
    if (loaded) {
        std::fprintf(stdout, "opckvrn: project %s loaded, %lld tags\n",
                     qPrintable(state.activeProject), state.allTags().count());
    } else {
        std::fprintf(stdout,
                     "opckvrn: project not loaded (see the errors), running %s, %lld tags\n",
                     qPrintable(state.activeProject), state.allTags().count());
    }
    // Flushed at once: when stdout goes to a pipe or a file, the line would otherwise wait in the
    // buffer.
    std::fflush(stdout);
}

// With OPCKVRN_LOOP_PROBE set, a 10 ms timer measures how late the event loop serves it; the
// figures are printed at the end (the GUI benchmark reads them).
class LoopProbe {
public:
    // timer_ has no parent. owner is only the context of the connection, so ticks stop reaching
    // the lambda once owner is destroyed. PreciseTimer keeps Qt from coarsening the 10 ms
    // interval, so the measured lateness belongs to the event loop and not to the timer.
    explicit LoopProbe(QObject* owner) {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(kPeriodMs);
        QObject::connect(&timer_, &QTimer::timeout, owner, [this] {
            const qint64 now = clock_.nsecsElapsed();
            // The first tick only records last_. Each later tick stores how far, in nanoseconds,
            // the gap exceeded 10 ms, with a floor of 0. For example, ticks 13.5 ms apart store
            // 3500000. Recording stops after a million samples, about 2.8 hours of ticks, so
            // memory stays bounded.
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
        // Index size*99/100 of the sorted samples. With 200 samples this is index 198, a value
        // that at least 99 % of the samples do not exceed. The index is always below size because
        // the empty case returned above.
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
    // Decided before any Qt application exists, so it looks at argv and the environment directly.
    // The result picks QApplication or QCoreApplication, and which operator and view the server
    // state is given.
    const bool windowed = !opckvrn::askedHeadless(argc, argv) && opckvrn::hasDisplay();
    std::unique_ptr<QCoreApplication> application;
    if (windowed) {
        application = std::make_unique<QApplication>(argc, argv);
        QApplication::setApplicationDisplayName(opckvrn::kTitle);
        // Minimised behind the tray icon the window is hidden; the server goes on.
        QApplication::setQuitOnLastWindowClosed(false);
    } else {
        application = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication& app = *application;
    QCoreApplication::setApplicationName(QStringLiteral("opckvrn"));
    QCoreApplication::setApplicationVersion(opckvrn::version());

    QCommandLineParser parser;
    const QCommandLineOption screenshots = opckvrn::addServerOptions(parser);
    // process() ends the program when the command line cannot be parsed.
    parser.process(app);
    // For example, "a.debug=true;b.info=false" becomes two rules, one per line.
    if (parser.isSet(QStringLiteral("log"))) {
        // ';' separates rules on the command line, as in QT_LOGGING_RULES.
        QLoggingCategory::setFilterRules(
            parser.value(QStringLiteral("log")).replace(QLatin1Char(';'), QLatin1Char('\n')));
    }

    // The project check needs no application folder and takes no instance lock, so it can run
    // while a server is up.
    if (parser.isSet(QStringLiteral("check-project"))) {
        return opckvrn::runProjectCheck(parser.value(QStringLiteral("check-project")), stdout);
    }

    const QString folder = opckvrn::applicationFolder(parser.value(QStringLiteral("app-dir")));
    // mkpath also succeeds when the folder already exists. In main, every set-up failure exits
    // with 2; only a second server in the same folder exits with 1.
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "Cannot create the application folder %s\n", qPrintable(folder));
        return 2;
    }
    // The security and device commands run before the instance lock is taken. Each returns an exit
    // status when its option was given; otherwise start-up goes on.
    if (const auto status = opckvrn::runSecurityCommand(parser, folder)) {
        return *status;
    }
    if (const auto status = opckvrn::runDeviceCommand(parser, folder)) {
        return *status;
    }
    // The lock is held until main returns, because instanceLock lives on main's stack.
    opckvrn::InstanceLock instanceLock(folder);
    switch (instanceLock.acquire()) {
    case opckvrn::InstanceLock::Result::Held:
        if (!instanceLock.publishPid()) {
            std::fprintf(stderr, "opckvrn: cannot write opckvrn.pid: the device commands will "
                                 "not tell this server to reload\n");
        }
        break;
    case opckvrn::InstanceLock::Result::AnotherServer:
        std::fprintf(stderr, "%s\n", opckvrn::kAlreadyRunningMessage.toUtf8().constData());
        return 1;
    case opckvrn::InstanceLock::Result::CannotCreate:
        std::fprintf(stderr, "opckvrn: cannot create the instance lock %s: %s\n",
                     qPrintable(instanceLock.path()), qPrintable(instanceLock.failureCause()));
        return 2;
    }

    // SIGINT, SIGTERM and SIGHUP then arrive as received(number) on the event loop, where
    // serviceSignals.handle deals with them.
    opckvrn::SignalPipe signalPipe;
    if (!signalPipe.open({SIGINT, SIGTERM, SIGHUP})) {
        return 2;
    }

    const std::optional<opckvrn::OpcUaOptions> opcua = opckvrn::readOpcUaOptions(parser, folder);
    if (!opcua) {
        return 2;
    }
    // bind refers into opcua, which lives until main returns; the endpoint line printed after
    // start-up uses it.
    const QString& bind = opcua->bind;
    opckvrn::OpcUaToolkit toolkit(bind, opcua->port);
    toolkit.setMaxConnections(opcua->maxConnections);
    toolkit.setLimits(opckvrn::uaLimitSettings(folder));
    toolkit.setSecurity(opckvrn::securitySettings(parser, folder));
    // Both operator/view pairs are built, and the state keeps references to the pair chosen by
    // windowed. All four are declared before state, so they are destroyed after it.
    opckvrn::HeadlessOperator headlessOperator;
    opckvrn::HeadlessView headlessView;
    opckvrn::QtOperator qtOperator;
    opckvrn::QtView qtView;
    opckvrn::ServerState state(
        folder, toolkit, windowed ? static_cast<opckvrn::Operator&>(qtOperator) : headlessOperator,
        windowed ? static_cast<opckvrn::View&>(qtView) : headlessView);

    // The protocol's closed signal ends the event loop.
    opckvrn::CloseProtocol closeProtocol(/*headless=*/!windowed);
    QObject::connect(&closeProtocol, &opckvrn::CloseProtocol::closed, &app,
                     &QCoreApplication::quit);
    opckvrn::SystemdNotifier systemd;
    opckvrn::ServiceSignals serviceSignals;
    // The service manager sees "reloading", then "ready" again once reloadProject has returned,
    // whether or not the project loaded. printLoaded reports which of the two happened.
    serviceSignals.reload = [&state, &systemd] {
        systemd.reloading();
        printLoaded(state, opckvrn::reloadProject());
        systemd.ready();
    };
    // A signal comes from logout or a service stop: nobody answers a question then.
    serviceSignals.askToClose = [&closeProtocol, &systemd] {
        systemd.stopping();
        return closeProtocol.queryUnload(/*mayAsk=*/false);
    };
    // A close counts as under way while the protocol's retry timer runs.
    serviceSignals.closing = [&closeProtocol] { return closeProtocol.closeRetryTimer.isActive(); };
    serviceSignals.quit = [] { QCoreApplication::quit(); };
    // projectBusy is true while project file work is counted in the state. retryLater asks for
    // retry() 100 ms later on the event loop.
    serviceSignals.projectBusy = [&state] { return state.projectFileWork > 0; };
    serviceSignals.retryLater = [&app, &serviceSignals] {
        QTimer::singleShot(100, &app, [&serviceSignals] { serviceSignals.retry(); });
    };
    QObject::connect(&signalPipe, &opckvrn::SignalPipe::received, &app,
                     [&serviceSignals](int number) { serviceSignals.handle(number); });

    std::fprintf(stdout, "opckvrn: application folder %s\n", qPrintable(folder));
    std::fflush(stdout);
    // The communication engine lives from start-up to the final close.
    opckvrn::DeviceEngine engine;
    // These two callbacks are the close protocol's only way to reach the engine.
    closeProtocol.stopCommunicationTimers = [&engine] { engine.stopTimers(); };
    closeProtocol.unloadCommunication = [&engine] { engine.unload(); };
    std::unique_ptr<opckvrn::MainWindow> window;
    if (windowed) {
        // The view and the operator receive the window only here, after the server state already
        // holds references to them.
        window = std::make_unique<opckvrn::MainWindow>(engine, closeProtocol);
        qtView.setWindow(window.get());
        qtOperator.setParent(window.get());
        closeProtocol.stopOtherTimers = [&window] { window->diagnostics().refreshTimer().stop(); };
        closeProtocol.answerOpenQuestion = [&qtOperator] { qtOperator.dismissOpenBox(); };
        // Closing the window quits the loop. Because quit-on-last-window is off, this signal is
        // what ends a windowed run.
        QObject::connect(window.get(), &opckvrn::MainWindow::closed, &app, &QCoreApplication::quit);
        window->show();
    }
    std::unique_ptr<LoopProbe> probe;
    // Any non-empty value of the variable turns the probe on.
    if (!qEnvironmentVariableIsEmpty("OPCKVRN_LOOP_PROBE")) {
        probe = std::make_unique<LoopProbe>(&app);
    }
    // Builds the status text from the current tag count, device statuses and client connections
    // each time the notifier calls it.
    systemd.status = [&state, &engine, &toolkit] {
        return opckvrn::serviceStatusText(state.allTags().count(), engine.deviceStatuses(),
                                          toolkit.numbrClientConnections());
    };
    opckvrn::DeviceStatusItems statusItems(engine, toolkit);
    std::unique_ptr<opckvrn::MetricsEndpoint> metrics;
    // An empty address leaves the metrics endpoint off. An address whose endpoint cannot start
    // ends the server with exit code 2.
    if (const QString address = opckvrn::metricsAddress(parser, folder); !address.isEmpty()) {
        metrics = opckvrn::startMetrics(address, engine.deviceStatuses(), toolkit, state);
        if (!metrics) {
            return 2;
        }
    }

    // The start-up result only changes the printed message: the engine is loaded and reading
    // begins whether or not the project loaded.
    const bool loaded = opckvrn::runStartup();
    if (toolkit.port() != 0) {
        std::fprintf(stdout, "opckvrn: OPC UA endpoint opc.tcp://%s:%u\n", qPrintable(bind),
                     static_cast<unsigned>(toolkit.port()));
    } else {
        std::fprintf(stderr, "opckvrn: OPC UA server not started: %s\n",
                     qPrintable(toolkit.errorString()));
    }
    printLoaded(state, loaded);
    // The engine loads its timers and runtime client before communication is marked active. The
    // first step, called with start true, rebuilds the read commands and starts a write pass, and
    // hands start back as false.
    engine.load();
    state.communicationActive = true;
    bool start = true;
    engine.continueReads(start);
    if (window) {
        window->applyInitialLanguage();
        if (parser.isSet(screenshots)) {
            // After the screenshots are taken, the callback ends the event loop with exit code 0.
            opckvrn::takeScreenshots(*window, engine, parser.value(screenshots),
                                     [] { QCoreApplication::exit(0); });
        }
    }
    // Inside the event loop, so that a close request from start-up can end it.
    QTimer::singleShot(0, &app, [&serviceSignals, &systemd, &toolkit] {
        // Ready only with the endpoint listening: without it the manager's start time-out ends
        // the start and its restart tries again.
        if (toolkit.port() != 0) {
            systemd.ready();
        } else {
            systemd.tell(QStringLiteral("OPC UA server not started: ") + toolkit.errorString());
        }
        serviceSignals.started();
    });
    const int code = app.exec();
    // The probe figures are printed after the loop has ended, whatever the exit code.
    if (probe) {
        probe->print();
    }
    return code;
}
