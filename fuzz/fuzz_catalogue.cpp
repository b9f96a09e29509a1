// Arbitrary bytes as a device catalogue: the pure reader stays within its bounds, and reading the
// file into a project creates no more tags than the capacity allows.
#include "server/config/CatalogueImport.h"
#include "server/core/DataTypes.h"
#include "tests/support/QuietServer.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static int argc = 1;
    static char name[] = "fuzz_catalogue";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static QTemporaryDir folder;

    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const opckvrn::Catalogue parsed = opckvrn::parseCatalogue(bytes);
    // Every record took three lines of the input.
    if (parsed.records.size() > size / 3 + 1 ||
        parsed.records.size() >
            static_cast<std::size_t>(std::numeric_limits<std::int16_t>::max()) + 1) {
        std::abort();
    }
    for (const opckvrn::CatalogueRecord& record : parsed.records) {
        if (record.name.size() > opckvrn::Catalogue::kMaxLine ||
            record.typeName.size() > opckvrn::Catalogue::kMaxLine) {
            std::abort();
        }
    }

    const QString file = folder.path() + QStringLiteral("/VARS.INI");
    if (!opckvrn::writeInputFile(file, bytes)) {
        return 0;
    }
    opckvrn::QuietServer server(folder.path());
    opckvrn::importCatalogue(file, QStringLiteral("127.0.0.1"), QStringLiteral("Dev"));
    if (server.state.allTags().count() > opckvrn::CapacitaTag) {
        std::abort();
    }
    return 0;
}
