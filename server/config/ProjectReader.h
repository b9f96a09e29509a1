#pragma once

#include "server/core/IntegerText.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <string_view>
#include <vector>

namespace opckvrn {

template <typename Int> struct NumberField {
    Int value = 0;
    Conversion status = Conversion::NotANumber;
    bool operator==(const NumberField&) const = default;
};

// One variable of a project file, as stored; what to do with a field that does not convert is
// the loader's business.
struct ProjectRecord {
    QString name; // empty: the file ends here, corrupt
    NumberField<std::int32_t> type;
    bool arrayFields = false;          // "NumEl" and "Offset" were read (array or unreadable type)
    NumberField<std::int16_t> highest; // "NumEl": the highest element index
    NumberField<std::int16_t> offset;
    NumberField<std::int32_t> rights;
    QString address;
    QString variable;
    NumberField<std::int16_t> group;
    QString device;
    NumberField<std::int16_t> ppp;
    bool operator==(const ProjectRecord&) const = default;
};

struct ProjectFile {
    enum class Status {
        Ok,            // records hold what the file says
        Missing,       // no such file: an empty project
        Unreadable,    // refused
        TooLarge,      // refused
        NoTagCount,    // refused: no "NumeroTag" in "Sezione1 NumeroTag"
        NegativeCount, // refused
    };
    // Larger files are refused unread: a project at full capacity takes a few megabytes.
    static constexpr std::int64_t kMaxSize = std::int64_t{64} << 20;

    Status status = Status::Missing;
    QString problem; // why a file was refused, for the operator (fixed Italian text)
    NumberField<std::int16_t> count{0, Conversion::Ok};
    // At most count records (count is 16-bit); a record without a name ends them.
    std::vector<ProjectRecord> records;

    bool refused() const { return status != Status::Ok && status != Status::Missing; }
    bool operator==(const ProjectFile&) const = default;
};

// Files laid out as the program writes them are read in one pass; any other file, or any file
// with Reading::General, through the general INI reading. Both give the same records.
enum class Reading { Any, General };
// The bytes of a project file as records. No side effects; never fails.
ProjectFile parseProjectFile(std::string_view bytes, Reading reading = Reading::Any);
// Whether the one-pass reading takes these bytes.
bool isWrittenLayout(std::string_view bytes);
// The file at `path`, read whole once (up to ProjectFile::kMaxSize). With `bytes`, what was
// read is handed back too.
ProjectFile readProjectFile(const QString& path, QByteArray* bytes = nullptr);

} // namespace opckvrn
