/*
 * Reads and writes the device's variable catalogue. parseCatalogue walks the text line by line and
 * collects each entry's three keys into a Partial slot indexed by the number after the key prefix.
 * Only after the last line does it check that every slot is complete, named, typed and uniquely
 * named, building CatalogueEntry values in index order. formatCatalogue writes the same keys back
 * under a [Variables] header, which the parser skips because that line holds no "=".
 */
#include "tools/kvrnsim/Catalogue.h"

#include <QSet>

#include <charconv>
#include <string_view>

namespace kvrnsim {

namespace {

constexpr int kMaxEntries = 10000;
constexpr int kMaxDataLength = 32767; // lengths are 16-bit on the server side

struct TypeName {
    const char* name;
    VarKind kind;
};

constexpr TypeName kTypeNames[] = {
    {"BCD", VarKind::Bcd},
    {"Signed", VarKind::Signed},
    {"Unsigned", VarKind::Unsigned},
    {"Long", VarKind::Long},
    {"Float", VarKind::Float},
    {"ISaFLOAT", VarKind::IsaFloat},
    {"ISaGRAF", VarKind::IsaGraf},
    {"Bit", VarKind::Bit},
    {"Array", VarKind::ArrayInt},
    {"ArrayInt", VarKind::ArrayInt},
    {"ArrayLong", VarKind::ArrayLong},
    {"ArrayFloat", VarKind::ArrayFloat},
};

// The whole text must be a base-10 int: "-3" parses, while "+3", " 3" and "3x" give nullopt.
std::optional<int> Number(QByteArrayView text) {
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || text.isEmpty()) {
        return std::nullopt;
    }
    return value;
}

// The entry index of key when it is prefix followed by decimal digits.
std::optional<int> indexAfter(QByteArrayView key, QByteArrayView prefix) {
    // A bare prefix with no index is rejected here. Leading zeros are not, so "Variable01" and
    // "Variable1" both name entry 1 and the second is reported as a duplicate key.
    if (!key.startsWith(prefix) || key.size() == prefix.size()) {
        return std::nullopt;
    }
    return Number(key.sliced(prefix.size()));
}

// Each field stays empty until its key is seen, which is how duplicate keys and missing keys are
// told apart.
struct Partial {
    std::optional<QByteArray> name;
    std::optional<int> length;
    std::optional<QByteArray> type;
};

} // namespace

// Exact, case-sensitive match: "bit" is unknown.
std::optional<VarKind> kindOfTypeName(QByteArrayView typeName) {
    for (const TypeName& t : kTypeNames) {
        if (typeName == QByteArrayView(t.name)) {
            return t.kind;
        }
    }
    return std::nullopt;
}

std::optional<std::vector<CatalogueEntry>> parseCatalogue(QByteArrayView text, QString* error) {
    auto fail = [error](const QString& message) {
        if (error) {
            *error = message;
        }
        return std::nullopt;
    };
    std::optional<int> count;
    std::vector<Partial> partial;
    int lineNumber = 0;
    // lineNumber counts every line, blank ones included, so messages number lines from 1 as an
    // editor does; a final line without "\n" is still read.
    for (qsizetype at = 0; at < text.size();) {
        qsizetype end = text.indexOf('\n', at);
        if (end < 0) {
            end = text.size();
        }
        QByteArrayView line = text.sliced(at, end - at);
        at = end + 1;
        ++lineNumber;
        if (line.endsWith('\r')) {
            line.chop(1);
        }
        const qsizetype equals = line.indexOf('=');
        // Lines with no "=", or starting with it, such as section headers, are skipped.
        if (equals <= 0) {
            continue;
        }
        const QByteArrayView key = line.first(equals);
        const QByteArrayView value = line.sliced(equals + 1);
        const QString where = QStringLiteral("line %1: ").arg(lineNumber);
        // Checked before the prefixes because "Variables" also starts with "Variable"; the count,
        // 0 to 10000, sizes the slots that entries are placed in.
        if (key == QByteArrayView("Variables")) {
            count = Number(value);
            if (!count || *count < 0 || *count > kMaxEntries) {
                return fail(where + QStringLiteral("bad variable count"));
            }
            partial.resize(static_cast<std::size_t>(*count));
            continue;
        }
        std::optional<int> index;
        int field = 0;
        if ((index = indexAfter(key, "Variable"))) {
            field = 1;
        } else if ((index = indexAfter(key, "DataLength"))) {
            field = 2;
        } else if ((index = indexAfter(key, "DataType"))) {
            field = 3;
        } else {
            continue;
        }
        // Entry keys need the count to range-check their index, so the Variables= line must come
        // before any entry.
        if (!count) {
            return fail(where + QStringLiteral("entry before the Variables= line"));
        }
        if (*index < 0 || *index >= *count) {
            return fail(where + QStringLiteral("entry index out of range"));
        }
        Partial& p = partial[static_cast<std::size_t>(*index)];
        if ((field == 1 && p.name) || (field == 2 && p.length) || (field == 3 && p.type)) {
            return fail(where + QStringLiteral("duplicate key"));
        }
        if (field == 1) {
            p.name = value.toByteArray();
        } else if (field == 2) {
            p.length = Number(value);
            // Accepts 0 to 32767 bytes.
            if (!p.length || *p.length < 0 || *p.length > kMaxDataLength) {
                return fail(where + QStringLiteral("bad data length"));
            }
        } else {
            p.type = value.toByteArray();
        }
    }
    if (!count) {
        return fail(QStringLiteral("no Variables= line"));
    }
    std::vector<CatalogueEntry> entries;
    entries.reserve(partial.size());
    QSet<QByteArray> seen;
    // Slot order gives the entry order, whatever order the keys appeared in within the file.
    for (std::size_t i = 0; i < partial.size(); ++i) {
        const Partial& p = partial[i];
        const QString which = QStringLiteral("entry %1: ").arg(i);
        if (!p.name || !p.length || !p.type) {
            return fail(which + QStringLiteral("Variable, DataLength or DataType missing"));
        }
        if (p.name->isEmpty()) {
            return fail(which + QStringLiteral("empty name"));
        }
        const std::optional<VarKind> kind = kindOfTypeName(*p.type);
        if (!kind) {
            return fail(which + QStringLiteral("unknown type ") + QString::fromLatin1(*p.type));
        }
        // Names compare byte for byte, so "Temp" and "TEMP" are different entries.
        if (seen.contains(*p.name)) {
            return fail(which + QStringLiteral("duplicate name"));
        }
        seen.insert(*p.name);
        entries.push_back({*p.name, *p.length, *p.type, *kind});
    }
    return entries;
}

QByteArray formatCatalogue(const std::vector<CatalogueEntry>& entries) {
    // The type name goes back exactly as it was read, so "Array" stays "Array" rather than
    // becoming "ArrayInt".
    QByteArray out = "[Variables]\r\nVariables=" + QByteArray::number(entries.size()) + "\r\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const QByteArray n = QByteArray::number(i);
        const CatalogueEntry& e = entries[i];
        out += "Variable" + n + "=" + e.name + "\r\nDataLength" + n + "=" +
               QByteArray::number(e.dataLength) + "\r\nDataType" + n + "=" + e.typeName + "\r\n";
    }
    return out;
}

} // namespace kvrnsim
