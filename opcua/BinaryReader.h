#pragma once

#include "opcua/Types.h"

#include <cstddef>
#include <string_view>

namespace opcua {

// Bounds every decoder honours; advertised to clients in ServerCapabilities.
struct DecodeLimits {
    uint32_t maxStringLength = 1 << 20;
    uint32_t maxByteStringLength = 1 << 24;
    uint32_t maxArrayLength = 100000;
    uint32_t maxDepth = 16;
};

// Decodes UA Binary from a byte range. Never throws: the first failure is remembered, every
// later read returns a default value, and ok() tells the caller whether the decode held.
class BinaryReader {
public:
    explicit BinaryReader(std::string_view data, const DecodeLimits& limits = {});
    // The reader only views its bytes; a temporary would be gone before the first read.
    explicit BinaryReader(std::string&&, const DecodeLimits& = {}) = delete;

    bool ok() const { return error_ == Status::Good; }
    StatusCode error() const { return error_; }
    void fail(StatusCode code = Status::BadDecodingError);
    size_t position() const { return pos_; }
    size_t remaining() const { return data_.size() - pos_; }
    bool atEnd() const { return pos_ == data_.size(); }
    const DecodeLimits& limits() const { return limits_; }

    bool readBoolean();
    int8_t readSByte();
    uint8_t readByte();
    int16_t readInt16();
    uint16_t readUInt16();
    int32_t readInt32();
    uint32_t readUInt32();
    int64_t readInt64();
    uint64_t readUInt64();
    float readFloat();
    double readDouble();
    std::string readString();
    DateTime readDateTime();
    Guid readGuid();
    ByteString readByteString();
    XmlElement readXmlElement();
    NodeId readNodeId();
    ExpandedNodeId readExpandedNodeId();
    StatusCode readStatusCode() { return readUInt32(); }
    QualifiedName readQualifiedName();
    LocalizedText readLocalizedText();
    ExtensionObject readExtensionObject();
    DataValue readDataValue();
    Variant readVariant();
    DiagnosticInfo readDiagnosticInfo();
    std::string_view readRaw(size_t n);

    // Array length prefix: -1 (null) and 0 give 0; the count is bounded by the limit and by the
    // bytes left (every element takes at least minElementSize bytes).
    uint32_t readArrayLength(size_t minElementSize = 1);
    template <typename T, typename F> std::vector<T> readArray(F&& readOne, size_t minSize = 1) {
        std::vector<T> out;
        uint32_t n = readArrayLength(minSize);
        out.reserve(n);
        for (uint32_t i = 0; i < n && ok(); ++i) {
            out.push_back(readOne());
        }
        return out;
    }

private:
    template <typename T> T readLittle();
    std::string readBytes(uint32_t maxLength, bool* isNull);
    NodeId readNodeIdBody(uint8_t encoding);
    bool enter();
    void leave() { --depth_; }
    template <typename T, typename F> void readElements(Variant& v, uint32_t n, F&& readOne);

    std::string_view data_;
    DecodeLimits limits_;
    size_t pos_ = 0;
    uint32_t depth_ = 0;
    StatusCode error_ = Status::Good;
};

} // namespace opcua
