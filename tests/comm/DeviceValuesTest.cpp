// Value texts of read answers and the bytes of array writes.
#include "server/comm/DeviceValues.h"

#include "server/core/DataTypes.h"
#include "toolbox/Base64.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace comm;
using opckvrn::TypeCode::ArrayFloat;
using opckvrn::TypeCode::ArrayInt;
using opckvrn::TypeCode::ArrayLong;
using toolbox::Variant;
using toolbox::VarType;

// Every case uses the German locale, yet integer types stop at the first character that is not a
// digit: "2,5" as I4 gives 2, and "-3.25xyz" as R4 gives -3.25, the trailing text being ignored.
TEST(DeviceValues, ReadConversions) {
    const QLocale german(QLocale::German, QLocale::Germany);
    // Two refusals are told apart. Overflow is for a number beyond the 32-bit integer range, as
    // 3000000000 for both I4 and ISAfloat. OutOfRange is for a number that parses but that the
    // item's type cannot hold, as 40000 for I2, 256 or -1 for Byte, and 1e39 or even 1e400 for R4.
    struct Case {
        const char* text;
        std::int32_t type;
        ConversionStatus status;
        // A default Variant wherever the status is not Ok, since the value is compared only for
        // Ok.
        Variant value;
    } cases[] = {
        {"1", opckvrn::TypeCode::Bool, ConversionStatus::Ok, Variant(true)},
        {"0", opckvrn::TypeCode::Bool, ConversionStatus::Ok, Variant(false)},
        {"12.5", opckvrn::TypeCode::R4, ConversionStatus::Ok, Variant(12.5)},
        {"-3.25xyz", opckvrn::TypeCode::R4, ConversionStatus::Ok, Variant(-3.25)},
        {"1069547520", opckvrn::TypeCode::ISAfloat, ConversionStatus::Ok, Variant(1.5f)},
        {"-50", opckvrn::TypeCode::I2, ConversionStatus::Ok, Variant(std::int32_t{-50})},
        {"199999", opckvrn::TypeCode::I4, ConversionStatus::Ok, Variant(std::int32_t{199999})},
        {"2,5", opckvrn::TypeCode::I4, ConversionStatus::Ok, Variant(std::int32_t{2})},
        {"3000000000", opckvrn::TypeCode::I4, ConversionStatus::Overflow, Variant()},
        {"3000000000", opckvrn::TypeCode::ISAfloat, ConversionStatus::Overflow, Variant()},
        {"abc", opckvrn::TypeCode::String, ConversionStatus::Failed, Variant()},
        {"1", ArrayInt, ConversionStatus::Failed, Variant()},
        // What the tag's item cannot hold (its type is that of its initial value).
        {"32767", opckvrn::TypeCode::I2, ConversionStatus::Ok, Variant(std::int32_t{32767})},
        {"40000", opckvrn::TypeCode::I2, ConversionStatus::OutOfRange, Variant()},
        {"-32769", opckvrn::TypeCode::I2, ConversionStatus::OutOfRange, Variant()},
        {"256", opckvrn::TypeCode::Byte, ConversionStatus::OutOfRange, Variant()},
        {"-1", opckvrn::TypeCode::Byte, ConversionStatus::OutOfRange, Variant()},
        {"1e39", opckvrn::TypeCode::R4, ConversionStatus::OutOfRange, Variant()},
        {"-1e39", opckvrn::TypeCode::R4, ConversionStatus::OutOfRange, Variant()},
        {"2147483647", opckvrn::TypeCode::I4, ConversionStatus::Ok,
         Variant(std::int32_t{2147483647})},
        // A float holds infinities; a text led by no number is no value, never 0.
        {"inf", opckvrn::TypeCode::R4, ConversionStatus::Ok,
         Variant(std::numeric_limits<double>::infinity())},
        {" -Infinity", opckvrn::TypeCode::R4, ConversionStatus::Ok,
         Variant(-std::numeric_limits<double>::infinity())},
        {".5", opckvrn::TypeCode::R4, ConversionStatus::Ok, Variant(0.5)},
        {"&H10", opckvrn::TypeCode::R4, ConversionStatus::Ok, Variant(16.0)},
        {"abc", opckvrn::TypeCode::R4, ConversionStatus::Failed, Variant()},
        {"", opckvrn::TypeCode::R4, ConversionStatus::Failed, Variant()},
        {"-", opckvrn::TypeCode::R4, ConversionStatus::Failed, Variant()},
        {"infinite", opckvrn::TypeCode::R4, ConversionStatus::Failed, Variant()},
        {"1e400", opckvrn::TypeCode::R4, ConversionStatus::OutOfRange, Variant()},
    };
    for (const Case& c : cases) {
        // The text overload takes only the type code, while its byte twin in the next test also
        // needs the item's variant code.
        const ConvertedValue got = convertReadValue(QString::fromLatin1(c.text), c.type, german);
        EXPECT_EQ(got.status, c.status) << c.text << " " << c.type;
        if (c.status == ConversionStatus::Ok) {
            EXPECT_TRUE(got.value == c.value) << c.text << " " << c.type;
        }
    }
}

// The answer's bytes, with the type of the tag's item, read as their text always did.
TEST(DeviceValues, BytesReadAsTheirText) {
    // The texts probe signs, 18 against 19 digits with leading zeros, a 20-digit number,
    // surrounding blanks, hexadecimal &H forms, words and infinities. The "\xA0" "12" pair is
    // split because a single hex escape would otherwise swallow the digits 1 and 2.
    const char* texts[] = {"0",
                           "1",
                           "-0",
                           "+7",
                           "-50",
                           "32767",
                           "32768",
                           "-32769",
                           "255",
                           "256",
                           "2147483647",
                           "-2147483648",
                           "2147483648",
                           "3000000000",
                           "1069547520",
                           "-1082130432",
                           "000000000000000012",
                           "0000000000000000012",
                           "99999999999999999999",
                           " 12",
                           "12 ",
                           "\xA0"
                           "12",
                           "1.234",
                           "2,5",
                           "1e3",
                           "&H10",
                           "&HFFFFFFFF",
                           "True",
                           "abc",
                           "",
                           "-",
                           "+",
                           "12.5",
                           "NaN",
                           "-inf",
                           "1e39",
                           "12345678901234567890123456789012345678901234567890123456789"
                           "0123456789"};
    const std::int32_t types[] = {opckvrn::TypeCode::Bool,     opckvrn::TypeCode::I2,
                                  opckvrn::TypeCode::I4,       opckvrn::TypeCode::R4,
                                  opckvrn::TypeCode::ISAfloat, opckvrn::TypeCode::Byte,
                                  opckvrn::TypeCode::String,   ArrayInt};
    // Both locales, every text against every type: the byte overload must agree with the text
    // overload on status and value alike. It is given the variant code of the item that the type's
    // initial value makes with one element.
    for (const QLocale& locale : {QLocale::c(), QLocale(QLocale::German, QLocale::Germany)}) {
        for (const char* text : texts) {
            for (const std::int32_t type : types) {
                const ConvertedValue want =
                    convertReadValue(QString::fromLatin1(text), type, locale);
                const ConvertedValue got = convertReadValue(
                    QByteArrayView(text), type, opckvrn::initialValue(type, 1).vtCode(), locale);
                EXPECT_EQ(got.status, want.status) << text << " " << type;
                EXPECT_TRUE(got.value == want.value) << text << " " << type;
            }
        }
    }
}

// NaN cannot sit in the case table because NaN never compares equal, even to itself, so each
// result is checked with std::isnan; "-nan" is accepted as well.
TEST(DeviceValues, NaNIsTheFloatNaN) {
    for (const char* text : {"NaN", "nan", "-nan"}) {
        const ConvertedValue got =
            convertReadValue(QString::fromLatin1(text), opckvrn::TypeCode::R4, QLocale::c());
        ASSERT_EQ(got.status, ConversionStatus::Ok) << text;
        const std::optional<double> number = got.value.toDouble(QLocale::c());
        ASSERT_TRUE(number) << text;
        EXPECT_TRUE(std::isnan(*number)) << text;
    }
}

TEST(DeviceValues, ArrayWriteEncodings) {
    // arrayOf's result is dereferenced at once, as each list here holds elements of its declared
    // type.
    const auto array = [](VarType type, std::vector<Variant> values) {
        return *Variant::arrayOf(type, std::move(values));
    };
    // Bytes come out low byte first within each 16-bit word. 1 and -1 as I2 give 01 00 FF FF, and
    // 1.0f gives 00 00 80 3F. The I4 65538, which is 0x00010002, gives 01 00 02 00, the upper
    // 16-bit half first.
    struct Case {
        Variant value;
        std::int32_t type;
        QByteArray bytes; // empty: refused
    } cases[] = {
        {array(VarType::I2, {Variant(std::int16_t{1}), Variant(std::int16_t{-1})}), ArrayInt,
         QByteArray::fromHex("0100FFFF")},
        {array(VarType::I4, {Variant(std::int32_t{65538}), Variant(std::int32_t{0})}), ArrayLong,
         QByteArray::fromHex("0100020000000000")},
        {array(VarType::R4, {Variant(1.0f), Variant(0.0f)}), ArrayFloat,
         QByteArray::fromHex("0000803F00000000")},
        {array(VarType::I4, {Variant(std::int32_t{70000})}), ArrayInt, {}},
        {Variant(std::int16_t{3}), ArrayInt, {}},
        {array(VarType::I2, {Variant(std::int16_t{1})}), opckvrn::TypeCode::I4, {}},
    };
    // Three cases are refused: 70000 cannot fit the 16-bit elements of ArrayInt, a scalar is not
    // an array, and an array paired with the scalar type I4 is refused too.
    for (const Case& c : cases) {
        const std::optional<QByteArray> got = encodeArrayWrite(c.value, c.type);
        if (c.bytes.isEmpty()) {
            EXPECT_FALSE(got) << c.type;
        } else {
            ASSERT_TRUE(got) << c.type;
            EXPECT_EQ(got->toHex(), c.bytes.toHex());
        }
    }
    // The I2 bytes of the first case are checked against the output of the toolbox Base64 encoder.
    EXPECT_EQ(toolbox::base64Encode(QByteArray::fromHex("0100FFFF")), "AQD//w==");
}
