/*
 * Checks the OPC UA binary encoder and decoder in BinaryWriter and BinaryReader three ways:
 * against fixed byte strings, by round-tripping each built-in Variant type, and by feeding
 * malformed input. Each golden entry pairs a write callback, a read-and-compare callback and the
 * expected bytes as spaced hex, so one table drives both directions. The two hex helpers convert
 * between raw bytes and that text form. The malformed-input and nesting tests rely on the reader
 * recording an error status instead of throwing. They read that status through ok() and error()
 * after the read.
 */
#include "opcua/BinaryReader.h"
#include "opcua/BinaryWriter.h"

#include <gtest/gtest.h>

#include <functional>

using namespace opcua;

namespace {

// Renders bytes as lowercase hex pairs with a single space before every pair but the first, the
// form the golden table uses; for example the bytes 0x0a and 0xff give "0a ff".
std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // Iterating as unsigned char keeps bytes above 0x7f in 0..255, so c >> 4 and c & 15 both index
    // digits within 0..15.
    for (unsigned char c : bytes) {
        if (!out.empty()) {
            out += ' ';
        }
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Inverse of hex(): skips spaces and parses each following two characters as one base-16 byte. The
// loop stops when fewer than two characters remain, so a lone trailing digit is dropped, and a
// pair that is not hex makes std::stoi throw.
std::string bytesFromHex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size();) {
        if (hex[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

// One golden vector: name labels failures, write encodes the value, readAndCheck decodes from the
// expected bytes and compares, and hex is the exact encoding in the form hex() produces.
struct Golden {
    const char* name;
    std::function<void(BinaryWriter&)> write;
    std::function<bool(BinaryReader&)> readAndCheck;
    const char* hex;
};

// Built anew on each call, so the writer and the comparison in readAndCheck use equal,
// independently made values.
DataValue uncertainDouble() {
    DataValue dv(Variant::scalar(1.0));
    dv.status = Status::Uncertain;
    dv.sourceTimestamp = DateTime::fromUnixMs(1704067200000LL); // 2024-01-01T00:00:00Z
    return dv;
}

// Four elements with dimensions 2 by 2, so the product of the dimensions matches the element
// count; the malformed-input test sends one element with the same dimensions to get a decoding
// error.
Variant int32Matrix() {
    Variant v = Variant::array(std::vector<int32_t>{1, 2, 3, 4});
    v.dimensions = {2, 2};
    return v;
}

// Every entry is checked in both directions by GoldenVectorsBothWays, so one table line fixes both
// the writer's output and what the reader must accept.
const Golden kGolden[] = {
    {"i=85", [](BinaryWriter& w) { w.writeNodeId(NodeId(0, 85)); },
     [](BinaryReader& r) { return r.readNodeId() == NodeId(0, 85); }, "00 55"},
    {"i=2258", [](BinaryWriter& w) { w.writeNodeId(NodeId(0, 2258)); },
     [](BinaryReader& r) { return r.readNodeId() == NodeId(0, 2258); }, "01 00 d2 08"},
    {"ns=2;i=70000", [](BinaryWriter& w) { w.writeNodeId(NodeId(2, 70000)); },
     [](BinaryReader& r) { return r.readNodeId() == NodeId(2, 70000); }, "02 02 00 70 11 01 00"},
    {"ns=2;s=Dev1.T", [](BinaryWriter& w) { w.writeNodeId(NodeId(2, "Dev1.T")); },
     [](BinaryReader& r) { return r.readNodeId() == NodeId(2, "Dev1.T"); },
     "03 02 00 06 00 00 00 44 65 76 31 2e 54"},
    {"Int16 -2", [](BinaryWriter& w) { w.writeVariant(Variant::scalar<int16_t>(-2)); },
     [](BinaryReader& r) { return r.readVariant() == Variant::scalar<int16_t>(-2); }, "04 fe ff"},
    {"Float[]",
     [](BinaryWriter& w) {
         w.writeVariant(Variant::array(std::vector<float>{1.5f, 2.0f}));
     },
     [](BinaryReader& r) {
         return r.readVariant() == Variant::array(std::vector<float>{1.5f, 2.0f});
     },
     "8a 02 00 00 00 00 00 c0 3f 00 00 00 40"},
    {"Int32 2x2", [](BinaryWriter& w) { w.writeVariant(int32Matrix()); },
     [](BinaryReader& r) { return r.readVariant() == int32Matrix(); },
     "c6 04 00 00 00 01 00 00 00 02 00 00 00 03 00 00 00 04 00 00 00 02 00 00 00 02 00 00 00 02 "
     "00 00 00"},
    {"String A", [](BinaryWriter& w) { w.writeVariant(Variant::string("A")); },
     [](BinaryReader& r) { return r.readVariant() == Variant::string("A"); }, "0c 01 00 00 00 41"},
    {"null Variant", [](BinaryWriter& w) { w.writeVariant(Variant()); },
     [](BinaryReader& r) { return r.readVariant().isNull(); }, "00"},
    {"DataValue", [](BinaryWriter& w) { w.writeDataValue(uncertainDouble()); },
     [](BinaryReader& r) { return r.readDataValue() == uncertainDouble(); },
     "07 0b 00 00 00 00 00 00 f0 3f 00 00 00 40 00 c0 89 76 45 3c da 01"},
    {"LocalizedText",
     [](BinaryWriter& w) {
         w.writeLocalizedText({"", "Temp"});
     },
     [](BinaryReader& r) {
         return r.readLocalizedText() == LocalizedText{"", "Temp"};
     },
     "02 04 00 00 00 54 65 6d 70"},
    {"QualifiedName",
     [](BinaryWriter& w) {
         w.writeQualifiedName({2, "Temp"});
     },
     [](BinaryReader& r) {
         return r.readQualifiedName() == QualifiedName{2, "Temp"};
     },
     "02 00 04 00 00 00 54 65 6d 70"},
    {"encoding id 446", [](BinaryWriter& w) { w.writeNodeId(NodeId(0, 446)); },
     [](BinaryReader& r) { return r.readNodeId() == NodeId(0, 446); }, "01 00 be 01"},
    {"ExpandedNodeId with uri and server",
     [](BinaryWriter& w) {
         // Namespace URI and server index are both set, so the encoding must carry both optional
         // parts after the NodeId.
         w.writeExpandedNodeId({NodeId(0, 5), "u", 3});
     },
     [](BinaryReader& r) {
         return r.readExpandedNodeId() == ExpandedNodeId{NodeId(0, 5), "u", 3};
     },
     "c0 05 01 00 00 00 75 03 00 00 00"},
    {"null ExtensionObject", [](BinaryWriter& w) { w.writeExtensionObject({}); },
     [](BinaryReader& r) { return r.readExtensionObject().isNull(); }, "00 00 00"},
    {"opaque NodeId", [](BinaryWriter& w) { w.writeNodeId(NodeId::opaque(1, "\x01\x02")); },
     [](BinaryReader& r) { return r.readNodeId() == NodeId::opaque(1, "\x01\x02"); },
     "05 01 00 02 00 00 00 01 02"},
};

} // namespace

// For each vector the writer's bytes must equal the table text, and decoding the table bytes must
// give back the value with no error recorded.
TEST(Encoding, GoldenVectorsBothWays) {
    for (const auto& g : kGolden) {
        BinaryWriter w;
        g.write(w);
        EXPECT_EQ(hex(w.data()), g.hex) << g.name;
        std::string bytes = bytesFromHex(g.hex);
        BinaryReader r(bytes);
        EXPECT_TRUE(g.readAndCheck(r)) << g.name;
        // atEnd() catches a reader that consumes fewer bytes than the encoding holds, which the
        // value comparison alone would miss.
        EXPECT_TRUE(r.ok() && r.atEnd()) << g.name;
    }
}

// Writes each value as a Variant, reads it back from the same bytes and requires equality and full
// consumption; the type number labels a failing value.
TEST(Encoding, RoundTripsEveryBuiltinType) {
    DiagnosticInfo diag;
    diag.symbolicId = 1;
    diag.locale = 2;
    diag.localizedText = 3;
    diag.additionalInfo = "x";
    diag.hasAdditionalInfo = true;
    // A nested DiagnosticInfo with only its inner status code set exercises the recursive path and
    // the presence flags, which decide which fields are encoded.
    diag.inner = std::make_shared<DiagnosticInfo>();
    diag.inner->innerStatusCode = Status::BadTimeout;
    diag.inner->hasInnerStatusCode = true;
    Guid guid{0x12345678, 0x9abc, 0xdef0, {1, 2, 3, 4, 5, 6, 7, 8}};
    // Covers scalars of each built-in type plus arrays of Variant, Boolean and String; the Variant
    // array and the DataValue nest Variants inside a Variant, and the String array is empty to
    // exercise a zero count.
    const Variant values[] = {
        Variant::scalar(true),
        Variant::scalar<int8_t>(-5),
        Variant::scalar<uint8_t>(200),
        Variant::scalar<uint16_t>(65000),
        Variant::scalar<int32_t>(-7),
        Variant::scalar<uint32_t>(7),
        Variant::scalar<int64_t>(-1LL << 40),
        Variant::scalar<uint64_t>(1ULL << 63),
        Variant::scalar(3.25f),
        Variant::scalar(DateTime{123456789}),
        Variant::scalar(guid),
        Variant::scalar(ByteString(std::string("\x00\x01", 2))),
        Variant::scalar(XmlElement{"<a/>"}),
        Variant::scalar(NodeId::fromGuid(3, guid)),
        Variant::scalar(ExpandedNodeId{NodeId(2, "x"), "urn:x", 0}),
        Variant::scalar(StatusCodeValue{Status::BadNodeIdUnknown}),
        Variant::scalar(LocalizedText{"en", "hi"}),
        Variant::scalar(ExtensionObject{NodeId(0, 864), ExtensionObject::Encoding::Binary, "ab"}),
        Variant::scalar(DataValue(Variant::scalar(1.5))),
        Variant::array(std::vector<Variant>{Variant::scalar(true), Variant::string("s")}),
        Variant::scalar(diag),
        Variant::array(std::vector<bool>{true, false, true}),
        Variant::array(std::vector<std::string>{}),
    };
    for (const auto& v : values) {
        BinaryWriter w;
        w.writeVariant(v);
        BinaryReader r(w.data());
        Variant back = r.readVariant();
        EXPECT_TRUE(r.ok() && r.atEnd()) << int(v.type());
        EXPECT_EQ(back, v) << int(v.type());
    }
}

// Each case feeds bytes that cannot decode and checks the exact status the reader records, so a
// failure must surface as a status and never as an exception.
TEST(Encoding, RejectsMalformedInputWithoutThrowing) {
    struct Case {
        const char* name;
        const char* hex;
        std::function<void(BinaryReader&)> read;
        StatusCode expected;
    };
    // The limit case is reported as BadEncodingLimitsExceeded even though its data is also short,
    // so the declared length is judged against the reader's limit, not only against the bytes
    // present.
    const Case cases[] = {
        {"truncated UInt32", "01 02 03", [](BinaryReader& r) { r.readUInt32(); },
         Status::BadDecodingError},
        {"string longer than data", "05 00 00 00 41", [](BinaryReader& r) { r.readString(); },
         Status::BadDecodingError},
        {"string over the limit", "ff ff ff 7f", [](BinaryReader& r) { r.readString(); },
         Status::BadEncodingLimitsExceeded},
        {"array count over the data", "8b 10 00 00 00 00", [](BinaryReader& r) { r.readVariant(); },
         Status::BadDecodingError},
        {"bad NodeId encoding", "07 00", [](BinaryReader& r) { r.readNodeId(); },
         Status::BadDecodingError},
        {"expanded flags in a NodeId", "80 05", [](BinaryReader& r) { r.readNodeId(); },
         Status::BadDecodingError},
        {"scalar Variant in a Variant", "18 06 01 00 00 00",
         [](BinaryReader& r) { r.readVariant(); }, Status::BadDecodingError},
        {"matrix dimensions disagree",
         "c6 01 00 00 00 01 00 00 00 02 00 00 00 02 00 00 00 02 00 "
         "00 00",
         [](BinaryReader& r) { r.readVariant(); }, Status::BadDecodingError},
        {"ExtensionObject encoding 3", "00 00 03", [](BinaryReader& r) { r.readExtensionObject(); },
         Status::BadDecodingError},
    };
    for (const auto& c : cases) {
        std::string bytes = bytesFromHex(c.hex);
        BinaryReader r(bytes);
        c.read(r);
        EXPECT_EQ(r.error(), c.expected) << c.name;
        // Reads after a failure keep returning defaults.
        EXPECT_EQ(r.readUInt32(), 0u) << c.name;
    }
}

// Forty nested Variant arrays must be refused with BadEncodingLimitsExceeded while two levels
// decode, so the reader's depth limit lies between 2 and 40.
TEST(Encoding, NestingDepthIsBounded) {
    // Variant arrays nested 40 deep: each level is "98 01 00 00 00" (Variant[] of one element).
    std::string bytes;
    for (int i = 0; i < 40; ++i) {
        bytes += bytesFromHex("98 01 00 00 00");
    }
    // The final byte is a null Variant closing the innermost array, so the input is complete and
    // only the depth can make it fail.
    bytes += bytesFromHex("00");
    BinaryReader r(bytes);
    r.readVariant();
    EXPECT_EQ(r.error(), Status::BadEncodingLimitsExceeded);

    // Two nested one-element Variant arrays whose innermost element is the Boolean true the last
    // check expects.
    std::string shallowBytes = bytesFromHex("98 01 00 00 00 98 01 00 00 00 01 01");
    BinaryReader shallow(shallowBytes);
    Variant v = shallow.readVariant();
    EXPECT_TRUE(shallow.ok());
    // ASSERT stops the test if the outer value is not a Variant array, so the dereferences below
    // never see nullptr.
    ASSERT_NE(v.array<Variant>(), nullptr);
    EXPECT_EQ(v.array<Variant>()->at(0).array<Variant>()->at(0), Variant::scalar(true));
}
