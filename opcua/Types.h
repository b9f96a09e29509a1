/*
 * Defines the value types carried in messages, ending with the recursive Variant and DataValue
 * pair. Variant stores every built-in type as a vector inside one std::variant whose alternative
 * index equals the BuiltinType id. type() is therefore just that index, and a scalar is a
 * one-element vector with isArray false. Because Variant holds vectors of DataValue and of
 * Variant, its special members are declared in the struct and defaulted only after DataValue is
 * complete.
 */
#pragma once

#include "opcua/StatusCodes.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace opcua {

// Built-in type ids of OPC 10000-6 5.1.2; a Variant's type is one of these.
enum class BuiltinType : uint8_t {
    Null = 0,
    Boolean = 1,
    SByte = 2,
    Byte = 3,
    Int16 = 4,
    UInt16 = 5,
    Int32 = 6,
    UInt32 = 7,
    Int64 = 8,
    UInt64 = 9,
    Float = 10,
    Double = 11,
    String = 12,
    DateTime = 13,
    Guid = 14,
    ByteString = 15,
    XmlElement = 16,
    NodeId = 17,
    ExpandedNodeId = 18,
    StatusCode = 19,
    QualifiedName = 20,
    LocalizedText = 21,
    ExtensionObject = 22,
    DataValue = 23,
    Variant = 24,
    DiagnosticInfo = 25,
};

// 100 ns ticks since 1601-01-01 UTC; 0 is the null time.
struct DateTime {
    // The default of 0 is the null time. now, fromUnixMs and toUnixMs convert through the fixed
    // 1601-to-1970 tick offset in Types.cpp.
    int64_t ticks = 0;
    static DateTime now();
    static DateTime fromUnixMs(int64_t ms);
    int64_t toUnixMs() const;
    bool operator==(const DateTime&) const = default;
};

struct Guid {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    // The defaulted == compares all four parts, while NodeIdHash hashes only data1.
    std::array<uint8_t, 8> data4{};
    bool operator==(const Guid&) const = default;
};

// Raw bytes; null (length -1 on the wire) is distinct from empty.
struct ByteString {
    std::string bytes;
    // A default-built ByteString is null; only the explicit constructor marks it non-null. The
    // defaulted == also compares isNull, so ByteString() and ByteString("") are unequal.
    bool isNull = true;
    ByteString() = default;
    explicit ByteString(std::string b) : bytes(std::move(b)), isNull(false) {}
    bool operator==(const ByteString&) const = default;
};

struct XmlElement {
    std::string xml;
    bool operator==(const XmlElement&) const = default;
};

struct StatusCodeValue {
    StatusCode code = Status::Good;
    bool operator==(const StatusCodeValue&) const = default;
};

struct NodeId {
    enum class Kind : uint8_t { Numeric, String, Guid, Opaque };
    uint16_t namespaceIndex = 0;
    Kind kind = Kind::Numeric;
    // Meaningful only when kind is Numeric.
    uint32_t numeric = 0;
    std::string text; // String identifier, or the bytes of an Opaque one
    Guid guid;

    NodeId() = default;
    // Leaves kind at Numeric; with namespace 0 and id 0 this gives the null id.
    NodeId(uint16_t ns, uint32_t id) : namespaceIndex(ns), numeric(id) {}
    NodeId(uint16_t ns, std::string s)
        : namespaceIndex(ns), kind(Kind::String), text(std::move(s)) {}
    static NodeId opaque(uint16_t ns, std::string bytes);
    static NodeId fromGuid(uint16_t ns, const Guid& g);

    // Only namespace 0, kind Numeric, id 0 counts as null, which is exactly a default-built
    // NodeId.
    bool isNull() const { return namespaceIndex == 0 && kind == Kind::Numeric && numeric == 0; }
    std::string toString() const;
    bool operator==(const NodeId& o) const;
};

struct NodeIdHash {
    size_t operator()(const NodeId& id) const;
};

struct ExpandedNodeId {
    NodeId nodeId;
    std::string namespaceUri; // empty: not present
    uint32_t serverIndex = 0;
    bool operator==(const ExpandedNodeId&) const = default;
};

struct QualifiedName {
    uint16_t namespaceIndex = 0;
    std::string name;
    bool operator==(const QualifiedName&) const = default;
};

struct LocalizedText {
    std::string locale; // empty: not present
    std::string text;   // empty: not present
    bool operator==(const LocalizedText&) const = default;
};

// The body stays encoded; services that need one decode it with the matching structure decoder.
struct ExtensionObject {
    enum class Encoding : uint8_t { None = 0, Binary = 1, Xml = 2 };
    NodeId typeId;
    Encoding encoding = Encoding::None;
    std::string body;
    // Null when there is no type id and no body encoding; a body string alone does not make it
    // non-null.
    bool isNull() const { return typeId.isNull() && encoding == Encoding::None; }
    bool operator==(const ExtensionObject&) const = default;
};

struct DiagnosticInfo {
    int32_t symbolicId = -1;
    int32_t namespaceUri = -1;
    int32_t locale = -1;
    int32_t localizedText = -1;
    std::string additionalInfo;
    bool hasAdditionalInfo = false;
    StatusCode innerStatusCode = 0;
    bool hasInnerStatusCode = false;
    // Shared, so copies of a DiagnosticInfo point at the same nested info; operator== still
    // compares it by content.
    std::shared_ptr<DiagnosticInfo> inner;
    bool operator==(const DiagnosticInfo& o) const;
};

struct DataValue;
struct Variant;

// A Variant holds one element (scalar) or an array of elements of one built-in type. The
// alternative index equals the built-in type id, so the type never disagrees with the data.
struct Variant {
    using Storage =
        std::variant<std::monostate, std::vector<bool>, std::vector<int8_t>, std::vector<uint8_t>,
                     std::vector<int16_t>, std::vector<uint16_t>, std::vector<int32_t>,
                     std::vector<uint32_t>, std::vector<int64_t>, std::vector<uint64_t>,
                     std::vector<float>, std::vector<double>, std::vector<std::string>,
                     std::vector<DateTime>, std::vector<Guid>, std::vector<ByteString>,
                     std::vector<XmlElement>, std::vector<NodeId>, std::vector<ExpandedNodeId>,
                     std::vector<StatusCodeValue>, std::vector<QualifiedName>,
                     std::vector<LocalizedText>, std::vector<ExtensionObject>,
                     std::vector<DataValue>, std::vector<Variant>, std::vector<DiagnosticInfo>>;
    // Scalars are one-element vectors too; monostate is the only alternative that has no elements.
    Storage data;
    bool isArray = false;
    std::vector<int32_t> dimensions; // only for matrices (two or more dimensions)

    // Defined below DataValue: the storage needs every element type complete.
    Variant();
    Variant(const Variant&);
    Variant(Variant&&) noexcept;
    Variant& operator=(const Variant&);
    Variant& operator=(Variant&&) noexcept;
    ~Variant();

    // Stores a one-element vector with isArray false, which is the shape scalar<T>() accepts.
    template <typename T> static Variant scalar(T value) {
        Variant v;
        v.data = std::vector<T>{std::move(value)};
        return v;
    }
    // Sets isArray even for a single element, so array<int32_t>({5}) cannot be read through
    // scalar<int32_t>().
    template <typename T> static Variant array(std::vector<T> values) {
        Variant v;
        v.data = std::move(values);
        v.isArray = true;
        return v;
    }
    static Variant string(std::string s);

    // A plain cast of the index, valid because the alternatives line up with BuiltinType.
    BuiltinType type() const { return static_cast<BuiltinType>(data.index()); }
    bool isNull() const { return data.index() == 0; }
    size_t size() const; // number of elements
    // Returns null unless T's vector is held, isArray is false and there is exactly one element.
    template <typename T> const T* scalar() const {
        auto* vec = std::get_if<std::vector<T>>(&data);
        return (vec && !isArray && vec->size() == 1) ? &vec->front() : nullptr;
    }
    // Returns the vector whether or not isArray is set, so it also reaches a scalar's single
    // element.
    template <typename T> const std::vector<T>* array() const {
        return std::get_if<std::vector<T>>(&data);
    }
    bool operator==(const Variant& o) const;
};

struct DataValue {
    Variant value;
    bool hasValue = false;
    StatusCode status = Status::Good;
    bool hasStatus = false;
    DateTime sourceTimestamp;
    uint16_t sourcePicoseconds = 0;
    DateTime serverTimestamp;
    uint16_t serverPicoseconds = 0;

    DataValue() = default;
    // Sets hasValue; status and timestamps keep their defaults.
    explicit DataValue(Variant v) : value(std::move(v)), hasValue(true) {}
    static DataValue fromStatus(StatusCode code);
    bool operator==(const DataValue& o) const;
};

inline Variant::Variant() = default;
inline Variant::Variant(const Variant&) = default;
inline Variant::Variant(Variant&&) noexcept = default;
inline Variant& Variant::operator=(const Variant&) = default;
inline Variant& Variant::operator=(Variant&&) noexcept = default;
inline Variant::~Variant() = default;
// Stores a String scalar, so type() gives BuiltinType::String.
inline Variant Variant::string(std::string s) {
    return scalar<std::string>(std::move(s));
}

} // namespace opcua
