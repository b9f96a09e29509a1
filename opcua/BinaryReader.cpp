/*
 * Decodes OPC UA binary values from a byte view, little-endian, with a cursor that only moves
 * forward. Errors are sticky: fail records the first status and moves the cursor to the end, so
 * every later read runs short and returns a zero or empty value, and callers can check ok() once
 * after a whole structure. Length limits cap strings, byte strings and arrays, and enter and leave
 * bound how deeply DataValue, Variant and DiagnosticInfo nest.
 */
#include "opcua/BinaryReader.h"

#include <cstring>

namespace opcua {

BinaryReader::BinaryReader(std::string_view data, const DecodeLimits& limits)
    : data_(data), limits_(limits) {}

// Keeps only the first error, so the root cause survives the failures that follow it.
void BinaryReader::fail(StatusCode code) {
    if (error_ == Status::Good) {
        error_ = code;
    }
    // Jumping to the end turns every following read into a short read, so no error checks are
    // needed between reads.
    pos_ = data_.size();
}

// Builds the value from the lowest byte up, whatever the host byte order: bytes 34 12 give 0x1234
// as uint16_t. Short input fails and yields 0.
template <typename T> T BinaryReader::readLittle() {
    if (remaining() < sizeof(T)) {
        fail();
        return T{};
    }
    T v = 0;
    for (size_t i = 0; i < sizeof(T); ++i) {
        // The cast to uint8_t first keeps a negative char from sign-extending into the higher
        // bytes.
        v |= static_cast<T>(static_cast<uint8_t>(data_[pos_ + i])) << (8 * i);
    }
    pos_ += sizeof(T);
    return v;
}

// Returns a view into the input, not a copy, valid only while the input buffer lives.
std::string_view BinaryReader::readRaw(size_t n) {
    if (remaining() < n) {
        fail();
        return {};
    }
    auto out = data_.substr(pos_, n);
    pos_ += n;
    return out;
}

bool BinaryReader::readBoolean() {
    return readByte() != 0;
}
int8_t BinaryReader::readSByte() {
    return static_cast<int8_t>(readByte());
}
uint8_t BinaryReader::readByte() {
    return readLittle<uint8_t>();
}
int16_t BinaryReader::readInt16() {
    return static_cast<int16_t>(readLittle<uint16_t>());
}
uint16_t BinaryReader::readUInt16() {
    return readLittle<uint16_t>();
}
int32_t BinaryReader::readInt32() {
    return static_cast<int32_t>(readLittle<uint32_t>());
}
uint32_t BinaryReader::readUInt32() {
    return readLittle<uint32_t>();
}
int64_t BinaryReader::readInt64() {
    return static_cast<int64_t>(readLittle<uint64_t>());
}
uint64_t BinaryReader::readUInt64() {
    return readLittle<uint64_t>();
}

float BinaryReader::readFloat() {
    uint32_t bits = readUInt32();
    float v;
    // memcpy reinterprets the IEEE bits without breaking aliasing rules.
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

double BinaryReader::readDouble() {
    uint64_t bits = readUInt64();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// Layout is an Int32 length then that many bytes: 05 00 00 00 followed by five bytes reads those
// five; a length beyond the remaining input fails in readRaw.
std::string BinaryReader::readBytes(uint32_t maxLength, bool* isNull) {
    int32_t len = readInt32();
    if (isNull) {
        *isNull = len < 0;
    }
    if (len < 0) {
        // Any negative length is taken as null, as other peers do.
        return {};
    }
    // Checked before readRaw, so an oversized length reports BadEncodingLimitsExceeded rather than
    // the generic error of fail().
    if (static_cast<uint32_t>(len) > maxLength) {
        fail(Status::BadEncodingLimitsExceeded);
        return {};
    }
    return std::string(readRaw(static_cast<size_t>(len)));
}

// Null and empty strings both come back as an empty std::string.
std::string BinaryReader::readString() {
    return readBytes(limits_.maxStringLength, nullptr);
}

DateTime BinaryReader::readDateTime() {
    return DateTime{readInt64()};
}

Guid BinaryReader::readGuid() {
    Guid g;
    g.data1 = readUInt32();
    g.data2 = readUInt16();
    g.data3 = readUInt16();
    for (auto& b : g.data4) {
        b = readByte();
    }
    return g;
}

ByteString BinaryReader::readByteString() {
    ByteString b;
    b.bytes = readBytes(limits_.maxByteStringLength, &b.isNull);
    return b;
}

XmlElement BinaryReader::readXmlElement() {
    return XmlElement{readString()};
}

NodeId BinaryReader::readNodeIdBody(uint8_t encoding) {
    NodeId id;
    // The low six bits choose the form: 0x00 has a one-byte number in namespace 0, 0x01 a one-byte
    // namespace and UInt16 number, 0x02 a UInt16 namespace and UInt32 number; 0x03 to 0x05 carry a
    // UInt16 namespace then a string, Guid or byte string. Example: 01 02 2A 00 gives namespace 2,
    // number 42.
    switch (encoding & 0x3F) {
    case 0x00:
        id.numeric = readByte();
        break;
    case 0x01:
        id.namespaceIndex = readByte();
        id.numeric = readUInt16();
        break;
    case 0x02:
        id.namespaceIndex = readUInt16();
        id.numeric = readUInt32();
        break;
    case 0x03:
        id.namespaceIndex = readUInt16();
        id.kind = NodeId::Kind::String;
        id.text = readString();
        break;
    case 0x04:
        id.namespaceIndex = readUInt16();
        id.kind = NodeId::Kind::Guid;
        id.guid = readGuid();
        break;
    case 0x05:
        id.namespaceIndex = readUInt16();
        id.kind = NodeId::Kind::Opaque;
        // Opaque bytes are kept in text, under the byte string limit.
        id.text = readBytes(limits_.maxByteStringLength, nullptr);
        break;
    default:
        fail();
        break;
    }
    return id;
}

NodeId BinaryReader::readNodeId() {
    uint8_t encoding = readByte();
    if (encoding & 0xC0) {
        // The ExpandedNodeId flags are not allowed in a plain NodeId.
        fail();
        return {};
    }
    return readNodeIdBody(encoding);
}

ExpandedNodeId BinaryReader::readExpandedNodeId() {
    ExpandedNodeId out;
    // The top two bits of this byte are the ExpandedNodeId flags; the NodeId body comes first,
    // then the URI (0x80) and the server index (0x40).
    uint8_t encoding = readByte();
    out.nodeId = readNodeIdBody(encoding);
    if (encoding & 0x80) {
        out.namespaceUri = readString();
    }
    if (encoding & 0x40) {
        out.serverIndex = readUInt32();
    }
    return out;
}

QualifiedName BinaryReader::readQualifiedName() {
    QualifiedName q;
    q.namespaceIndex = readUInt16();
    q.name = readString();
    return q;
}

LocalizedText BinaryReader::readLocalizedText() {
    LocalizedText t;
    // Bit 0x01 announces a locale and 0x02 a text; an absent field stays empty.
    uint8_t mask = readByte();
    if (mask & 0x01) {
        t.locale = readString();
    }
    if (mask & 0x02) {
        t.text = readString();
    }
    return t;
}

ExtensionObject BinaryReader::readExtensionObject() {
    ExtensionObject e;
    e.typeId = readNodeId();
    uint8_t encoding = readByte();
    // Only encodings 0 (no body), 1 and 2 are accepted; for 1 and 2 the body is kept undecoded as
    // bytes.
    if (encoding > 2) {
        fail();
        return {};
    }
    e.encoding = static_cast<ExtensionObject::Encoding>(encoding);
    if (e.encoding != ExtensionObject::Encoding::None) {
        e.body = readBytes(limits_.maxByteStringLength, nullptr);
    }
    return e;
}

// The depth is undone on failure, so only a successful enter is matched by leave, on every return
// path, as the readers here do.
bool BinaryReader::enter() {
    if (++depth_ > limits_.maxDepth) {
        fail(Status::BadEncodingLimitsExceeded);
        --depth_;
        return false;
    }
    return true;
}

DataValue BinaryReader::readDataValue() {
    DataValue dv;
    if (!enter()) {
        return dv;
    }
    // Fields are read in a fixed order that is not bit order: the source picoseconds (0x10) follow
    // the source timestamp, ahead of the server timestamp (0x08).
    uint8_t mask = readByte();
    if (mask & 0x01) {
        dv.value = readVariant();
        dv.hasValue = true;
    }
    if (mask & 0x02) {
        dv.status = readStatusCode();
        dv.hasStatus = true;
    }
    if (mask & 0x04) {
        dv.sourceTimestamp = readDateTime();
    }
    if (mask & 0x10) {
        dv.sourcePicoseconds = readUInt16();
    }
    if (mask & 0x08) {
        dv.serverTimestamp = readDateTime();
    }
    if (mask & 0x20) {
        dv.serverPicoseconds = readUInt16();
    }
    leave();
    return dv;
}

// n passed readArrayLength, which demands a byte per remaining element, so the reserve is bounded
// by the input size; the loop stops at the first failure and readVariant then discards the partial
// vector.
template <typename T, typename F>
void BinaryReader::readElements(Variant& v, uint32_t n, F&& readOne) {
    std::vector<T> vec;
    vec.reserve(n);
    for (uint32_t i = 0; i < n && ok(); ++i) {
        vec.push_back(readOne());
    }
    v.data = std::move(vec);
}

Variant BinaryReader::readVariant() {
    Variant v;
    if (!enter()) {
        return v;
    }
    uint8_t mask = readByte();
    // Low six bits are the built-in type, 0x80 marks an array and 0x40 array dimensions.
    uint8_t type = mask & 0x3F;
    if (type > 31) {
        fail();
        leave();
        return {};
    }
    if (type == 0) {
        leave();
        return v;
    }
    // Types 26 to 31 are reserved and decoded as ByteString.
    if (type > 25) {
        type = static_cast<uint8_t>(BuiltinType::ByteString);
    }
    uint32_t n = 1;
    if (mask & 0x80) {
        v.isArray = true;
        // At least one byte per element: a count of 1000 with ten bytes left fails without
        // allocating.
        n = readArrayLength(1);
    }
    switch (static_cast<BuiltinType>(type)) {
    case BuiltinType::Boolean:
        readElements<bool>(v, n, [&] { return readBoolean(); });
        break;
    case BuiltinType::SByte:
        readElements<int8_t>(v, n, [&] { return readSByte(); });
        break;
    case BuiltinType::Byte:
        readElements<uint8_t>(v, n, [&] { return readByte(); });
        break;
    case BuiltinType::Int16:
        readElements<int16_t>(v, n, [&] { return readInt16(); });
        break;
    case BuiltinType::UInt16:
        readElements<uint16_t>(v, n, [&] { return readUInt16(); });
        break;
    case BuiltinType::Int32:
        readElements<int32_t>(v, n, [&] { return readInt32(); });
        break;
    case BuiltinType::UInt32:
        readElements<uint32_t>(v, n, [&] { return readUInt32(); });
        break;
    case BuiltinType::Int64:
        readElements<int64_t>(v, n, [&] { return readInt64(); });
        break;
    case BuiltinType::UInt64:
        readElements<uint64_t>(v, n, [&] { return readUInt64(); });
        break;
    case BuiltinType::Float:
        readElements<float>(v, n, [&] { return readFloat(); });
        break;
    case BuiltinType::Double:
        readElements<double>(v, n, [&] { return readDouble(); });
        break;
    case BuiltinType::String:
        readElements<std::string>(v, n, [&] { return readString(); });
        break;
    case BuiltinType::DateTime:
        readElements<DateTime>(v, n, [&] { return readDateTime(); });
        break;
    case BuiltinType::Guid:
        readElements<Guid>(v, n, [&] { return readGuid(); });
        break;
    case BuiltinType::ByteString:
        readElements<ByteString>(v, n, [&] { return readByteString(); });
        break;
    case BuiltinType::XmlElement:
        readElements<XmlElement>(v, n, [&] { return readXmlElement(); });
        break;
    case BuiltinType::NodeId:
        readElements<NodeId>(v, n, [&] { return readNodeId(); });
        break;
    case BuiltinType::ExpandedNodeId:
        readElements<ExpandedNodeId>(v, n, [&] { return readExpandedNodeId(); });
        break;
    case BuiltinType::StatusCode:
        readElements<StatusCodeValue>(v, n, [&] { return StatusCodeValue{readStatusCode()}; });
        break;
    case BuiltinType::QualifiedName:
        readElements<QualifiedName>(v, n, [&] { return readQualifiedName(); });
        break;
    case BuiltinType::LocalizedText:
        readElements<LocalizedText>(v, n, [&] { return readLocalizedText(); });
        break;
    case BuiltinType::ExtensionObject:
        readElements<ExtensionObject>(v, n, [&] { return readExtensionObject(); });
        break;
    case BuiltinType::DataValue:
        readElements<DataValue>(v, n, [&] { return readDataValue(); });
        break;
    case BuiltinType::Variant:
        // A scalar Variant never holds a Variant; only arrays of Variant exist.
        if (!v.isArray) {
            fail();
            break;
        }
        readElements<Variant>(v, n, [&] { return readVariant(); });
        break;
    case BuiltinType::DiagnosticInfo:
        readElements<DiagnosticInfo>(v, n, [&] { return readDiagnosticInfo(); });
        break;
    case BuiltinType::Null:
        break;
    }
    if (mask & 0x40) {
        // Dimensions need the array flag; after fail the read below runs short and fails
        // harmlessly.
        if (!v.isArray) {
            fail();
        }
        v.dimensions = readArray<int32_t>([&] { return readInt32(); }, 4);
        // The product of the dimensions must equal the element count: [2, 3] fits six elements and
        // fails with five.
        int64_t product = 1;
        for (int32_t d : v.dimensions) {
            if (d < 0) {
                fail();
                break;
            }
            product *= d;
            // Stops multiplying once past the array limit, which keeps the int64 product from
            // overflowing; the element count came through readArrayLength, which caps it at that
            // limit, so the comparison below then fails.
            if (product > static_cast<int64_t>(limits_.maxArrayLength)) {
                break;
            }
        }
        if (ok() && product != static_cast<int64_t>(v.size())) {
            fail();
        }
    }
    leave();
    // Any failure, even after a partial decode, yields an empty Variant.
    if (!ok()) {
        return {};
    }
    return v;
}

DiagnosticInfo BinaryReader::readDiagnosticInfo() {
    DiagnosticInfo d;
    if (!enter()) {
        return d;
    }
    uint8_t mask = readByte();
    if (mask & 0x01) {
        d.symbolicId = readInt32();
    }
    if (mask & 0x02) {
        d.namespaceUri = readInt32();
    }
    // As in DataValue, read order differs from bit order: locale (0x08) precedes localized text
    // (0x04).
    if (mask & 0x08) {
        d.locale = readInt32();
    }
    if (mask & 0x04) {
        d.localizedText = readInt32();
    }
    if (mask & 0x10) {
        d.additionalInfo = readString();
        d.hasAdditionalInfo = true;
    }
    if (mask & 0x20) {
        d.innerStatusCode = readStatusCode();
        d.hasInnerStatusCode = true;
    }
    if (mask & 0x40) {
        // Nested DiagnosticInfos recurse, each level counted by enter against maxDepth.
        d.inner = std::make_shared<DiagnosticInfo>(readDiagnosticInfo());
    }
    leave();
    return d;
}

uint32_t BinaryReader::readArrayLength(size_t minElementSize) {
    int32_t n = readInt32();
    // Zero and any negative count, including -1 for a null array, give an empty array without
    // failing.
    if (n <= 0) {
        return 0;
    }
    if (static_cast<uint32_t>(n) > limits_.maxArrayLength) {
        fail(Status::BadEncodingLimitsExceeded);
        return 0;
    }
    // Division rather than multiplication keeps the check from overflowing.
    if (minElementSize > 0 && static_cast<size_t>(n) > remaining() / minElementSize) {
        fail();
        return 0;
    }
    return static_cast<uint32_t>(n);
}

} // namespace opcua
