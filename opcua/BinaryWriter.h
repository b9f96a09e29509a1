/*
 * Accumulates UA Binary output in one std::string that callers fill through typed write methods,
 * then read with data() or move out with take(). Every integer goes through writeLittle, so the
 * byte order is little-endian on any host, and the composite writers in the .cpp build on these
 * methods.
 */
#pragma once

#include "opcua/Types.h"

#include <string>
#include <string_view>

namespace opcua {

// Encodes UA Binary into a growing byte string.
class BinaryWriter {
public:
    BinaryWriter() = default;

    const std::string& data() const { return out_; }
    std::string take() { return std::move(out_); }
    size_t size() const { return out_.size(); }
    void reserve(size_t bytes) { out_.reserve(bytes); }

    void writeBoolean(bool v) { writeByte(v ? 1 : 0); }
    void writeSByte(int8_t v) { writeByte(static_cast<uint8_t>(v)); }
    void writeByte(uint8_t v) { out_.push_back(static_cast<char>(v)); }
    void writeInt16(int16_t v) { writeLittle(static_cast<uint16_t>(v)); }
    void writeUInt16(uint16_t v) { writeLittle(v); }
    void writeInt32(int32_t v) { writeLittle(static_cast<uint32_t>(v)); }
    void writeUInt32(uint32_t v) { writeLittle(v); }
    void writeInt64(int64_t v) { writeLittle(static_cast<uint64_t>(v)); }
    void writeUInt64(uint64_t v) { writeLittle(v); }
    void writeFloat(float v);
    void writeDouble(double v);
    void writeString(std::string_view s);
    // Length -1 is the null string, distinct from writeString of an empty view, which writes 0.
    void writeNullString() { writeInt32(-1); }
    void writeDateTime(DateTime v) { writeInt64(v.ticks); }
    void writeGuid(const Guid& g);
    void writeByteString(const ByteString& b);
    void writeXmlElement(const XmlElement& x) { writeString(x.xml); }
    // Flags are 0 because a plain NodeId carries no namespace URI or server index bits.
    void writeNodeId(const NodeId& id) { writeNodeIdWithFlags(id, 0); }
    void writeExpandedNodeId(const ExpandedNodeId& id);
    void writeStatusCode(StatusCode c) { writeUInt32(c); }
    void writeQualifiedName(const QualifiedName& q);
    void writeLocalizedText(const LocalizedText& t);
    void writeExtensionObject(const ExtensionObject& e);
    void writeDataValue(const DataValue& dv);
    void writeVariant(const Variant& v);
    void writeDiagnosticInfo(const DiagnosticInfo& d);
    void writeRaw(std::string_view bytes) { out_.append(bytes); }

    // Writes an Int32 count, then each item through writeOne. An empty vector gives count 0, never
    // the null length -1.
    template <typename T, typename F> void writeArray(const std::vector<T>& items, F&& writeOne) {
        writeInt32(static_cast<int32_t>(items.size()));
        for (const auto& item : items) {
            writeOne(item);
        }
    }
    // Overwrite four bytes at pos (for lengths known only after the body is written).
    void patchUInt32(size_t pos, uint32_t v);

private:
    // One append per number: pushing byte by byte costs a capacity check each.
    template <typename T> void writeLittle(T v) {
        // Shifting rather than copying memory yields little-endian bytes on any host; for example,
        // 0x01020304 becomes 04 03 02 01.
        char bytes[sizeof(T)];
        for (size_t i = 0; i < sizeof(T); ++i) {
            bytes[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
        }
        out_.append(bytes, sizeof(T));
    }
    void writeNodeIdWithFlags(const NodeId& id, uint8_t flags);

    std::string out_;
};

} // namespace opcua
