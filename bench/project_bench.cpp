// Load and save of a large project: INI parsing plus tag creation in the in-memory toolkit.
// The project file comes from OPCKVRN_BENCH_PROJECT (made by bench/make_project.py).
#include "server/config/SetupFile.h"
#include "server/core/ServerState.h"
#include "tests/support/MemoryToolkit.h"
#include "tests/support/QuietServer.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

QString projectFile() {
    return qEnvironmentVariable("OPCKVRN_BENCH_PROJECT");
}

struct Server {
    QTemporaryDir folder;
    opckvrn::MemoryToolkit toolkit;
    opckvrn::HeadlessOperator op;
    opckvrn::QuietView view; // runs no events: only the load itself is measured
    opckvrn::ServerState state{folder.path(), toolkit, op, view};
};

void BM_ProjectLoad(benchmark::State& bench) {
    long long tags = 0;
    for (auto _ : bench) {
        // A load at start-up: a fresh server with no tags yet.
        bench.PauseTiming();
        auto server = std::make_unique<Server>();
        bench.ResumeTiming();
        QString path = projectFile();
        opckvrn::loadProjectFile(path);
        tags = server->state.allTags().count();
        bench.PauseTiming();
        server.reset();
        bench.ResumeTiming();
    }
    bench.counters["tags"] = static_cast<double>(tags);
}
BENCHMARK(BM_ProjectLoad)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ProjectSave(benchmark::State& bench) {
    Server server;
    QString path = projectFile();
    opckvrn::loadProjectFile(path);
    const QString target = server.folder.path() + QStringLiteral("/saved.cnf");
    for (auto _ : bench) {
        opckvrn::saveProjectFile(static_cast<int>(server.state.allTags().count()), target);
    }
    bench.counters["bytes"] = static_cast<double>(QFile(target).size());
}
BENCHMARK(BM_ProjectSave)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (projectFile().isEmpty()) {
        std::fprintf(stderr, "Set OPCKVRN_BENCH_PROJECT to a project file.\n");
        return 2;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
