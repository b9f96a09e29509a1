// kvrnsim: a KVRN device simulator speaking the device HTTP protocol, so that the server can be
// run and tested without hardware.

#include "tools/kvrnsim/Catalogue.h"
#include "tools/kvrnsim/HttpServer.h"
#include "tools/kvrnsim/SimulatedDevice.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>

#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Both ends of a socket pair: the signal handler writes to [1], and the notifier in handleSignals
// reads [0]; they stay -1 if socketpair fails.
int signalPipe[2] = {-1, -1};

// Does nothing but one write() of the signal number as a single byte, so all real work runs later
// in the event loop; the result is ignored because a handler has no way to report a failed write.
void onSignal(int number) {
    const char c = static_cast<char>(number);
    [[maybe_unused]] const auto n = ::write(signalPipe[1], &c, 1);
}

// SIGINT and SIGTERM end the event loop, so the process exits normally (and sanitizers report);
// SIGUSR1 arms the configured faults; SIGUSR2 prints "values read N" (benchmarks count with it).
void handleSignals(QCoreApplication& app,
                   std::vector<std::unique_ptr<kvrnsim::HttpServer>>& servers,
                   const kvrnsim::SimulatedDevice& device) {
    // On failure no handler is installed, so the four signals keep their default actions: SIGINT
    // and SIGTERM end the process without reaching the per-device summary after exec.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) {
        return;
    }
    // Parented to app, so it is deleted with it; the lambda holds references to servers and
    // device, which main keeps alive until exec returns.
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app, &servers, &device] {
        char c = 0;
        // One byte per activation; a failed read leaves got false and falls through to quit.
        const bool got = ::read(signalPipe[0], &c, 1) == 1;
        if (got && c == SIGUSR1) {
            for (const auto& server : servers) {
                server->armFaults();
            }
            return;
        }
        if (got && c == SIGUSR2) {
            std::printf("values read %llu\n", static_cast<unsigned long long>(device.valuesRead()));
            std::fflush(stdout);
            return;
        }
        // Reached for SIGINT, SIGTERM or a failed read; exec then returns and main prints its
        // summary and closes the log.
        app.quit();
    });
    // Installed only after the socket pair and notifier exist, so onSignal never writes to a -1
    // descriptor.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGUSR1, onSignal);
    std::signal(SIGUSR2, onSignal);
}

// The escapes \n, \r, \t and \\ of a command-line text as the characters they name.
QByteArray unescape(const QString& text) {
    // toLatin1 turns characters outside Latin-1 into '?'.
    const QByteArray in = text.toLatin1();
    QByteArray out;
    for (qsizetype i = 0; i < in.size(); ++i) {
        // A backslash as the last character has nothing to escape and is kept as it is, so "ab\"
        // stays three bytes.
        if (in[i] != '\\' || i + 1 == in.size()) {
            out.append(in[i]);
            continue;
        }
        const char next = in[++i];
        // Any other escaped character stands for itself: "a\nb" gives a, LF, b; "\\" gives one
        // backslash; "\x" gives x.
        out.append(next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t' : next);
    }
    return out;
}

// Merges repeated options and comma lists: "--fail-vars a,b --fail-vars ' c'" gives a, b, c;
// SkipEmptyParts drops the empty piece in "a,,b".
QList<QByteArray> nameList(const QStringList& values) {
    QList<QByteArray> names;
    for (const QString& value : values) {
        for (const QString& name : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            names.append(name.trimmed().toLatin1());
        }
    }
    return names;
}

// The limit both for the --answer-repeat count and for the repeated answer body as a whole.
constexpr int kMaxAnswerBytes = 64 * 1024 * 1024;

// Exit status 2 marks a bad option or file; a failed listen returns 1 instead.
int fail(const QString& message) {
    std::fprintf(stderr, "kvrnsim: %s\n", qPrintable(message));
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    // Created before the parser because cli.process(app) and the ":/" resource path need it.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kvrnsim"));

    QCommandLineParser cli;
    cli.setApplicationDescription(QStringLiteral("KVRN device simulator (device HTTP protocol)"));
    cli.addHelpOption();
    const QCommandLineOption listen(QStringLiteral("listen"),
                                    QStringLiteral("Address to listen on (default 127.0.0.1)."),
                                    QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("TCP port, 0 picks a free one (default 8080)."),
                                  QStringLiteral("n"), QStringLiteral("8080"));
    const QCommandLineOption catalogue(
        QStringLiteral("catalogue"),
        QStringLiteral("VARS.INI catalogue of the variables (default: the demo catalogue)."),
        QStringLiteral("file"));
    const QCommandLineOption writeCatalogue(
        QStringLiteral("write-catalogue"),
        QStringLiteral("Write the catalogue in use to the file and exit."), QStringLiteral("file"));
    const QCommandLineOption fixed(QStringLiteral("static"),
                                   QStringLiteral("Keep the values fixed at their start values."));
    const QCommandLineOption stepPerRead(
        QStringLiteral("step-per-read"),
        QStringLiteral("Every read of a variable answers its next value (floats step by 1)."));
    const QCommandLineOption tick(QStringLiteral("tick-ms"),
                                  QStringLiteral("Period of the changing values (default 1000)."),
                                  QStringLiteral("n"), QStringLiteral("1000"));
    const QCommandLineOption logRequests(QStringLiteral("log-requests"),
                                         QStringLiteral("One line per request on stdout."));
    const QCommandLineOption logFile(QStringLiteral("log-file"),
                                     QStringLiteral("One line per request, into the file."),
                                     QStringLiteral("file"));
    const QCommandLineOption delay(QStringLiteral("delay-ms"),
                                   QStringLiteral("Send every answer this late."),
                                   QStringLiteral("n"), QStringLiteral("0"));
    const QCommandLineOption noAnswer(QStringLiteral("no-answer"),
                                      QStringLiteral("Never answer; keep connections open."));
    const QCommandLineOption silentVars(
        QStringLiteral("silent-vars"),
        QStringLiteral("Never answer a request naming one of these variables."),
        QStringLiteral("a,b"));
    const QCommandLineOption failVars(QStringLiteral("fail-vars"),
                                      QStringLiteral("Answer these variables with status 2."),
                                      QStringLiteral("a,b"));
    const QCommandLineOption httpStatus(
        QStringLiteral("http-status"),
        QStringLiteral("Answer every request with this HTTP status and no data."),
        QStringLiteral("n"), QStringLiteral("0"));
    const QCommandLineOption answerBody(
        QStringLiteral("answer-body"),
        QStringLiteral("Answer every request with status 200 and this text (\\n \\r \\t \\\\)."),
        QStringLiteral("text"));
    const QCommandLineOption answerRepeat(
        QStringLiteral("answer-repeat"),
        QStringLiteral("Repeat the --answer-body text this many times (default 1)."),
        QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption faultsOnSignal(
        QStringLiteral("faults-on-usr1"),
        QStringLiteral("--no-answer, --http-status and --answer-body act from SIGUSR1 on."));
    const QCommandLineOption devices(
        QStringLiteral("devices"),
        QStringLiteral("Serve this many devices, one port each, from --port on (default 1)."),
        QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption silentDevices(
        QStringLiteral("silent-devices"),
        QStringLiteral("The last N devices accept connections and never answer."),
        QStringLiteral("n"), QStringLiteral("0"));
    const QCommandLineOption refusingDevices(
        QStringLiteral("refusing-devices"),
        QStringLiteral("The N devices before the silent ones refuse connections."),
        QStringLiteral("n"), QStringLiteral("0"));
    cli.addOptions({listen,       port,           catalogue,   writeCatalogue, fixed,
                    stepPerRead,  tick,           logRequests, logFile,        delay,
                    noAnswer,     silentVars,     failVars,    httpStatus,     answerBody,
                    answerRepeat, faultsOnSignal, devices,     silentDevices,  refusingDevices});
    // Exits the process on --help or an unknown option.
    cli.process(app);

    bool ok = false;
    // Sets the shared ok and returns the value even when it is out of range, so each call must be
    // checked before the next one overwrites ok: "--tick-ms 0" parses, but 0 < 1 clears ok and
    // gives "bad --tick-ms".
    const auto number = [&](const QCommandLineOption& option, int low, int high) {
        const int value = cli.value(option).toInt(&ok);
        if (!ok || value < low || value > high) {
            ok = false;
        }
        return value;
    };

    QByteArray catalogueText;
    const QString cataloguePath =
        cli.isSet(catalogue) ? cli.value(catalogue) : QStringLiteral(":/kvrnsim/VARS.INI");
    QFile catalogueFile(cataloguePath);
    if (!catalogueFile.open(QIODevice::ReadOnly)) {
        return fail(QStringLiteral("cannot read %1").arg(cataloguePath));
    }
    catalogueText = catalogueFile.readAll();
    QString error;
    auto entries = kvrnsim::parseCatalogue(catalogueText, &error);
    if (!entries) {
        return fail(cataloguePath + QStringLiteral(": ") + error);
    }

    // Handled before any other option is checked, so no server is started and bad numbers
    // elsewhere go unreported.
    if (cli.isSet(writeCatalogue)) {
        // The demo is written byte for byte; a loaded catalogue in the device's own layout.
        const QByteArray text =
            cli.isSet(catalogue) ? kvrnsim::formatCatalogue(*entries) : catalogueText;
        QFile out(cli.value(writeCatalogue));
        // A short write or a failed flush counts as failure just as a failed open does.
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            out.write(text) != text.size() || !out.flush()) {
            return fail(QStringLiteral("cannot write %1").arg(out.fileName()));
        }
        return 0;
    }

    kvrnsim::DeviceOptions deviceOptions;
    deviceOptions.dynamic = !cli.isSet(fixed);
    deviceOptions.stepPerRead = cli.isSet(stepPerRead);
    // From 1 ms up to 86400000 ms, one day.
    deviceOptions.tickMs = number(tick, 1, 86400000);
    if (!ok) {
        return fail(QStringLiteral("bad --tick-ms"));
    }
    deviceOptions.failVars = nameList(cli.values(failVars));
    deviceOptions.silentVars = nameList(cli.values(silentVars));

    kvrnsim::ServerOptions serverOptions;
    serverOptions.delayMs = number(delay, 0, 3600000);
    if (!ok) {
        return fail(QStringLiteral("bad --delay-ms"));
    }
    serverOptions.httpStatus = number(httpStatus, 0, 599);
    // 0 means off; otherwise only 100 to 599 pass, so 42 is rejected.
    if (!ok || (serverOptions.httpStatus != 0 && serverOptions.httpStatus < 100)) {
        return fail(QStringLiteral("bad --http-status"));
    }
    serverOptions.noAnswer = cli.isSet(noAnswer);
    // The ok of this call is examined only inside the --answer-body branch below, before the next
    // number() call.
    const int repeat = number(answerRepeat, 1, kMaxAnswerBytes);
    if (cli.isSet(answerBody)) {
        const QByteArray text = unescape(cli.value(answerBody));
        // Multiplied in 64 bits: 10 bytes × 8000000 = 80000000 > 67108864, so it is rejected
        // rather than wrapping in int.
        if (!ok || text.size() * qint64{repeat} > kMaxAnswerBytes) {
            return fail(QStringLiteral("bad --answer-repeat"));
        }
        serverOptions.answerBody = text.repeated(repeat);
    }
    // With --faults-on-usr1 the faults wait until SIGUSR1 reaches armFaults on every server.
    serverOptions.faultsArmed = !cli.isSet(faultsOnSignal);
    if (cli.isSet(logFile)) {
        // Opened for appending, with the name in the local file-name encoding; --log-file takes
        // precedence over --log-requests.
        serverOptions.log = std::fopen(QFile::encodeName(cli.value(logFile)).constData(), "a");
        if (!serverOptions.log) {
            return fail(QStringLiteral("cannot open %1").arg(cli.value(logFile)));
        }
    } else if (cli.isSet(logRequests)) {
        serverOptions.log = stdout;
    }

    // isNull for text that is no address, which the check below reports together with the port.
    const QHostAddress address(cli.value(listen));
    const int portNumber = number(port, 0, 65535);
    if (!ok || address.isNull()) {
        return fail(QStringLiteral("bad --listen or --port"));
    }
    const int deviceCount = number(devices, 1, 1000);
    // With port 0 every server picks its own free port, so only a fixed start is range-checked:
    // 65530 with 7 devices would need port 65536.
    if (!ok || (portNumber != 0 && portNumber + deviceCount - 1 > 65535)) {
        return fail(QStringLiteral("bad --devices"));
    }
    const int silentCount = number(silentDevices, 0, deviceCount);
    if (!ok) {
        return fail(QStringLiteral("bad --silent-devices"));
    }
    // Silent and refusing devices together never exceed the fleet size.
    const int refusingCount = number(refusingDevices, 0, deviceCount - silentCount);
    if (!ok) {
        return fail(QStringLiteral("bad --refusing-devices"));
    }

    // One device model behind every port: a fleet of identical devices costs one catalogue.
    kvrnsim::SimulatedDevice device(std::move(*entries), deviceOptions);
    std::vector<std::unique_ptr<kvrnsim::HttpServer>> servers;
    // IPv6 addresses are bracketed so "address:port" in the printed lines stays unambiguous.
    const QString shown = address.protocol() == QAbstractSocket::IPv6Protocol
                              ? QLatin1Char('[') + address.toString() + QLatin1Char(']')
                              : address.toString();
    // Collected and printed only after every server listens; a failed listen returns 1 before any
    // line is printed.
    QByteArray lines;
    for (int k = 0; k < deviceCount; ++k) {
        // Silent devices are the last ones, refusing ones just before them: with 5 devices, 2
        // silent and 1 refusing, k 3 and 4 are silent, k 2 refuses, k 0 and 1 answer.
        const bool silent = k >= deviceCount - silentCount;
        const bool refusing = !silent && k >= deviceCount - silentCount - refusingCount;
        kvrnsim::ServerOptions options = serverOptions;
        if (silent) {
            options.noAnswer = true;
            // Armed at once, so a silent device ignores --faults-on-usr1 and never answers from
            // the start.
            options.faultsArmed = true;
        }
        auto server = std::make_unique<kvrnsim::HttpServer>(device, options);
        // Device k takes portNumber+k, or any free port when portNumber is 0.
        const int wanted = portNumber == 0 ? 0 : portNumber + k;
        if (!server->listen(address, static_cast<quint16>(wanted))) {
            std::fprintf(stderr, "kvrnsim: cannot listen on %s:%d: %s\n",
                         qPrintable(address.toString()), wanted, qPrintable(server->errorString()));
            return 1;
        }
        // Read while the server is still listening; with --port 0 this is the port that gets
        // printed.
        const unsigned bound = server->port();
        // A port nobody listens on refuses; it stays ours long enough not to be taken again.
        if (refusing) {
            server->close();
        }
        lines += QStringLiteral("kvrnsim listening on %1:%2%3\n")
                     .arg(shown)
                     .arg(bound)
                     .arg(silent     ? QStringLiteral(" silent")
                          : refusing ? QStringLiteral(" refusing")
                                     : QString())
                     .toLatin1();
        // The vector owns every server, including refusing ones, until main returns; the signal
        // lambda and the summary loop go through it.
        servers.push_back(std::move(server));
    }
    std::fputs(lines.constData(), stdout);
    std::fflush(stdout);

    // Called only after every server is in the vector, so SIGUSR1 arms all of them.
    handleSignals(app, servers, device);
    const int status = app.exec();
    // The summary appears only for a fleet; a single device prints nothing after exec.
    if (deviceCount > 1) {
        // Per device: what it was asked, and the most requests it ever had open at once.
        for (const auto& server : servers) {
            std::printf("kvrnsim %s:%u: %llu requests, at most %d at once\n", qPrintable(shown),
                        static_cast<unsigned>(server->lastPort()),
                        static_cast<unsigned long long>(server->requestCount()),
                        server->mostAtOnce());
        }
        std::fflush(stdout);
    }
    // stdout is left open; a log file is closed only after the event loop, when no server writes
    // to it any more.
    if (serverOptions.log && serverOptions.log != stdout) {
        std::fclose(serverOptions.log);
    }
    return status;
}
