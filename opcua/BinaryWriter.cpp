/*
 * Serializes built-in types into the writer's byte buffer in UA Binary form, building composite
 * values from the little-endian integer writers in the header. LocalizedText, DataValue, Variant
 * and DiagnosticInfo start with a mask byte whose bits are set from the value, and only the
 * flagged fields follow, in a fixed order. writeVariant hands each stored element to
 * ElementWriter, an overload set that sends each element type back to its matching write method.
 * writeDiagnosticInfo recurses through nested inner records. Output is only ever appended;
 * patchUInt32 alone changes bytes already written.
 */
#include "opcua/BinaryWriter.h"

#include <cstring>

namespace opcua {

// The float's bit pattern is copied out unchanged, so NaN payloads and negative zero survive, and
// is then written as a little-endian UInt32.
void BinaryWriter::writeFloat(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    writeUInt32(bits);
}

void BinaryWriter::writeDouble(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    writeUInt64(bits);
}

// Writes an Int32 byte count, then the bytes with no terminator. An empty view writes length 0,
// never the null length -1 that writeNullString gives.
void BinaryWriter::writeString(std::string_view s) {
    writeInt32(static_cast<int32_t>(s.size()));
    out_.append(s);
}

// Data1 to Data3 go out little-endian like any integer, while the data4 bytes are copied in their
// stored order.
void BinaryWriter::writeGuid(const Guid& g) {
    writeUInt32(g.data1);
    writeUInt16(g.data2);
    writeUInt16(g.data3);
    for (uint8_t b : g.data4) {
        writeByte(b);
    }
}

// A null ByteString encodes length -1 and a non-null empty one encodes length 0, so a reader can
// tell the two apart.
void BinaryWriter::writeByteString(const ByteString& b) {
    if (b.isNull) {
        writeInt32(-1);
    } else {
        writeString(b.bytes);
    }
}

// Picks the shortest form the id fits. Namespace 0 with a value up to 255 takes two bytes (0x00,
// value). A namespace up to 255 with a value up to 65535 takes four (0x01, namespace byte,
// UInt16). Anything else takes seven (0x02, UInt16, UInt32). For example, ns 2 with id 1000 writes
// 01 02 E8 03. The flags go into the high bits of the encoding byte for ExpandedNodeId.
void BinaryWriter::writeNodeIdWithFlags(const NodeId& id, uint8_t flags) {
    switch (id.kind) {
    case NodeId::Kind::Numeric:
        if (id.namespaceIndex == 0 && id.numeric <= 0xFF) {
            writeByte(0x00 | flags);
            writeByte(static_cast<uint8_t>(id.numeric));
        } else if (id.namespaceIndex <= 0xFF && id.numeric <= 0xFFFF) {
            writeByte(0x01 | flags);
            writeByte(static_cast<uint8_t>(id.namespaceIndex));
            writeUInt16(static_cast<uint16_t>(id.numeric));
        } else {
            writeByte(0x02 | flags);
            writeUInt16(id.namespaceIndex);
            writeUInt32(id.numeric);
        }
        break;
    case NodeId::Kind::String:
        writeByte(0x03 | flags);
        writeUInt16(id.namespaceIndex);
        writeString(id.text);
        break;
    case NodeId::Kind::Guid:
        writeByte(0x04 | flags);
        writeUInt16(id.namespaceIndex);
        writeGuid(id.guid);
        break;
    case NodeId::Kind::Opaque:
        writeByte(0x05 | flags);
        writeUInt16(id.namespaceIndex);
        writeString(id.text);
        break;
    }
}

// Bit 0x80 announces a namespace URI and 0x40 a server index. Both ride in the NodeId's encoding
// byte, and their fields follow the NodeId body, URI first. An empty URI or a server index of 0 is
// not written at all.
void BinaryWriter::writeExpandedNodeId(const ExpandedNodeId& id) {
    uint8_t flags = 0;
    if (!id.namespaceUri.empty()) {
        flags |= 0x80;
    }
    if (id.serverIndex != 0) {
        flags |= 0x40;
    }
    writeNodeIdWithFlags(id.nodeId, flags);
    if (flags & 0x80) {
        writeString(id.namespaceUri);
    }
    if (flags & 0x40) {
        writeUInt32(id.serverIndex);
    }
}

void BinaryWriter::writeQualifiedName(const QualifiedName& q) {
    writeUInt16(q.namespaceIndex);
    writeString(q.name);
}

void BinaryWriter::writeLocalizedText(const LocalizedText& t) {
    // Mask 0x01 marks a locale and 0x02 a text. An empty string is left out rather than written
    // with length 0, so empty and absent encode the same way.
    uint8_t mask = (t.locale.empty() ? 0 : 0x01) | (t.text.empty() ? 0 : 0x02);
    writeByte(mask);
    if (mask & 0x01) {
        writeString(t.locale);
    }
    if (mask & 0x02) {
        writeString(t.text);
    }
}

// The encoding byte is the enum's value. With Encoding::None only the type id and that byte are
// written; otherwise the body follows as a length-prefixed string.
void BinaryWriter::writeExtensionObject(const ExtensionObject& e) {
    writeNodeId(e.typeId);
    writeByte(static_cast<uint8_t>(e.encoding));
    if (e.encoding != ExtensionObject::Encoding::None) {
        writeString(e.body);
    }
}

// Status is sent whenever it is not Good, even if hasStatus is false. A timestamp or picosecond
// field is sent only when non-zero, so a zero tick count reads back as absent.
void BinaryWriter::writeDataValue(const DataValue& dv) {
    uint8_t mask = 0;
    if (dv.hasValue) {
        mask |= 0x01;
    }
    if (dv.hasStatus || dv.status != Status::Good) {
        mask |= 0x02;
    }
    if (dv.sourceTimestamp.ticks != 0) {
        mask |= 0x04;
    }
    if (dv.serverTimestamp.ticks != 0) {
        mask |= 0x08;
    }
    if (dv.sourcePicoseconds != 0) {
        mask |= 0x10;
    }
    if (dv.serverPicoseconds != 0) {
        mask |= 0x20;
    }
    writeByte(mask);
    if (mask & 0x01) {
        writeVariant(dv.value);
    }
    if (mask & 0x02) {
        writeStatusCode(dv.status);
    }
    if (mask & 0x04) {
        writeDateTime(dv.sourceTimestamp);
    }
    // Fields follow in the order value, status, source timestamp, source picoseconds, server
    // timestamp, server picoseconds. This is not the order of the mask bits: each picosecond field
    // comes right after its timestamp.
    if (mask & 0x10) {
        writeUInt16(dv.sourcePicoseconds);
    }
    if (mask & 0x08) {
        writeDateTime(dv.serverTimestamp);
    }
    if (mask & 0x20) {
        writeUInt16(dv.serverPicoseconds);
    }
}

namespace {

// Overload set for std::visit over the Variant's element vectors. Each element type goes to its
// write method, StatusCodeValue is unwrapped to its code, and Variant and DataValue elements
// recurse.
struct ElementWriter {
    BinaryWriter& w;
    void operator()(bool v) const { w.writeBoolean(v); }
    void operator()(int8_t v) const { w.writeSByte(v); }
    void operator()(uint8_t v) const { w.writeByte(v); }
    void operator()(int16_t v) const { w.writeInt16(v); }
    void operator()(uint16_t v) const { w.writeUInt16(v); }
    void operator()(int32_t v) const { w.writeInt32(v); }
    void operator()(uint32_t v) const { w.writeUInt32(v); }
    void operator()(int64_t v) const { w.writeInt64(v); }
    void operator()(uint64_t v) const { w.writeUInt64(v); }
    void operator()(float v) const { w.writeFloat(v); }
    void operator()(double v) const { w.writeDouble(v); }
    void operator()(const std::string& v) const { w.writeString(v); }
    void operator()(DateTime v) const { w.writeDateTime(v); }
    void operator()(const Guid& v) const { w.writeGuid(v); }
    void operator()(const ByteString& v) const { w.writeByteString(v); }
    void operator()(const XmlElement& v) const { w.writeXmlElement(v); }
    void operator()(const NodeId& v) const { w.writeNodeId(v); }
    void operator()(const ExpandedNodeId& v) const { w.writeExpandedNodeId(v); }
    void operator()(StatusCodeValue v) const { w.writeStatusCode(v.code); }
    void operator()(const QualifiedName& v) const { w.writeQualifiedName(v); }
    void operator()(const LocalizedText& v) const { w.writeLocalizedText(v); }
    void operator()(const ExtensionObject& v) const { w.writeExtensionObject(v); }
    void operator()(const DataValue& v) const { w.writeDataValue(v); }
    void operator()(const Variant& v) const { w.writeVariant(v); }
    void operator()(const DiagnosticInfo& v) const { w.writeDiagnosticInfo(v); }
};

} // namespace

void BinaryWriter::writeVariant(const Variant& v) {
    if (v.isNull()) {
        writeByte(0);
        return;
    }
    // The mask's low bits carry the type id from v.type(). 0x80 marks an array and 0x40 marks
    // dimensions, which are set only for two or more dimensions, so a one-dimensional array
    // carries none.
    uint8_t mask = static_cast<uint8_t>(v.type());
    bool matrix = v.isArray && v.dimensions.size() >= 2;
    if (v.isArray) {
        mask |= 0x80;
    }
    if (matrix) {
        mask |= 0x40;
    }
    writeByte(mask);
    std::visit(
        [&](const auto& vec) {
            if constexpr (!std::is_same_v<std::decay_t<decltype(vec)>, std::monostate>) {
                // For a scalar only the first stored element is written, with no count; for an
                // array an Int32 count comes before the elements.
                if (v.isArray) {
                    writeInt32(static_cast<int32_t>(vec.size()));
                }
                ElementWriter ew{*this};
                for (const auto& element : vec) {
                    ew(element);
                    if (!v.isArray) {
                        break;
                    }
                }
            }
        },
        v.data);
    // Dimensions follow all the elements as an Int32 array. For example, a 2x3 matrix writes six
    // elements, then the count 2 and the values 2 and 3.
    if (matrix) {
        writeArray(v.dimensions, [&](int32_t d) { writeInt32(d); });
    }
}

// A negative index means absent, so each of the four Int32 indexes is written only when it is 0 or
// more.
void BinaryWriter::writeDiagnosticInfo(const DiagnosticInfo& d) {
    uint8_t mask = 0;
    if (d.symbolicId >= 0) {
        mask |= 0x01;
    }
    if (d.namespaceUri >= 0) {
        mask |= 0x02;
    }
    if (d.localizedText >= 0) {
        mask |= 0x04;
    }
    if (d.locale >= 0) {
        mask |= 0x08;
    }
    if (d.hasAdditionalInfo) {
        mask |= 0x10;
    }
    if (d.hasInnerStatusCode) {
        mask |= 0x20;
    }
    if (d.inner) {
        mask |= 0x40;
    }
    writeByte(mask);
    if (mask & 0x01) {
        writeInt32(d.symbolicId);
    }
    if (mask & 0x02) {
        writeInt32(d.namespaceUri);
    }
    // Locale (0x08) is written before localized text (0x04), which is not the order of the mask
    // bits.
    if (mask & 0x08) {
        writeInt32(d.locale);
    }
    if (mask & 0x04) {
        writeInt32(d.localizedText);
    }
    if (mask & 0x10) {
        writeString(d.additionalInfo);
    }
    if (mask & 0x20) {
        writeStatusCode(d.innerStatusCode);
    }
    // Inner diagnostics recurse, with one mask byte per nesting level.
    if (mask & 0x40) {
        writeDiagnosticInfo(*d.inner);
    }
}

// Writes v little-endian over bytes already in the buffer. The buffer never grows, and any of the
// four bytes that would land past its end is dropped.
void BinaryWriter::patchUInt32(size_t pos, uint32_t v) {
    for (size_t i = 0; i < 4 && pos + i < out_.size(); ++i) {
        out_[pos + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    }
}

} // namespace opcua
