// A device catalogue imported into an empty project, then the save and the reload that follow
// every import. The catalogue comes from OPCKVRN_BENCH_CATALOGUE (made by
// bench/catalogue_import.sh).
#include "server/config/CatalogueImport.h"
#include "server/config/ProjectCommands.h"
#include "server/config/SetupFile.h"
#include "server/core/ServerState.h"
#include "server/uatoolkit/OpcUaToolkit.h"
#include "tests/support/QuietServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

QString catalogueFile() {
    return qEnvironmentVariable("OPCKVRN_BENCH_CATALOGUE");
}

// An application folder as the start-up leaves it: without its projects folder the save fails
// and there is nothing to reload. The items go to an in-memory toolkit.
struct Server {
    QTemporaryDir folder;
    opckvrn::QuietServer quiet{folder.path()};
    opckvrn::ServerState& state = quiet.state;
    Server() { QDir().mkpath(state.projectsFolder()); }
};

// The same with the items in the OPC UA address space (no port opened).
struct UaServer {
    QTemporaryDir folder;
    opckvrn::OpcUaToolkit toolkit{QStringLiteral("127.0.0.1"), 0};
    opckvrn::QuietOperator op;
    opckvrn::QuietView view;
    opckvrn::ServerState state{folder.path(), toolkit, op, view};
    UaServer() { QDir().mkpath(state.projectsFolder()); }
};

template <class S> void importSaveAndReload(benchmark::State& bench) {
    long long tags = 0;
    for (auto _ : bench) {
        bench.PauseTiming();
        auto server = std::make_unique<S>();
        QString fresh = server->state.newProjectFile();
        opckvrn::loadProjectFile(fresh);
        bench.ResumeTiming();
        opckvrn::importCatalogue(catalogueFile(), QStringLiteral("127.0.0.1:8081"),
                                 QStringLiteral("Dev"));
        if (!opckvrn::saveAndReload()) {
            bench.SkipWithError("the project was not saved and loaded again");
            break;
        }
        tags = server->state.allTags().count();
        bench.PauseTiming();
        server.reset();
        bench.ResumeTiming();
    }
    bench.counters["tags"] = static_cast<double>(tags);
}

void BM_CatalogueImport(benchmark::State& bench) {
    importSaveAndReload<Server>(bench);
}
BENCHMARK(BM_CatalogueImport)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_CatalogueImportOpcUa(benchmark::State& bench) {
    importSaveAndReload<UaServer>(bench);
}
BENCHMARK(BM_CatalogueImportOpcUa)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The import alone, without the save and the reload.
void BM_CatalogueTags(benchmark::State& bench) {
    for (auto _ : bench) {
        bench.PauseTiming();
        auto server = std::make_unique<Server>();
        QString fresh = server->state.newProjectFile();
        opckvrn::loadProjectFile(fresh);
        bench.ResumeTiming();
        opckvrn::importCatalogue(catalogueFile(), QStringLiteral("127.0.0.1:8081"),
                                 QStringLiteral("Dev"));
        bench.PauseTiming();
        server.reset();
        bench.ResumeTiming();
    }
}
BENCHMARK(BM_CatalogueTags)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_CatalogueParse(benchmark::State& bench) {
    for (auto _ : bench) {
        benchmark::DoNotOptimize(opckvrn::readCatalogue(catalogueFile()));
    }
}
BENCHMARK(BM_CatalogueParse)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (catalogueFile().isEmpty()) {
        std::fprintf(stderr, "Set OPCKVRN_BENCH_CATALOGUE to a catalogue file.\n");
        return 2;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
