#pragma once

// The device's variable catalogue "VARS.INI": "Variables=N", then per entry i the lines
// "Variable<i>=", "DataLength<i>=" and "DataType<i>=", in that order.
#include <QString>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace opckvrn {

struct CatalogueRecord {
    QString name;
    std::int16_t length = 0; // bytes
    QString typeName;
};

// What a catalogue says, up to where reading it stopped.
struct Catalogue {
    enum class Status {
        Complete,        // every entry read and the count matches
        Missing,         // no such file
        CountNotNumeric, // the "Variables=" number is not numeric
        CountMismatch,   // the count differs from the entries read
        Error,           // anything else: `problem` says what (Italian, for the event log)
    };
    // Larger files and longer lines are refused: a full device has a few hundred kilobytes.
    static constexpr qint64 kMaxSize = qint64{8} << 20;
    static constexpr int kMaxLine = 4096;

    Status status = Status::Complete;
    std::int16_t declared = 0;
    // The entries read before the end or the error, in file order.
    std::vector<CatalogueRecord> records;
    QString problem;
};

// The bytes of a catalogue (Windows-1252) as records. No side effects; never fails.
Catalogue parseCatalogue(std::string_view bytes);
// The file at `path`, read whole once (up to Catalogue::kMaxSize).
Catalogue readCatalogue(const QString& path);

// The data-type code of a catalogue type name; an unknown name is logged and gives 3.
std::int32_t catalogueTypeCode(const QString& typeName);
// The element count of an array type name for a length in bytes; nullopt for other names.
std::optional<std::int16_t> catalogueElements(const QString& typeName, std::int16_t length);

// What an import did, for a caller that decides on the save by it.
struct CatalogueImportCount {
    Catalogue::Status status = Catalogue::Status::Complete;
    int created = 0;
    long long leftOut = 0; // entries not created at the capacity
};

// Creates a tag for every entry of the catalogue at `path` that the project lacks, bound to the
// device. Reports the outcome to the operator and the view; the caller saves. Always 0.
std::int16_t importCatalogue(const QString& path, const QString& address, const QString& deviceName,
                             CatalogueImportCount* count = nullptr);

// Adds a tag and brings it into service unless the collection is full; false when it was not
// added (full, or refused by the collection). Imports count the full ones and report them once.
bool addImportedTag(const QString& id, std::int32_t code, std::int16_t elements,
                    const QString& description, std::int32_t rights, const QString& address,
                    const QString& variable, std::int16_t group, const QString& deviceName,
                    std::int16_t offset, std::int16_t ppp, long long& leftOut);
// The one message for the entries an import could not create at capacity.
void reportCapacity(long long leftOut);

} // namespace opckvrn
