/*
 * Tests toolbox::Variant, a value tagged with a VarType code. It holds integers of several widths,
 * floats, a currency scaled by 10000, a date as a day count, text, an error code, a boolean, or a
 * typed array. Free helpers for half-even rounding, leading-number reading, OLE date conversion
 * and float bit reinterpretation are tested too. Conversions take a QLocale for reading and
 * writing text and return std::optional, which is empty on overflow or mismatch; conversionError
 * tells the two apart. Italian, with a comma decimal and full-stop grouping, is set against the C
 * locale, where the comma groups digits.
 */
#include "toolbox/Variant.h"

#include <QDate>
#include <QTime>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <type_traits>

using toolbox::Variant;
using toolbox::VarType;

namespace {

const QLocale kItalian(QLocale::Italian, QLocale::Italy);
const QLocale kC = QLocale::c();
// NaN and infinity probe the range checks; Variant equality treats two NaNs as equal, as the
// Equality test shows.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

std::string show(const QLocale& locale) {
    return locale.name().toStdString();
}

// The overloads must not turn literals into surprising types.
static_assert(!std::is_constructible_v<Variant, long>);
static_assert(!std::is_constructible_v<Variant, int*>);
// A char or a pointer would otherwise reach a numeric, bool or text overload through a standard
// conversion.
static_assert(!std::is_constructible_v<Variant, char>);
static_assert(!std::is_constructible_v<Variant, std::nullptr_t>);

TEST(VariantTest, ConstructorsKeepTheirTypeCode) {
    const struct {
        Variant value;
        VarType type;
    } cases[] = {
        {Variant(), VarType::Empty},
        {Variant::null(), VarType::Null},
        {Variant(std::int16_t{1}), VarType::I2},
        {Variant(1), VarType::I4},
        {Variant(1.0f), VarType::R4},
        {Variant(1.0), VarType::R8},
        {Variant::currency(1), VarType::Currency},
        {Variant::date(1.0), VarType::Date},
        {Variant("text"), VarType::String},
        {Variant(QStringLiteral("text")), VarType::String},
        {Variant::error(7), VarType::Error},
        {Variant(true), VarType::Bool},
        {Variant(std::uint8_t{1}), VarType::UI1},
    };
    for (const auto& c : cases) {
        // vtCode is the numeric value of the VarType, with no array flag for these scalars; the
        // default-constructed value is Empty, and null() gives a distinct Null.
        EXPECT_EQ(c.value.type(), c.type);
        EXPECT_EQ(c.value.vtCode(), static_cast<std::uint16_t>(c.type));
        EXPECT_FALSE(c.value.isArray());
    }
    EXPECT_EQ(Variant("text").text(), QStringLiteral("text"));
}

TEST(VariantTest, RoundHalfEven) {
    const struct {
        double in;
        double out;
    } cases[] = {
        {0.5, 0.0},
        {1.5, 2.0},
        {2.5, 2.0},
        {-2.5, -2.0},
        {-1.5, -2.0},
        {-0.5, 0.0},
        {2.4999, 2.0},
        {2.5000001, 3.0},
        {-2.6, -3.0},
        {1e20, 1e20},
        {4503599627370495.5, 4503599627370496.0},
    };
    for (const auto& c : cases) {
        // Ties go to the even neighbour on both signs (0.5 to 0, 2.5 to 2, -1.5 to -2), anything
        // off a tie goes to the nearest, and values without a fraction are kept; the last case is
        // a tie between large neighbours and still goes to the even one.
        EXPECT_EQ(toolbox::roundHalfEven(c.in), c.out) << c.in;
    }
    EXPECT_TRUE(std::isnan(toolbox::roundHalfEven(kNaN)));
    EXPECT_EQ(toolbox::roundHalfEven(-kInf), -kInf);
}

TEST(VariantTest, IntegerConversionsRoundHalvesToEvenAndFailOnOverflow) {
    const struct {
        Variant in;
        std::optional<std::int16_t> i2;
        std::optional<std::int32_t> i4;
        std::optional<std::uint8_t> byte;
    } cases[] = {
        {Variant(0.5), 0, 0, 0},
        {Variant(1.5), 2, 2, 2},
        {Variant(2.5), 2, 2, 2},
        {Variant(-2.5), -2, -2, std::nullopt},
        {Variant(-0.5), 0, 0, 0},
        {Variant(254.5), 254, 254, 254},
        {Variant(255.5), 256, 256, std::nullopt},
        {Variant(32767.49), 32767, 32767, std::nullopt},
        {Variant(32767.5), std::nullopt, 32768, std::nullopt},
        {Variant(-32768.5), -32768, -32768, std::nullopt},
        {Variant(-32768.51), std::nullopt, -32769, std::nullopt},
        {Variant(2147483647.49), std::nullopt, 2147483647, std::nullopt},
        {Variant(2147483647.5), std::nullopt, std::nullopt, std::nullopt},
        {Variant(-2147483648.5), std::nullopt, -2147483647 - 1, std::nullopt},
        {Variant(1e300), std::nullopt, std::nullopt, std::nullopt},
        {Variant(kNaN), std::nullopt, std::nullopt, std::nullopt},
        {Variant(kInf), std::nullopt, std::nullopt, std::nullopt},
        {Variant(2.5f), 2, 2, 2},
        {Variant(40000), std::nullopt, 40000, std::nullopt},
        {Variant(std::int16_t{-1}), -1, -1, std::nullopt},
        {Variant(true), -1, -1, 255},
        {Variant(false), 0, 0, 0},
        {Variant::currency(15000), 2, 2, 2},
        {Variant::currency(25000), 2, 2, 2},
        {Variant::currency(-25001), -3, -3, std::nullopt},
        {Variant::date(2.5), 2, 2, 2},
        {Variant(), 0, 0, 0},
        {Variant::null(), std::nullopt, std::nullopt, std::nullopt},
        {Variant::error(1), std::nullopt, std::nullopt, std::nullopt},
        {Variant::array(VarType::I2, 1), std::nullopt, std::nullopt, std::nullopt},
    };
    // Each value is rounded half-even before its range is checked. 32767.5 becomes 32768, too big
    // for I2 but kept by I4, and 255.5 becomes 256, past the byte range. Negatives never fit a
    // byte, and true reads as -1, or 255 as a byte. Currency 25000 stands for 2.5 and goes to 2,
    // while -25001 goes to -3. Empty gives 0; Null, Error, arrays, NaN and infinity give nothing.
    for (const auto& c : cases) {
        const auto text = c.in.display(kC).toStdString();
        EXPECT_EQ(c.in.toI2(kC), c.i2) << text;
        EXPECT_EQ(c.in.toI4(kC), c.i4) << text;
        EXPECT_EQ(c.in.toByte(kC), c.byte) << text;
    }
}

TEST(VariantTest, TextToNumberFollowsTheLocale) {
    const struct {
        const char* text;
        const QLocale& locale;
        std::optional<double> value;
    } cases[] = {
        {"1,5", kItalian, 1.5},
        // Where the comma groups digits it is skipped, as the regional reader does.
        {"1,5", kC, 15.0},
        {"1.5", kC, 1.5},
        {"12.5", kItalian, 125.0},
        {"1.234,5", kItalian, 1234.5},
        {" 42 ", kC, 42.0},
        {"\n7\n", kItalian, 7.0},
        {"\t-3,25\r", kItalian, -3.25},
        {"+8", kC, 8.0},
        {",5", kItalian, 0.5},
        {"5,", kItalian, 5.0},
        {"1,5E2", kItalian, 150.0},
        {"1.5d-1", kC, 0.15},
        {"&HFFFF", kC, -1.0},
        {"&h10000", kC, 65536.0},
        {"&HFFFFFFFF", kC, -1.0},
        {"&O17", kItalian, 15.0},
        {"1e-400", kC, 0.0},
        {"", kC, std::nullopt},
        {"   ", kC, std::nullopt},
        {"abc", kC, std::nullopt},
        {"12abc", kItalian, std::nullopt},
        {"1 2", kC, std::nullopt},
        {"1,,5", kC, std::nullopt},
        {",5", kC, std::nullopt},
        {"1e", kC, std::nullopt},
        {"1e400", kC, std::nullopt},
        {"&H100000000", kC, std::nullopt},
        {"&HG", kC, std::nullopt},
        {"-&H1", kC, std::nullopt},
        {"True", kC, std::nullopt},
        {"-", kC, std::nullopt},
    };
    // Text is trimmed of surrounding whitespace and read with the locale's separators, with groups
    // skipped: '1,5' is 1.5 in Italian but 15 in C, and '12.5' is 125 in Italian. '&H' and '&O'
    // read hexadecimal and octal with a 16- or 32-bit sign, so '&HFFFF' is -1. 'd' also marks an
    // exponent, and an underflow reads as 0. Overflow, empty text, trailing letters, a doubled
    // separator or a sign before '&H' give nothing.
    for (const auto& c : cases) {
        EXPECT_EQ(Variant(c.text).toDouble(c.locale), c.value)
            << '"' << c.text << "\" " << show(c.locale);
    }
}

TEST(VariantTest, TextToIntegerRoundsAndChecksRange) {
    const struct {
        const char* text;
        const QLocale& locale;
        std::optional<std::int16_t> i2;
        std::optional<std::int32_t> i4;
    } cases[] = {
        {"2,5", kItalian, 2, 2},
        {"3.5", kC, 4, 4},
        {"-32768", kC, -32768, -32768},
        {"32768", kC, std::nullopt, 32768},
        {"-2147483648", kC, std::nullopt, -2147483647 - 1},
        {"2147483648", kC, std::nullopt, std::nullopt},
        {"&HFFFF", kC, -1, -1},
        {"&H8000", kC, -32768, -32768},
        {"&H10000", kC, std::nullopt, 65536},
        {"1,5", kC, 15, 15},
        {"x", kC, std::nullopt, std::nullopt},
    };
    // The text is read as in the test above, then rounded half-even and range-checked: '2,5' in
    // Italian gives 2 and '3.5' gives 4, while '&H8000' is -32768 and fits I2 but '&H10000' is
    // 65536 and fits only I4.
    for (const auto& c : cases) {
        const Variant v(c.text);
        EXPECT_EQ(v.toI2(c.locale), c.i2) << c.text << ' ' << show(c.locale);
        EXPECT_EQ(v.toI4(c.locale), c.i4) << c.text << ' ' << show(c.locale);
    }
}

TEST(VariantTest, ValReadsTheLeadingNumber) {
    const struct {
        const char16_t* text;
        double value;
        bool overflow;
    } cases[] = {
        {u"  12.5abc", 12.5, false},  {u"1 2 3", 123.0, false},     {u"&H1F", 31.0, false},
        {u"&h1f", 31.0, false},       {u"abc", 0.0, false},         {u"", 0.0, false},
        {u"-.5e1", -5.0, false},      {u"\t-\n4 2", -42.0, false},  {u"+7", 7.0, false},
        {u"--5", 0.0, false},         {u"1,5", 1.0, false},         {u"1.2.3", 1.2, false},
        {u"1e", 1.0, false},          {u"1e+", 1.0, false},         {u"1D2", 100.0, false},
        {u"2.5E-1x", 0.25, false},    {u"\r5", 0.0, false},         {u"&HFFFF", -1.0, false},
        {u"&H8000", -32768.0, false}, {u"&H10000", 65536.0, false}, {u"&HFFFFFFFF", -1.0, false},
        {u"&O777", 511.0, false},     {u"&O8", 0.0, false},         {u"&H", 0.0, false},
        {u"&X1", 0.0, false},         {u"1e-400", 0.0, false},      {u"1e400", 0.0, true},
        {u"&H1FFFFFFFF", 0.0, true},
    };
    // val reads as far as a number goes and ignores the rest. Spaces, tabs and line feeds inside
    // are skipped, so '1 2 3' is 123, but a leading carriage return stops it. A second separator
    // or a comma ends the number, a bare exponent letter is dropped, and anything unreadable
    // yields 0. valChecked is empty only on overflow: '1e400' and '&H1FFFFFFFF' read as 0 through
    // val, while the underflow '1e-400' still has a value.
    for (const auto& c : cases) {
        const QStringView text(c.text);
        EXPECT_EQ(toolbox::val(text), c.value) << text.toString().toStdString();
        EXPECT_EQ(toolbox::valChecked(text).has_value(), !c.overflow)
            << text.toString().toStdString();
    }
}

TEST(VariantTest, ToBool) {
    const struct {
        Variant in;
        const QLocale& locale;
        std::optional<bool> value;
    } cases[] = {
        {Variant("True"), kC, true},
        {Variant("tRUE"), kItalian, true},
        {Variant(" FALSE "), kC, false},
        {Variant("0"), kC, false},
        {Variant("-1"), kC, true},
        {Variant("0,0"), kItalian, false},
        {Variant("0,5"), kItalian, true},
        {Variant("yes"), kC, std::nullopt},
        {Variant("Vero"), kItalian, std::nullopt},
        {Variant(""), kC, std::nullopt},
        {Variant(), kC, false},
        {Variant::null(), kC, std::nullopt},
        {Variant(0.0), kC, false},
        {Variant(-0.0), kC, false},
        {Variant(0.25f), kC, true},
        {Variant(std::int16_t{0}), kC, false},
        {Variant::currency(1), kC, true},
        {Variant(std::uint8_t{2}), kC, true},
        {Variant::error(0), kC, std::nullopt},
    };
    // Text must be 'True' or 'False' in any case, with spaces trimmed, or a number read in the
    // locale, where any non-zero value is true; other words and empty text fail, Empty is false,
    // and Null and Error fail.
    for (const auto& c : cases) {
        EXPECT_EQ(c.in.toBool(c.locale), c.value) << c.in.display(kC).toStdString();
    }
}

TEST(VariantTest, FloatingConversions) {
    EXPECT_EQ(Variant(1e39).toR4(kC), std::nullopt);
    EXPECT_EQ(Variant("3,5e38").toR4(kItalian), std::nullopt);
    EXPECT_EQ(Variant("3,5e38").toDouble(kItalian), 3.5e38);
    EXPECT_EQ(Variant(kInf).toR4(kC), std::numeric_limits<float>::infinity());
    EXPECT_EQ(Variant(0.1).toR4(kC), 0.1f);
    EXPECT_EQ(Variant(true).toDouble(kC), -1.0);
    // Currency is held scaled by 10000, so -12345 is -1.2345; toCurrencyScaled rounds half-even at
    // that scale, making 1.23456 into 12346 and the tie 0.00005 into 0, and it fails on 1e15.
    EXPECT_EQ(Variant::currency(-12345).toDouble(kC), -1.2345);
    EXPECT_EQ(Variant("1,23456").toCurrencyScaled(kItalian), 12346);
    EXPECT_EQ(Variant("0,00005").toCurrencyScaled(kItalian), 0);
    EXPECT_EQ(Variant(1e15).toCurrencyScaled(kC), std::nullopt);
    EXPECT_EQ(Variant(7).toCurrencyScaled(kC), 70000);
}

TEST(VariantTest, ToText) {
    const struct {
        Variant in;
        const QLocale& locale;
        const char* text;
    } cases[] = {
        {Variant(1.5), kItalian, "1,5"},
        {Variant(1.5), kC, "1.5"},
        {Variant(-1234567.25), kItalian, "-1234567,25"},
        {Variant(1.0 / 3.0), kC, "0.333333333333333"},
        {Variant(2.0 / 3.0), kC, "0.666666666666667"},
        {Variant(1.0f / 3.0f), kC, "0.3333333"},
        {Variant(0.1f), kC, "0.1"},
        {Variant(0.1), kC, "0.1"},
        {Variant(1e14), kC, "100000000000000"},
        {Variant(1e15), kC, "1E+15"},
        {Variant(123456789012345678.0), kItalian, "1,23456789012346E+17"},
        {Variant(1e100), kC, "1E+100"},
        {Variant(0.0001), kC, "0.0001"},
        {Variant(0.00001), kC, "1E-05"},
        {Variant(-1.5e-7), kItalian, "-1,5E-07"},
        {Variant(1234567.0f), kC, "1234567"},
        {Variant(16777216.0f), kC, "1.677722E+07"},
        {Variant(0.0), kC, "0"},
        {Variant(-0.0), kC, "0"},
        {Variant(kNaN), kC, "NaN"},
        {Variant(std::int16_t{-5}), kItalian, "-5"},
        {Variant(1234567), kItalian, "1234567"},
        {Variant(std::uint8_t{255}), kC, "255"},
        {Variant(true), kItalian, "True"},
        {Variant(false), kC, "False"},
        {Variant::currency(125000), kItalian, "12,5"},
        {Variant::currency(-1), kC, "-0.0001"},
        {Variant::currency(70000), kC, "7"},
        {Variant::currency(std::numeric_limits<std::int64_t>::min()), kC, "-922337203685477.5808"},
        {Variant(), kC, ""},
        {Variant("as is"), kItalian, "as is"},
        {Variant::error(5), kC, "Error 5"},
        {Variant::date(0.0), kItalian, "00:00:00"},
        {Variant::date(1.0), kItalian, "31/12/99"},
        {Variant::date(1.5), kItalian, "31/12/99 12:00:00"},
        {Variant::date(-1.25), kItalian, "29/12/99 06:00:00"},
        {Variant::date(36526.0 + 1.0 / 86400.0), kItalian, "01/01/00 00:00:01"},
    };
    // Doubles print up to 15 significant digits and floats up to 7; doubles switch to E notation
    // from 1e15 up and below 1e-4, with a signed exponent of at least two digits. No grouping is
    // used, -0 prints as 0, and currency drops trailing zeros. A date shows only the time at day
    // 0, only the date on a whole day, and both otherwise: -1.25 gives 29/12/99 06:00:00.
    for (const auto& c : cases) {
        EXPECT_EQ(c.in.toText(c.locale), QString::fromUtf8(c.text)) << c.text;
    }
    // Null, a date beyond the representable range and arrays have no text.
    EXPECT_EQ(Variant::null().toText(kC), std::nullopt);
    EXPECT_EQ(Variant::date(1e7).toText(kC), std::nullopt);
    EXPECT_EQ(Variant::array(VarType::I2, 1).toText(kC), std::nullopt);
}

TEST(VariantTest, NumberTextReadsBackInTheSameLocale) {
    const double values[] = {1.5, -0.001, 1.0 / 3.0, 1e15, 1.5e-7, 1234567.875, 1e300, -5e-300};
    for (const QLocale& locale : {kItalian, kC}) {
        for (double value : values) {
            const auto text = Variant(value).toText(locale);
            ASSERT_TRUE(text);
            const auto back = Variant(*text).toDouble(locale);
            ASSERT_TRUE(back) << text->toStdString();
            // Fifteen printed digits do not always give back the exact double, so the round trip
            // is checked to a relative 1e-14.
            EXPECT_NEAR(*back, value, std::fabs(value) * 1e-14) << text->toStdString();
        }
    }
}

TEST(VariantTest, OleDates) {
    const struct {
        QDateTime dateTime;
        double ole;
    } cases[] = {
        {QDateTime(QDate(1899, 12, 30), QTime(0, 0)), 0.0},
        {QDateTime(QDate(1899, 12, 30), QTime(18, 0)), 0.75},
        {QDateTime(QDate(1900, 1, 1), QTime(0, 0)), 2.0},
        {QDateTime(QDate(1899, 12, 29), QTime(6, 0)), -1.25},
        {QDateTime(QDate(1800, 1, 1), QTime(12, 0)), -36522.5},
        {QDateTime(QDate(2000, 1, 1), QTime(12, 0)), 36526.5},
        {QDateTime(QDate(100, 1, 1), QTime(0, 0)), -657434.0},
        {QDateTime(QDate(9999, 12, 31), QTime(0, 0)), 2958465.0},
    };
    for (const auto& c : cases) {
        const auto text = c.dateTime.toString(Qt::ISODate).toStdString();
        // Day 0 is 30 December 1899, the fraction is the time of day, and the range runs from year
        // 100 to 31 December 9999; the conversions in both directions must agree.
        EXPECT_EQ(toolbox::dateTimeToOleDate(c.dateTime), c.ole) << text;
        EXPECT_EQ(toolbox::oleDateToDateTime(c.ole), c.dateTime) << text;
        EXPECT_EQ(Variant::fromDateTime(c.dateTime), Variant::date(c.ole)) << text;
        EXPECT_EQ(Variant::date(c.ole).toDateTime(kC), c.dateTime) << text;
    }
    // Before the epoch's day the fraction still counts forward from midnight.
    EXPECT_EQ(toolbox::oleDateToDateTime(-0.5), QDateTime(QDate(1899, 12, 30), QTime(12, 0)));
    // Here the fraction rounds up to a whole day, so the time carries over: day -1 plus one day is
    // 30 December at 00:00.
    EXPECT_EQ(toolbox::oleDateToDateTime(-1.9999999999),
              QDateTime(QDate(1899, 12, 30), QTime(0, 0)));
    // NaN, infinity, and one day past either end of the range give no date.
    for (double bad : {kNaN, kInf, -657435.0, 2958466.0}) {
        EXPECT_EQ(toolbox::oleDateToDateTime(bad), std::nullopt) << bad;
    }
    EXPECT_EQ(toolbox::dateTimeToOleDate(QDateTime()), std::nullopt);
    EXPECT_TRUE(Variant::fromDateTime(QDateTime()).isNull());
    // Converting to Date keeps a number within range as the day count and refuses 1e9.
    EXPECT_EQ(Variant(2.0).convertTo(VarType::Date, kC), Variant::date(2.0));
    EXPECT_EQ(Variant(1e9).convertTo(VarType::Date, kC), std::nullopt);
}

TEST(VariantTest, IsaFloatBits) {
    const struct {
        float value;
        std::int32_t bits;
    } cases[] = {
        {1.0f, 1065353216},
        {1.5f, 1069547520},
        {-2.0f, -1073741824},
        {0.0f, 0},
    };
    for (const auto& c : cases) {
        // The bits are reinterpreted, not converted, so the sign bit makes -2.0f negative, and the
        // mapping works both ways.
        EXPECT_EQ(toolbox::floatBitsToInt(c.value), c.bits) << c.value;
        EXPECT_EQ(toolbox::intBitsToFloat(c.bits), c.value) << c.bits;
    }
    EXPECT_EQ(toolbox::floatBitsToInt(*Variant(1.5).toR4(kC)), 1069547520);
}

TEST(VariantTest, ZeroFilledArrays) {
    for (VarType element : {VarType::I2, VarType::I4, VarType::R4}) {
        // array fills every slot with a zero of the element type; type reports that element type,
        // vtCode adds kArrayFlag, upperBound is size minus 1, and display lists the items in
        // parentheses separated by commas, even in Italian.
        const Variant array = Variant::array(element, 3);
        EXPECT_TRUE(array.isArray());
        EXPECT_EQ(array.type(), element);
        EXPECT_EQ(array.vtCode(), static_cast<std::uint16_t>(element) | toolbox::kArrayFlag);
        EXPECT_EQ(array.size(), 3);
        EXPECT_EQ(array.upperBound(), 2);
        EXPECT_EQ(array.display(kItalian), QStringLiteral("(0,0,0)"));
        for (const Variant& item : array.elements()) {
            EXPECT_EQ(item.type(), element);
        }
    }
    // upperBound is -1 for an empty array and for a scalar, an array of Null elements comes out
    // Empty, and at on a scalar gives Empty.
    EXPECT_EQ(Variant::array(VarType::I4, 0).upperBound(), -1);
    EXPECT_EQ(Variant::array(VarType::I4, 0).display(kC), QStringLiteral("()"));
    EXPECT_TRUE(Variant::array(VarType::Null, 3).isEmpty());
    EXPECT_EQ(Variant(5).upperBound(), -1);
    EXPECT_TRUE(Variant(5).at(0).isEmpty());
}

TEST(VariantTest, ArrayElementsTakeTheElementType) {
    // Each item is converted to the element type with the given locale: 2.5 rounds half-even to 2,
    // '3' reads as 3, and true reads as -1. If any item fails, as 40000 does for I2 or Null for
    // R4, no array is made.
    const auto array = Variant::arrayOf(VarType::I2, {1, 2.5, "3", true}, kC);
    ASSERT_TRUE(array);
    EXPECT_EQ(array->display(kC), QStringLiteral("(1,2,3,-1)"));
    EXPECT_EQ(array->at(1), Variant(std::int16_t{2}));
    EXPECT_EQ(Variant::arrayOf(VarType::I2, {40000}), std::nullopt);
    EXPECT_EQ(Variant::arrayOf(VarType::R4, {Variant::null()}), std::nullopt);

    const auto floats = Variant::arrayOf(VarType::R4, {1.5, -0.25}, kC);
    ASSERT_TRUE(floats);
    EXPECT_EQ(floats->display(kItalian), QStringLiteral("(1,5,-0,25)"));

    Variant original = Variant::array(VarType::I4, 2);
    const Variant copy = original;
    // setAt converts the value to the element type; the copy still reads 0, so copies do not share
    // elements.
    EXPECT_TRUE(original.setAt(1, Variant("7"), kC));
    EXPECT_EQ(original.at(1), Variant(7));
    EXPECT_EQ(copy.at(1), Variant(0));
    // An index past upperBound, a value outside the element range, and an array given as the value
    // are all refused.
    EXPECT_FALSE(original.setAt(2, Variant(1), kC));
    EXPECT_FALSE(original.setAt(0, Variant(3e9), kC));
    EXPECT_FALSE(original.setAt(0, Variant::array(VarType::I4, 1), kC));

    // convertTo on an array converts its elements and keeps the array flag.
    const auto converted = copy.convertTo(VarType::R4, kC);
    ASSERT_TRUE(converted);
    EXPECT_EQ(converted->vtCode(), static_cast<std::uint16_t>(VarType::R4) | toolbox::kArrayFlag);
}

TEST(VariantTest, Equality) {
    const auto i4Array = *Variant::arrayOf(VarType::I4, {1, 2});
    const auto i2Array = *Variant::arrayOf(VarType::I2, {1, 2});
    const struct {
        Variant a;
        Variant b;
        bool equal;
    } cases[] = {
        {Variant(1), Variant(1), true},
        {Variant(1), Variant(std::int16_t{1}), false},
        {Variant(1), Variant(2), false},
        {Variant(kNaN), Variant(kNaN), true},
        {Variant(1.0), Variant::date(1.0), false},
        {Variant("a"), Variant("A"), false},
        {Variant(), Variant(), true},
        {Variant(), Variant::null(), false},
        {Variant::error(1), Variant(1), false},
        {i4Array, *Variant::arrayOf(VarType::I4, {1, 2}), true},
        {i4Array, *Variant::arrayOf(VarType::I4, {1, 3}), false},
        {i4Array, *Variant::arrayOf(VarType::I4, {1}), false},
        {i4Array, i2Array, false},
        {Variant(1), Variant::array(VarType::I4, 1), false},
    };
    // Equal means the same type code and the same value: different widths, R8 against Date and
    // Empty against Null all differ. Text compares case-sensitively, NaN equals NaN, and arrays
    // need the same element type, length and items.
    for (const auto& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal)
            << c.a.display(kC).toStdString() << " vs " << c.b.display(kC).toStdString();
    }
}

TEST(VariantTest, ConvertTo) {
    // Converting to VarType::Variant keeps Null as Null, while Null to I4, text to Date, and any
    // value to Error have no result.
    EXPECT_EQ(Variant("12").convertTo(VarType::I2, kC), Variant(std::int16_t{12}));
    EXPECT_EQ(Variant(3).convertTo(VarType::String, kC), Variant("3"));
    EXPECT_EQ(Variant(2.5).convertTo(VarType::Currency, kC), Variant::currency(25000));
    EXPECT_EQ(Variant::null().convertTo(VarType::I4, kC), std::nullopt);
    EXPECT_EQ(Variant::null().convertTo(VarType::Variant, kC), Variant::null());
    EXPECT_EQ(Variant("1").convertTo(VarType::Date, kC), std::nullopt);
    EXPECT_EQ(Variant(1).convertTo(VarType::Error, kC), std::nullopt);
}

TEST(VariantTest, ConversionErrorTellsOverflowFromMismatch) {
    using toolbox::ConversionError;
    const struct {
        Variant in;
        VarType target;
        std::optional<ConversionError> error;
    } cases[] = {
        {Variant("12"), VarType::I4, std::nullopt},
        {Variant("3000000000"), VarType::I4, ConversionError::Overflow},
        {Variant("1e400"), VarType::R8, ConversionError::Overflow},
        {Variant("&H100000000"), VarType::I4, ConversionError::Overflow},
        {Variant("&H1000000000x"), VarType::I4, ConversionError::TypeMismatch},
        {Variant("12x"), VarType::I4, ConversionError::TypeMismatch},
        {Variant(""), VarType::I2, ConversionError::TypeMismatch},
        {Variant(40000), VarType::I2, ConversionError::Overflow},
        {Variant(kNaN), VarType::I4, ConversionError::Overflow},
        {Variant::null(), VarType::I4, ConversionError::TypeMismatch},
        {Variant::array(VarType::String, 1), VarType::I4, ConversionError::TypeMismatch},
    };
    // conversionError is empty when the conversion succeeds. It is Overflow when a number was read
    // but does not fit, NaN included, and TypeMismatch when nothing numeric was read.
    // '&H1000000000x' is a mismatch, not an overflow, because of its trailing x.
    for (const auto& c : cases) {
        EXPECT_EQ(c.in.conversionError(c.target, kC), c.error) << c.in.display(kC).toStdString();
    }
}

} // namespace
