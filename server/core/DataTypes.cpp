/*
 * Maps the tags' data-type codes to display names, rights text and starting values. It also
 * converts between QString and the toolkit's NUL-terminated Windows-1252 bytes. toItemType fits a
 * value to an item's variant type: an array item needs an array value, a scalar item of type
 * Variant or Empty takes the value as it is, and an Error item wraps an integer code. Other types
 * go through convertTo, with nullopt for whatever does not fit.
 */
#include "server/core/DataTypes.h"

#include "toolbox/Windows1252.h"

namespace opckvrn {

using toolbox::VarType;

// Codes 9, 14 and 16 to 29 have no case here and give an empty name, like any other unknown code.
QString typeName(std::int32_t code) {
    switch (code) {
    case TypeCode::Empty:
        return QStringLiteral("Vuoto");
    case TypeCode::Null:
        return QStringLiteral("Null");
    case TypeCode::I2:
        return QStringLiteral("I2");
    case TypeCode::I4:
        return QStringLiteral("I4");
    case TypeCode::R4:
        return QStringLiteral("R4");
    case TypeCode::R8:
        return QStringLiteral("R8");
    case TypeCode::Currency:
        return QStringLiteral("Moneta");
    case TypeCode::Date:
        return QStringLiteral("Data");
    case TypeCode::String:
        return QStringLiteral("Stringa");
    case TypeCode::Error:
        return QStringLiteral("Errore");
    case TypeCode::Bool:
        return QStringLiteral("Bool");
    case TypeCode::Variant:
        return QStringLiteral("Variant");
    case TypeCode::ISAfloat:
        return QStringLiteral("ISAfloat");
    case TypeCode::Byte:
        return QStringLiteral("Byte");
    case TypeCode::ArrayInt:
        return QStringLiteral("ArrayI2");
    case TypeCode::ArrayLong:
        return QStringLiteral("ArrayI4");
    case TypeCode::ArrayFloat:
        return QStringLiteral("ArrayR4");
    default:
        return {};
    }
}

QString rightsText(std::int32_t code) {
    switch (code) {
    case 0:
        return QStringLiteral("R");
    case 1:
        return QStringLiteral("R/W");
    default:
        return {};
    }
}

Variant initialValue(std::int32_t code, std::int16_t dimArray) {
    // A negative dimArray is taken as 0, so an array tag may start with no elements.
    const int elements = dimArray > 0 ? dimArray : 0;
    switch (code) {
    case TypeCode::Empty:
        // Empty starts as an empty string rather than an empty variant, and Variant (12) starts as
        // an I2 zero.
        return Variant(QString());
    case TypeCode::Null:
        return Variant::null();
    case TypeCode::I2:
    case TypeCode::Variant:
        return Variant(std::int16_t{0});
    case TypeCode::I4:
        return Variant(std::int32_t{0});
    case TypeCode::R4:
    case TypeCode::ISAfloat:
        return Variant(0.0f);
    case TypeCode::R8:
        return Variant(0.0);
    case TypeCode::Currency:
        return Variant::currency(0);
    case TypeCode::Date:
        return Variant::date(0.0);
    case TypeCode::String:
        // String tags start as the text "0", not as an empty string.
        return Variant(QStringLiteral("0"));
    case TypeCode::Error:
        return Variant::error(0);
    case TypeCode::Bool:
        return Variant(false);
    case TypeCode::Byte:
        return Variant(std::uint8_t{0});
    case TypeCode::ArrayInt:
        return Variant::array(VarType::I2, elements);
    case TypeCode::ArrayLong:
        return Variant::array(VarType::I4, elements);
    case TypeCode::ArrayFloat:
        return Variant::array(VarType::R4, elements);
    default:
        // Unknown codes give a default-constructed Variant.
        return Variant();
    }
}

QByteArray stringToBytes(const QString& text) {
    const std::string encoded = toolbox::Windows1252::encode(text);
    // The + 1 keeps the NUL that std::string guarantees after its data, so "AB" becomes three
    // bytes.
    QByteArray bytes(encoded.data(), static_cast<qsizetype>(encoded.size()) + 1);
    return bytes;
}

QString textOfBytes(const QByteArray& bytes) {
    const qsizetype nul = bytes.indexOf('\0');
    // Without a NUL the whole array is decoded; bytes "AB\0CD" decode to "AB".
    const qsizetype length = nul < 0 ? bytes.size() : nul;
    return toolbox::Windows1252::decode(
        std::string_view(bytes.constData(), static_cast<std::size_t>(length)));
}

std::optional<Variant> toItemType(const Variant& value, std::uint16_t itemVt) {
    // The array flag is masked off to get the element type, so an array of R4 gives element R4.
    const auto element = static_cast<toolbox::VarType>(itemVt & ~toolbox::kArrayFlag);
    if ((itemVt & toolbox::kArrayFlag) != 0) {
        if (!value.isArray()) {
            return std::nullopt;
        }
        // An array item takes the array as it is when its element type is Variant or already
        // matches; otherwise the array goes through convertTo to the element type.
        if (element == toolbox::VarType::Variant || value.type() == element) {
            return value;
        }
        return value.convertTo(element);
    }
    // This test comes before the array check, so a scalar item of type Empty or Variant also takes
    // an array.
    if (element == toolbox::VarType::Empty || element == toolbox::VarType::Variant) {
        return value;
    }
    if (value.isArray()) {
        return std::nullopt;
    }
    if (value.type() == element) {
        return value;
    }
    // Error items take an integer code: the value is read as I4 and wrapped, and the result is
    // nullopt when the value has no I4 form.
    if (element == toolbox::VarType::Error) {
        const auto code = value.toI4();
        return code ? std::optional(toolbox::Variant::error(*code)) : std::nullopt;
    }
    return value.convertTo(element);
}

} // namespace opckvrn
