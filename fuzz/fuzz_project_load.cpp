// Arbitrary bytes as a project file: the pure reader must stay within its bounds and read what
// the general INI reading reads, the check must report problems on lines the file has, the load
// must apply what the reader gives without failing, and the same bytes as a path in the
// settings file must come back as the path they stand for.
#include "server/config/ProjectCheck.h"
#include "server/config/ProjectReader.h"
#include "server/config/SetupFile.h"
#include "server/core/Settings.h"
#include "tests/support/QuietServer.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static int argc = 1;
    static char name[] = "fuzz_project_load";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static QTemporaryDir folder;

    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const opckvrn::ProjectFile parsed = opckvrn::parseProjectFile(bytes);
    if (parsed.records.size() > static_cast<std::size_t>(std::max<int>(parsed.count.value, 0)) ||
        (parsed.refused() && !parsed.records.empty())) {
        std::abort();
    }
    if (!(parsed == opckvrn::parseProjectFile(bytes, opckvrn::Reading::General))) {
        std::abort();
    }

    const std::size_t lines =
        static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n')) + 1;
    for (const opckvrn::ProjectProblem& problem : opckvrn::checkProjectBytes(bytes)) {
        if (problem.line > lines || problem.text.isEmpty()) {
            std::abort();
        }
    }

    // Any text as a path survives the settings file's encoding.
    const QString path = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(size));
    if (opckvrn::pathFromSetting(opckvrn::pathToSetting(path)) != path) {
        std::abort();
    }

    const QString file = folder.path() + QStringLiteral("/input.cnf");
    if (!opckvrn::writeInputFile(file, bytes)) {
        return 0;
    }
    opckvrn::QuietServer server(folder.path());
    QString project = file;
    opckvrn::loadProjectFile(project);
    return 0;
}
