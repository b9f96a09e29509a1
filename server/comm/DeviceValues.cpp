#include "server/comm/DeviceValues.h"

#include "server/core/DataTypes.h"

#include <QString>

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

ConvertedValue toI4(const Variant& text, const QLocale& locale) {
    if (const std::optional<std::int32_t> number = text.toI4(locale)) {
        return {ConversionStatus::Ok, Variant(*number)};
    }
    const bool overflow = text.conversionError(VarType::I4, locale) == ConversionError::Overflow;
    return {overflow ? ConversionStatus::Overflow : ConversionStatus::Failed, {}};
}

// "NaN", "inf", "-Infinity" ...: values a float holds, which Val would read as 0.
std::optional<double> nonFinite(QStringView text) {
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
    const auto peek = [&]() -> char16_t {
        while (pos < text.size() &&
               (text[pos] == u' ' || text[pos] == u'\t' || text[pos] == u'\n')) {
            ++pos;
        }
        return pos < text.size() ? text[pos].unicode() : u'\0';
    };
    const auto isDigit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
    if (peek() == u'&') {
        ++pos;
        const char16_t prefix = peek();
        return prefix == u'H' || prefix == u'h' || prefix == u'O' || prefix == u'o';
    }
    if (peek() == u'-' || peek() == u'+') {
        ++pos;
    }
    if (peek() == u'.') {
        ++pos;
    }
    return isDigit(peek());
}

ConvertedValue toR4(QStringView text) {
    if (const std::optional<double> special = nonFinite(text)) {
        return {ConversionStatus::Ok, Variant(*special)};
    }
    if (!numberLeads(text)) {
        return {};
    }
    // Devices always write "." whatever the server's regional settings.
    const std::optional<double> number = toolbox::valChecked(text);
    return number ? ConvertedValue{ConversionStatus::Ok, Variant(*number)}
                  : ConvertedValue{ConversionStatus::OutOfRange, {}};
}

void appendWord(QByteArray& out, std::uint16_t word) {
    out.append(static_cast<char>(word & 0xFF));
    out.append(static_cast<char>(word >> 8));
}

ConvertedValue convertText(QStringView text, std::int32_t dataType, const QLocale& locale) {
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
        if (bits.status == ConversionStatus::Ok) {
            bits.value = Variant(toolbox::intBitsToFloat(bits.value.i4()));
        }
        return bits;
    }
    default:
        return toI4(asText, locale);
    }
}

} // namespace

ConvertedValue convertReadValue(QStringView text, std::int32_t dataType, const QLocale& locale) {
    ConvertedValue converted = convertText(text, dataType, locale);
    if (converted.status == ConversionStatus::Ok) {
        const std::uint16_t itemType = opckvrn::initialValue(dataType, 0).vtCode();
        if (!opckvrn::toItemType(converted.value, itemType)) {
            converted.status = ConversionStatus::OutOfRange;
        }
    }
    return converted;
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
    out.reserve(static_cast<qsizetype>(value.size()) * elementBytes);
    for (const Variant& element : value.elements()) {
        if (dataType == ArrayInt) {
            const std::optional<std::int16_t> number = element.toI2(locale);
            if (!number) {
                return std::nullopt;
            }
            appendWord(out, static_cast<std::uint16_t>(*number));
        } else if (dataType == ArrayLong) {
            const std::optional<std::int32_t> number = element.toI4(locale);
            if (!number) {
                return std::nullopt;
            }
            const auto bits = static_cast<std::uint32_t>(*number);
            appendWord(out, static_cast<std::uint16_t>(bits >> 16));
            appendWord(out, static_cast<std::uint16_t>(bits & 0xFFFF));
        } else {
            const std::optional<float> number = element.toR4(locale);
            if (!number) {
                return std::nullopt;
            }
            const auto bits = std::bit_cast<std::uint32_t>(*number);
            appendWord(out, static_cast<std::uint16_t>(bits & 0xFFFF));
            appendWord(out, static_cast<std::uint16_t>(bits >> 16));
        }
    }
    return out;
}

} // namespace comm
