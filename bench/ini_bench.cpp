// INI engine speed on the largest project: 8000 tags, 9 keys each, every key one request.
#include "toolbox/Ini.h"
#include "toolbox/IniBatch.h"
#include "toolbox/IniCache.h"
#include "toolbox/IniDocument.h"
#include "toolbox/IniSnapshot.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <array>
#include <utility>

using toolbox::Ini;

namespace {

constexpr int kTags = 8000;

struct Field {
    const char* section;
    const char* stem;
};
// The order a project save writes and a load reads.
constexpr std::array<Field, 9> kFields = {{
    {"Sezione1 Tag Create", "Nome"},
    {"Sezione1 Tag Tipo", "Tipo"},
    {"Sezione1 Tag Tipo", "NumEl"},
    {"Sezione1 DirittiAccesso", "DA"},
    {"Dispositivo", "Dis"},
    {"NomeVar", "NV"},
    {"Gruppo", "GR"},
    {"NomeDispositivo", "ND"},
    {"PPP", "PPP"},
}};

QString valueOf(int field, int tag) {
    const QString n = QString::number(tag);
    switch (field) {
    case 0:
        return QStringLiteral("RTU%1.Variabile_%2").arg(tag / 100).arg(n);
    case 4:
        return QStringLiteral("192.168.%1.%2").arg(tag / 250).arg(tag % 250);
    case 5:
        return QStringLiteral("Variabile_") + n;
    case 7:
        return QStringLiteral("RTU") + QString::number(tag / 100);
    default:
        return QString::number(tag % 4);
    }
}

// Precomputed so that the benchmarks time the engine, not the making of texts.
struct Requests {
    std::vector<std::pair<QString, QString>> keys; // (section, key), in save order
    std::vector<QString> values;

    explicit Requests(int tags) {
        for (int i = 0; i < tags; ++i) {
            for (int f = 0; f < static_cast<int>(kFields.size()); ++f) {
                keys.emplace_back(QString::fromLatin1(kFields[f].section),
                                  QString::fromLatin1(kFields[f].stem) + QString::number(i));
                values.push_back(valueOf(f, i));
            }
        }
    }
};

const Requests& requestsFor(int tags) {
    static const Requests all(kTags);
    static const Requests small(2000);
    return tags == kTags ? all : small;
}

void save(const QString& path, const Requests& requests, std::size_t count) {
    Ini ini;
    ini.setFile(path);
    ini.setSection(QStringLiteral("Sezione1 NumeroTag"));
    ini.writeKey(QStringLiteral("NumeroTag"), QString::number(count / kFields.size()));
    for (std::size_t k = 0; k < count; ++k) {
        ini.setSection(requests.keys[k].first);
        ini.writeKey(requests.keys[k].second, requests.values[k]);
    }
}

std::size_t load(const QString& path, const Requests& requests) {
    Ini ini;
    ini.setFile(path);
    ini.setSection(QStringLiteral("Sezione1 NumeroTag"));
    std::size_t total = ini.readKey(QStringLiteral("NumeroTag"), QStringLiteral("0")).size();
    for (const auto& [section, key] : requests.keys) {
        ini.setSection(section);
        total += static_cast<std::size_t>(ini.readKey(key).size());
    }
    return total;
}

QString ProjectFile(QTemporaryDir& dir) {
    const QString path = dir.filePath(QStringLiteral("progetto.cnf"));
    if (!QFile::exists(path)) {
        toolbox::IniBatch batch(path);
        save(path, requestsFor(kTags), requestsFor(kTags).keys.size());
        batch.commit();
    }
    return path;
}

// The project save: all keys into a batch, then one atomic replace (fsync included).
void BM_SaveProjectBatch(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("progetto.cnf"));
    const Requests& requests = requestsFor(kTags);
    for (auto _ : state) {
        toolbox::IniBatch batch(path);
        save(path, requests, requests.keys.size());
        benchmark::DoNotOptimize(batch.commit());
    }
    state.counters["keys"] = static_cast<double>(requests.keys.size() + 1);
    state.counters["bytes"] = static_cast<double>(QFile(path).size());
}
BENCHMARK(BM_SaveProjectBatch)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same save without a batch: every key is its own write to disk. Inserting into a section
// that is not the last moves the rest of the file, so this grows with the square of the size.
void BM_SaveProjectDirect(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("progetto.cnf"));
    const auto tags = static_cast<std::size_t>(state.range(0));
    const Requests& requests = requestsFor(static_cast<int>(tags));
    for (auto _ : state) {
        QFile::remove(path);
        save(path, requests, tags * kFields.size());
    }
    state.counters["keys"] = static_cast<double>(tags * kFields.size() + 1);
}
BENCHMARK(BM_SaveProjectDirect)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// The project load: 72,001 reads inside a snapshot, the file parsed once.
void BM_LoadProjectSnapshot(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = ProjectFile(dir);
    const Requests& requests = requestsFor(kTags);
    for (auto _ : state) {
        toolbox::IniCache::instance().clear(); // parse included
        toolbox::IniSnapshot snapshot(path);
        benchmark::DoNotOptimize(load(path, requests));
    }
    state.counters["keys"] = static_cast<double>(requests.keys.size() + 1);
}
BENCHMARK(BM_LoadProjectSnapshot)->Unit(benchmark::kMillisecond);

// The same reads without a snapshot: each one checks the file on disk (one stat).
void BM_LoadProjectCheckedPerKey(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = ProjectFile(dir);
    const Requests& requests = requestsFor(kTags);
    for (auto _ : state) {
        toolbox::IniCache::instance().clear();
        benchmark::DoNotOptimize(load(path, requests));
    }
    state.counters["keys"] = static_cast<double>(requests.keys.size() + 1);
}
BENCHMARK(BM_LoadProjectCheckedPerKey)->Unit(benchmark::kMillisecond);

// Parsing alone, for comparison with other INI readers.
void BM_ParseProject(benchmark::State& state) {
    QTemporaryDir dir;
    QFile file(ProjectFile(dir));
    file.open(QIODevice::ReadOnly);
    const QByteArray bytes = file.readAll();
    toolbox::IniDocument document;
    for (auto _ : state) {
        document.parse(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        benchmark::DoNotOptimize(document.size());
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_ParseProject)->Unit(benchmark::kMillisecond);

// The event log: one new section per entry at the end of an ever-growing file.
void BM_LogEntry(benchmark::State& state) {
    QTemporaryDir dir;
    Ini ini;
    ini.setFile(dir.filePath(QStringLiteral("KVRNLog.log")));
    int n = 0;
    for (auto _ : state) {
        ini.setSection(QStringLiteral("12:00:%1    01/02/2024").arg(n++));
        ini.writeKey(QStringLiteral("Errore"), QStringLiteral("Errore 12307 lettura"));
    }
}
BENCHMARK(BM_LogEntry)->Iterations(20000);

// A settings change: one key replaced in a small file.
void BM_SettingsWrite(benchmark::State& state) {
    QTemporaryDir dir;
    Ini ini;
    ini.setFile(dir.filePath(QStringLiteral("OPCTKVRN.ini")));
    ini.setSection(QStringLiteral("timerOPC"));
    for (const char* key : {"timersistema", "DimPacchetto", "timergruppo1", "timergruppo2"}) {
        ini.writeKey(QString::fromLatin1(key), QStringLiteral("1000"));
    }
    int n = 0;
    for (auto _ : state) {
        ini.writeKey(QStringLiteral("DimPacchetto"), QString::number(n++ % 70));
    }
}
BENCHMARK(BM_SettingsWrite);

} // namespace

BENCHMARK_MAIN();
