// Arbitrary bytes as a memory-variable file: the pure reader keeps its bounds, the indexed key
// search agrees with a plain scan of the block, and importing every block into a project
// creates no more tags than the capacity allows.
#include "server/config/MemoryImport.h"
#include "server/core/DataTypes.h"
#include "server/core/ServerState.h"
#include "tests/support/MemoryToolkit.h"
#include "tests/support/QuietServer.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

// Answers every question, device names included, so that every block is imported.
class AnsweringOperator : public opckvrn::QuietOperator {
public:
    std::optional<QString> inputBox(const QString&, const QString&, const QString&) override {
        return QStringLiteral("Asked");
    }
};

std::optional<QString> scan(const QStringList& lines, const QString& key) {
    for (const QString& line : lines) {
        if (line.contains(key)) {
            const qsizetype at = line.indexOf(QLatin1Char('='));
            return at < 0 ? line : line.mid(at + 1);
        }
    }
    return std::nullopt;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static int argc = 1;
    static char name[] = "fuzz_memory_file";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static QTemporaryDir folder;

    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const opckvrn::MemoryFile parsed = opckvrn::parseMemoryFile(bytes);
    if (parsed.blocks.size() > static_cast<std::size_t>(opckvrn::MemoryFile::kMaxBlocks) ||
        (parsed.errorNumber != 0 && !parsed.blocks.empty())) {
        std::abort();
    }
    // The index of numbered keys finds what a scan finds.
    if (!parsed.blocks.empty()) {
        QString joined;
        for (std::size_t pos = 0; pos < size;) {
            const std::size_t end = bytes.find_first_of("\r\n", pos);
            const std::size_t lineEnd = end == std::string_view::npos ? size : end;
            joined +=
                QString::fromLatin1(bytes.data() + pos, static_cast<qsizetype>(lineEnd - pos));
            joined += QStringLiteral("\r\n");
            if (end == std::string_view::npos) {
                break;
            }
            pos = end + (bytes[end] == '\r' && end + 1 < size && bytes[end + 1] == '\n' ? 2 : 1);
        }
        const QStringList firstBlock =
            joined.section(QLatin1Char('\t'), 0, 0).split(QStringLiteral("\r\n"));
        for (const char* stem : {"Variable", "DataType", "Offset"}) {
            for (int i : {0, 1, 2, 10, 12}) {
                const QString key = QLatin1String(stem) + QString::number(i);
                const std::optional<QString> indexed = parsed.blocks[0].lookUp(key);
                const std::optional<QString> scanned = scan(firstBlock, key);
                // Bytes above 127 decode differently through the code page; compare presence.
                if (indexed.has_value() != scanned.has_value()) {
                    std::abort();
                }
            }
        }
    }

    opckvrn::MemoryToolkit toolkit;
    AnsweringOperator op;
    opckvrn::QuietView view;
    opckvrn::ServerState state(folder.path(), toolkit, op, view);
    state.activeProject = folder.path() + QStringLiteral("/P.cnf");
    opckvrn::importMemoryBlocks(parsed.blocks, QString()); // an empty file field: nothing saved
    if (state.allTags().count() > opckvrn::CapacitaTag) {
        std::abort();
    }
    return 0;
}
