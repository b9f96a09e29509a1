#pragma once

// The device's variable catalogue in the `VARS.INI` format: "Variables=N", then per entry i
// "Variable<i>=", "DataLength<i>=" and "DataType<i>=".

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>
#include <vector>

namespace kvrnsim {

enum class VarKind {
    Bcd,
    Signed,
    Unsigned,
    Long,
    Float,
    IsaFloat, // read and written as the 32-bit integer with the float's bit pattern
    IsaGraf,
    Bit,
    ArrayInt, // "Array" and "ArrayInt"
    ArrayLong,
    ArrayFloat,
};

struct CatalogueEntry {
    QByteArray name;
    int dataLength = 0;  // bytes
    QByteArray typeName; // as written in the file, kept for writing the catalogue back
    VarKind kind = VarKind::Long;
};

inline bool isArray(VarKind kind) {
    return kind == VarKind::ArrayInt || kind == VarKind::ArrayLong || kind == VarKind::ArrayFloat;
}

std::optional<VarKind> kindOfTypeName(QByteArrayView typeName);

// Accepts CR LF or LF line ends, skips section headers, comments and unknown keys. The device
// owns its file, so unlike the server's reader it matches keys exactly and refuses what it
// cannot serve (an unknown type, a missing or duplicate entry) with a message in error.
std::optional<std::vector<CatalogueEntry>> parseCatalogue(QByteArrayView text, QString* error);

// The catalogue as the device stores it: CR LF line ends, entries in index order.
QByteArray formatCatalogue(const std::vector<CatalogueEntry>& entries);

} // namespace kvrnsim
