// Appending to the event log when it is nearly full (60 MiB): time per record and the memory the
// process holds afterwards (counter "rss_MiB": resident set at the end, the log being 60 MiB).
#include "server/core/EventLog.h"
#include "toolbox/Ini.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

namespace {

double residentMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stod(line.substr(6)) / 1024.0;
        }
    }
    return 0;
}

void makeLog(const QString& file) {
    {
        QFile out(file);
        out.open(QIODevice::WriteOnly);
        QByteArray second;
        for (int i = 0; i < 60 * 1024 * 1024 / 64; ++i) {
            second = "[10:00:" + QByteArray::number(i % 60) +
                     "    01/01/2026]\r\nErrore=" + QByteArray(28, 'x') + "\r\n";
            out.write(second);
        }
    }
}

void BM_AppendToALargeLog(benchmark::State& state) {
    QTemporaryDir folder;
    const QString file = folder.path() + QStringLiteral("/KVRNLog.log");
    makeLog(file);
    opckvrn::EventLog log;
    const QDateTime now = QDateTime::currentDateTime();
    for (auto _ : state) {
        log.append(file, QStringLiteral("Errore"), QStringLiteral("record of the benchmark"), now);
    }
    state.counters["rss_MiB"] = residentMiB();
}
BENCHMARK(BM_AppendToALargeLog)->Iterations(2000)->Unit(benchmark::kMicrosecond);

// The same through the INI engine, which holds the parsed file: for comparison.
void BM_AppendThroughIni(benchmark::State& state) {
    QTemporaryDir folder;
    const QString file = folder.path() + QStringLiteral("/KVRNLog.log");
    makeLog(file);
    toolbox::Ini ini;
    ini.setFile(file);
    int n = 0;
    for (auto _ : state) {
        ini.setSection(QStringLiteral("10:59:%1    02/01/2026").arg(n++ % 60));
        ini.writeKey(QStringLiteral("Errore"), QStringLiteral("record of the benchmark"));
    }
    state.counters["rss_MiB"] = residentMiB();
}
BENCHMARK(BM_AppendThroughIni)->Iterations(200)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
