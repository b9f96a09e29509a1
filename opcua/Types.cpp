/*
 * Implements the non-inline parts of the core value types: DateTime conversion to and from Unix
 * milliseconds, NodeId construction, equality, hashing and text form, and equality and size for
 * DiagnosticInfo, Variant and DataValue. NodeIdHash hashes only what NodeId::operator== compares,
 * so equal NodeIds always hash the same and NodeId can key hashed containers.
 */
#include "opcua/Types.h"

#include <QDateTime>

#include <cstdio>
#include <functional>

namespace opcua {

namespace {
// The tick count at Unix millisecond 0: fromUnixMs adds it and toUnixMs subtracts it.
constexpr int64_t kUnixEpochTicks = 116444736000000000LL;
}

DateTime DateTime::now() {
    return fromUnixMs(QDateTime::currentMSecsSinceEpoch());
}

// One millisecond is 10000 ticks of 100 ns, so fromUnixMs(1500) gives 15,000,000 ticks plus the
// offset.
DateTime DateTime::fromUnixMs(int64_t ms) {
    return DateTime{ms * 10000 + kUnixEpochTicks};
}

int64_t DateTime::toUnixMs() const {
    // Integer division drops sub-millisecond ticks and truncates toward zero: the offset plus
    // 19999 ticks gives 1 ms, and the offset minus 19999 gives -1 ms.
    return (ticks - kUnixEpochTicks) / 10000;
}

NodeId NodeId::opaque(uint16_t ns, std::string bytes) {
    NodeId id;
    id.namespaceIndex = ns;
    id.kind = Kind::Opaque;
    id.text = std::move(bytes);
    return id;
}

NodeId NodeId::fromGuid(uint16_t ns, const Guid& g) {
    NodeId id;
    id.namespaceIndex = ns;
    id.kind = Kind::Guid;
    id.guid = g;
    return id;
}

// Kind is compared first, so a String id and an Opaque id with the same text are different. After
// that, only the member that belongs to the kind is compared.
bool NodeId::operator==(const NodeId& o) const {
    if (namespaceIndex != o.namespaceIndex || kind != o.kind) {
        return false;
    }
    switch (kind) {
    case Kind::Numeric:
        return numeric == o.numeric;
    case Kind::Guid:
        return guid == o.guid;
    default:
        return text == o.text;
    }
}

// Mixes namespace and kind, then only the member operator== compares for that kind, which keeps
// hashing consistent with equality. Guids are hashed by data1 alone, so two Guid ids that differ
// only in later fields share a hash but still compare unequal.
size_t NodeIdHash::operator()(const NodeId& id) const {
    size_t h = std::hash<uint32_t>{}(id.namespaceIndex * 31u + static_cast<uint32_t>(id.kind));
    switch (id.kind) {
    case NodeId::Kind::Numeric:
        return h ^ (std::hash<uint32_t>{}(id.numeric) << 1);
    case NodeId::Kind::Guid:
        return h ^ (std::hash<uint32_t>{}(id.guid.data1) << 1);
    default:
        return h ^ (std::hash<std::string>{}(id.text) << 1);
    }
}

// Namespace 0 gets no prefix: NodeId(0, 85) prints as i=85 and NodeId(2, 85) as ns=2;i=85.
std::string NodeId::toString() const {
    std::string out;
    if (namespaceIndex != 0) {
        out = "ns=" + std::to_string(namespaceIndex) + ";";
    }
    switch (kind) {
    case Kind::Numeric:
        return out + "i=" + std::to_string(numeric);
    case Kind::String:
        return out + "s=" + text;
    case Kind::Guid: {
        char buf[64];
        std::snprintf(buf, sizeof buf, "g=%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                      guid.data1, guid.data2, guid.data3, guid.data4[0], guid.data4[1],
                      guid.data4[2], guid.data4[3], guid.data4[4], guid.data4[5], guid.data4[6],
                      guid.data4[7]);
        return out + buf;
    }
    case Kind::Opaque: {
        // Each byte becomes two lowercase hex digits, high nibble first, so bytes 0x0A 0xFF print
        // as b=0aff.
        std::string hex = "b=";
        static const char digits[] = "0123456789abcdef";
        for (unsigned char c : text) {
            hex += digits[c >> 4];
            hex += digits[c & 15];
        }
        return out + hex;
    }
    }
    return out;
}

// Compares every field and then the nested inner chain: two nulls are equal, one null is not, and
// two set pointers recurse by content.
bool DiagnosticInfo::operator==(const DiagnosticInfo& o) const {
    if (symbolicId != o.symbolicId || namespaceUri != o.namespaceUri || locale != o.locale ||
        localizedText != o.localizedText || hasAdditionalInfo != o.hasAdditionalInfo ||
        additionalInfo != o.additionalInfo || hasInnerStatusCode != o.hasInnerStatusCode ||
        innerStatusCode != o.innerStatusCode || bool(inner) != bool(o.inner)) {
        return false;
    }
    return !inner || *inner == *o.inner;
}

// monostate counts as 0 elements. Every other alternative is a vector, so a scalar reports 1.
size_t Variant::size() const {
    return std::visit(
        [](const auto& vec) -> size_t {
            if constexpr (std::is_same_v<std::decay_t<decltype(vec)>, std::monostate>) {
                return 0;
            } else {
                return vec.size();
            }
        },
        data);
}

bool Variant::operator==(const Variant& o) const {
    return isArray == o.isArray && dimensions == o.dimensions && data == o.data;
}

// Only status is marked present; hasValue stays false and the value is null.
DataValue DataValue::fromStatus(StatusCode code) {
    DataValue dv;
    dv.status = code;
    dv.hasStatus = true;
    return dv;
}

bool DataValue::operator==(const DataValue& o) const {
    return hasValue == o.hasValue && value == o.value && status == o.status &&
           sourceTimestamp == o.sourceTimestamp && serverTimestamp == o.serverTimestamp &&
           sourcePicoseconds == o.sourcePicoseconds && serverPicoseconds == o.serverPicoseconds;
}

} // namespace opcua
