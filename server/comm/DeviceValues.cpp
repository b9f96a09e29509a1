/*
 * Turns the value texts of device read answers into tag values, and client array writes into
 * device bytes. The text overload runs convertText, which picks a converter by data-type code;
 * fitted then checks the result against the type of the tag's item. The byte overload first tries
 * plainInteger so no string is built, and falls back to convertText otherwise. encodeArrayWrite
 * uses arrayElementBytes to reject non-array types and appendWord to lay out each 16-bit word
 * little-endian.
 */
#include "server/comm/DeviceValues.h"

#include "server/core/DataTypes.h"

#include <QString>

#include <array>
#include <bit>
#include <limits>

namespace comm {

namespace {

using opckvrn::TypeCode::ArrayFloat;
using opckvrn::TypeCode::ArrayInt;
using opckvrn::TypeCode::ArrayLong;
using toolbox::ConversionError;
using toolbox::Variant;
using toolbox::VarType;

// Success gives an I4 variant. On failure the variant is asked for the error, so a too-large
// number becomes Overflow and anything else Failed, both with an empty value.
ConvertedValue toI4(const Variant& text, const QLocale& locale) {
    if (const std::optional<std::int32_t> number = text.toI4(locale)) {
        return {ConversionStatus::Ok, Variant(*number)};
    }
    const bool overflow = text.conversionError(VarType::I4, locale) == ConversionError::Overflow;
    return {overflow ? ConversionStatus::Overflow : ConversionStatus::Failed, {}};
}

// "NaN", "inf", "-Infinity" ...: values a float holds, which Val would read as 0.
std::optional<double> nonFinite(QStringView text) {
    // For example, "  -Inf " gives minus infinity, and "-NaN" gives NaN with the sign dropped.
    // "infinite" matches nothing.
    QStringView word = text.trimmed();
    bool negative = false;
    if (word.startsWith(u'-') || word.startsWith(u'+')) {
        negative = word.front() == u'-';
        word = word.sliced(1);
    }
    if (word.compare(u"nan", Qt::CaseInsensitive) == 0) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    if (word.compare(u"inf", Qt::CaseInsensitive) == 0 ||
        word.compare(u"infinity", Qt::CaseInsensitive) == 0) {
        return negative ? -std::numeric_limits<double>::infinity()
                        : std::numeric_limits<double>::infinity();
    }
    return std::nullopt;
}

// Whether a number leads the text as Val reads it (blanks skipped, a sign, digits or "." and a
// digit, or an &H / &O prefix); otherwise Val's 0 would be a value the device never sent.
bool numberLeads(QStringView text) {
    qsizetype pos = 0;
    // peek skips spaces, tabs and newlines before each look. Blanks are therefore allowed before
    // the sign and between the sign and the digits, so "- 5" counts as led by a number.
    const auto peek = [&]() -> char16_t {
        while (pos < text.size() &&
               (text[pos] == u' ' || text[pos] == u'\t' || text[pos] == u'\n')) {
            ++pos;
        }
        return pos < text.size() ? text[pos].unicode() : u'\0';
    };
    const auto isDigit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
    // After "&" only the prefix letter is checked: "&H1F" and "&o7" pass, a lone "&" does not.
    if (peek() == u'&') {
        ++pos;
        const char16_t prefix = peek();
        return prefix == u'H' || prefix == u'h' || prefix == u'O' || prefix == u'o';
    }
    if (peek() == u'-' || peek() == u'+') {
        ++pos;
    }
    // Examples: "-.5" and "+7" pass, while "." alone and "abc" fail.
    if (peek() == u'.') {
        ++pos;
    }
    return isDigit(peek());
}

ConvertedValue toR4(QStringView text) {
    // These words are tried first because numberLeads would refuse them and they would end as
    // Failed.
    if (const std::optional<double> special = nonFinite(text)) {
        return {ConversionStatus::Ok, Variant(*special)};
    }
    if (!numberLeads(text)) {
        // The default ConvertedValue is Failed with an empty value.
        return {};
    }
    // Devices always write "." whatever the server's regional settings.
    const std::optional<double> number = toolbox::valChecked(text);
    // A text that leads with a number but gets nothing from valChecked is reported as OutOfRange.
    return number ? ConvertedValue{ConversionStatus::Ok, Variant(*number)}
                  : ConvertedValue{ConversionStatus::OutOfRange, {}};
}

void appendWord(QByteArray& out, std::uint16_t word) {
    // The low byte goes first: 0x1234 becomes bytes 0x34, 0x12.
    out.append(static_cast<char>(word & 0xFF));
    out.append(static_cast<char>(word >> 8));
}

ConvertedValue convertText(QStringView text, std::int32_t dataType, const QLocale& locale) {
    // Array types have no single value text, so they give Failed.
    if (opckvrn::isArrayType(dataType)) {
        return {};
    }
    const Variant asText(text.toString());
    switch (dataType) {
    case opckvrn::TypeCode::Bool: {
        const std::optional<bool> flag = asText.toBool(locale);
        return flag ? ConvertedValue{ConversionStatus::Ok, Variant(*flag)} : ConvertedValue{};
    }
    case opckvrn::TypeCode::R4:
        return toR4(text);
    case opckvrn::TypeCode::ISAfloat: {
        ConvertedValue bits = toI4(asText, locale);
        // Only an Ok integer is reinterpreted; Overflow and Failed pass through unchanged. For
        // example, 1065353216 (0x3F800000) becomes 1.0.
        if (bits.status == ConversionStatus::Ok) {
            bits.value = Variant(toolbox::intBitsToFloat(bits.value.i4()));
        }
        return bits;
    }
    default:
        return toI4(asText, locale);
    }
}

// The item's type must hold the value: the common pairs are checked directly, the rest by the
// conversion a publication would make.
bool fitsItem(const Variant& value, std::uint16_t itemType) {
    const std::uint16_t type = value.vtCode();
    if (type == itemType) {
        return true;
    }
    const auto item = static_cast<VarType>(itemType);
    // An I4 is checked against the narrower ranges directly: 40000 fails for I2 (at most 32767),
    // and -1 and 256 fail for UI1.
    if (type == static_cast<std::uint16_t>(VarType::I4)) {
        if (item == VarType::I2) {
            return value.i4() >= std::numeric_limits<std::int16_t>::min() &&
                   value.i4() <= std::numeric_limits<std::int16_t>::max();
        }
        if (item == VarType::UI1) {
            return value.i4() >= 0 && value.i4() <= std::numeric_limits<std::uint8_t>::max();
        }
    }
    return opckvrn::toItemType(value, itemType).has_value();
}

ConvertedValue fitted(ConvertedValue converted, std::uint16_t itemType) {
    // Only Ok values are checked; Overflow and Failed keep their status and value.
    if (converted.status == ConversionStatus::Ok && !fitsItem(converted.value, itemType)) {
        converted.status = ConversionStatus::OutOfRange;
    }
    return converted;
}

// A sign and at most 18 decimal digits and nothing else, within 32 bits: what devices send for
// every integer type. Any such text reads as this number in every locale.
std::optional<std::int32_t> plainInteger(QByteArrayView bytes) {
    qsizetype pos = 0;
    const bool negative = !bytes.isEmpty() && bytes[0] == '-';
    if (!bytes.isEmpty() && (bytes[0] == '-' || bytes[0] == '+')) {
        pos = 1;
    }
    const qsizetype digits = bytes.size() - pos;
    // At most 18 digits keeps the magnitude below 10^18, within int64, so the loop cannot
    // overflow. A "+" or "-" alone has no digit and is refused.
    if (digits < 1 || digits > 18) {
        return std::nullopt;
    }
    std::int64_t magnitude = 0;
    for (; pos < bytes.size(); ++pos) {
        const char c = bytes[pos];
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        magnitude = magnitude * 10 + (c - '0');
    }
    const std::int64_t number = negative ? -magnitude : magnitude;
    // For example, "-2147483648" and "007" (as 7) pass. "2147483648" is refused here and takes the
    // text way instead.
    if (number < std::numeric_limits<std::int32_t>::min() ||
        number > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(number);
}

} // namespace

ConvertedValue convertReadValue(QStringView text, std::int32_t dataType, const QLocale& locale) {
    // The item type is that of the initial value this data type gives, which the header states is
    // the type of the tag's item.
    return fitted(convertText(text, dataType, locale), opckvrn::initialValue(dataType, 0).vtCode());
}

ConvertedValue convertReadValue(QByteArrayView bytes, std::int32_t dataType, std::uint16_t itemType,
                                const QLocale& locale) {
    if (opckvrn::isArrayType(dataType)) {
        return {};
    }
    // R4 skips the integer shortcut so its value is always read by toR4 as a double.
    if (dataType != opckvrn::TypeCode::R4) {
        if (const std::optional<std::int32_t> number = plainInteger(bytes)) {
            switch (dataType) {
            case opckvrn::TypeCode::Bool:
                // Any nonzero integer is true: "2" gives true, "0" gives false.
                return fitted({ConversionStatus::Ok, Variant(*number != 0)}, itemType);
            case opckvrn::TypeCode::ISAfloat:
                return fitted({ConversionStatus::Ok, Variant(toolbox::intBitsToFloat(*number))},
                              itemType);
            default:
                return fitted({ConversionStatus::Ok, Variant(*number)}, itemType);
            }
        }
    }
    // Anything else takes the text's way, from a copy on the stack when it is short.
    constexpr qsizetype kShort = 64;
    // Widening each byte to one UTF-16 unit of the same value is the Latin-1 reading, the same one
    // fromLatin1 gives below. Texts of up to 64 bytes thus avoid a heap string.
    if (bytes.size() <= kShort) {
        std::array<char16_t, kShort> wide{};
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            wide[static_cast<std::size_t>(i)] = static_cast<unsigned char>(bytes[i]);
        }
        return fitted(convertText(QStringView(wide.data(), bytes.size()), dataType, locale),
                      itemType);
    }
    return fitted(convertText(QString::fromLatin1(bytes), dataType, locale), itemType);
}

int arrayElementBytes(std::int32_t dataType) {
    switch (dataType) {
    case ArrayInt:
        return 2;
    case ArrayLong:
    case ArrayFloat:
        return 4;
    default:
        return 0;
    }
}

std::optional<QByteArray> encodeArrayWrite(const Variant& value, std::int32_t dataType,
                                           const QLocale& locale) {
    const int elementBytes = arrayElementBytes(dataType);
    if (!value.isArray() || elementBytes == 0) {
        return std::nullopt;
    }
    QByteArray out;
    // The space reserved is value.size() elements of elementBytes each; a 3-element Array Long
    // needs 12 bytes.
    out.reserve(static_cast<qsizetype>(value.size()) * elementBytes);
    for (const Variant& element : value.elements()) {
        if (dataType == ArrayInt) {
            const std::optional<std::int16_t> number = element.toI2(locale);
            if (!number) {
                // One element that does not convert drops the whole value, so no partial bytes are
                // returned.
                return std::nullopt;
            }
            // This is the two's complement bits: -2 becomes 0xFFFE, written as bytes FE FF.
            appendWord(out, static_cast<std::uint16_t>(*number));
        } else if (dataType == ArrayLong) {
            const std::optional<std::int32_t> number = element.toI4(locale);
            if (!number) {
                return std::nullopt;
            }
            // The high word goes first: 0x00012345 gives bytes 01 00 45 23.
            const auto bits = static_cast<std::uint32_t>(*number);
            appendWord(out, static_cast<std::uint16_t>(bits >> 16));
            appendWord(out, static_cast<std::uint16_t>(bits & 0xFFFF));
        } else {
            const std::optional<float> number = element.toR4(locale);
            if (!number) {
                return std::nullopt;
            }
            // Low word first, with each word little-endian, is the whole float little-endian:
            // 1.0f, bits 0x3F800000, gives 00 00 80 3F.
            const auto bits = std::bit_cast<std::uint32_t>(*number);
            appendWord(out, static_cast<std::uint16_t>(bits & 0xFFFF));
            appendWord(out, static_cast<std::uint16_t>(bits >> 16));
        }
    }
    return out;
}

} // namespace comm
