#pragma once

// Memory-variable files: device blocks separated by TAB characters, each of key=value lines
// ("Dispositivo", "IndirizzoIP", "PPP", "Variables", and per variable i "Variable<i>",
// "NomeVar<i>", "DataLength<i>", "Gruppo<i>", "Offset<i>", "DataType<i>").
#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace opckvrn {

// One device block. A key is the first line that contains its text anywhere (so "Variable1"
// also finds a line of "Variable12" that comes first); its value is the text after that line's
// first "=", or the whole line without one.
class MemoryBlock {
public:
    explicit MemoryBlock(const QString& text);

    std::optional<QString> lookUp(const QString& param) const;
    qsizetype lineCount() const { return lines_.size(); }

private:
    std::optional<QString> scan(const QString& param) const;
    const QHash<QString, int>& indexOf(const QString& stem) const;

    QStringList lines_;
    // Per numbered key stem: each digit run that follows the stem somewhere in a line, and every
    // leading part of it, with the first line where it follows. Built on first use; keeps the
    // search by substring without scanning the block once per variable.
    mutable QHash<QString, QHash<QString, int>> index_;
};

struct MemoryFile {
    // Larger files, more blocks and longer lines are refused as a whole.
    static constexpr qint64 kMaxSize = qint64{8} << 20;
    static constexpr int kMaxBlocks = 256;
    static constexpr int kMaxLine = 4096;

    std::vector<MemoryBlock> blocks;
    int errorNumber = 0; // 0: read
    QString errorText;
};

// The bytes of a memory-variable file (Windows-1252) as device blocks. Never fails.
MemoryFile parseMemoryFile(std::string_view bytes);

// The file's device blocks; a file that cannot be read is reported and gives none.
std::vector<MemoryBlock> loadMemoryFile(const QString& filename);

// Creates the variables of one block that the project lacks; always 0. Variables past the
// capacity are counted in leftOut.
std::int16_t importDevice(const MemoryBlock& block, const QString& address,
                          const QString& deviceName, std::int16_t ppp, long long& leftOut);

enum class MemoryImport {
    Saved,    // imported, saved and reloaded: the dialog closes
    NotSaved, // the file field was empty: reported, nothing imported
    Stopped,  // a PPP value that is no number (nothing imported), or no device name given
              // (the blocks before it imported and saved)
    Unsaved,  // wholeOrNothing only: a block stopped or cut at the capacity (nothing saved), or
              // the save and reload failed
};
// The OK of the memory-import dialog: every block in turn, then the save and the reload. Every
// outcome leaves polling running and the project file holding what clients see. wholeOrNothing
// (the command line, which ends with the import): the project is saved only when every block
// was imported whole.
MemoryImport importMemoryBlocks(const std::vector<MemoryBlock>& blocks, const QString& fileField,
                                bool wholeOrNothing = false);

} // namespace opckvrn
