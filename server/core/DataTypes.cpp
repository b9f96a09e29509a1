#include "server/core/DataTypes.h"

#include "toolbox/Windows1252.h"

namespace opckvrn {

using toolbox::VarType;

QString NomeTipo(std::int32_t code) {
    switch (code) {
    case TipoDato::Vuoto:
        return QStringLiteral("Vuoto");
    case TipoDato::Null:
        return QStringLiteral("Null");
    case TipoDato::I2:
        return QStringLiteral("I2");
    case TipoDato::I4:
        return QStringLiteral("I4");
    case TipoDato::R4:
        return QStringLiteral("R4");
    case TipoDato::R8:
        return QStringLiteral("R8");
    case TipoDato::Moneta:
        return QStringLiteral("Moneta");
    case TipoDato::Data:
        return QStringLiteral("Data");
    case TipoDato::Stringa:
        return QStringLiteral("Stringa");
    case TipoDato::Errore:
        return QStringLiteral("Errore");
    case TipoDato::Bool:
        return QStringLiteral("Bool");
    case TipoDato::Variant:
        return QStringLiteral("Variant");
    case TipoDato::ISAfloat:
        return QStringLiteral("ISAfloat");
    case TipoDato::Byte:
        return QStringLiteral("Byte");
    case TipoDato::ArrayInt:
        return QStringLiteral("ArrayI2");
    case TipoDato::ArrayLong:
        return QStringLiteral("ArrayI4");
    case TipoDato::ArrayFloat:
        return QStringLiteral("ArrayR4");
    default:
        return {};
    }
}

QString TestoDiritti(std::int32_t code) {
    switch (code) {
    case 0:
        return QStringLiteral("R");
    case 1:
        return QStringLiteral("R/W");
    default:
        return {};
    }
}

Variant ValoreIniziale(std::int32_t code, std::int16_t DimArray) {
    const int elements = DimArray > 0 ? DimArray : 0;
    switch (code) {
    case TipoDato::Vuoto:
        return Variant(QString());
    case TipoDato::Null:
        return Variant::null();
    case TipoDato::I2:
    case TipoDato::Variant:
        return Variant(std::int16_t{0});
    case TipoDato::I4:
        return Variant(std::int32_t{0});
    case TipoDato::R4:
    case TipoDato::ISAfloat:
        return Variant(0.0f);
    case TipoDato::R8:
        return Variant(0.0);
    case TipoDato::Moneta:
        return Variant::currency(0);
    case TipoDato::Data:
        return Variant::date(0.0);
    case TipoDato::Stringa:
        return Variant(QStringLiteral("0"));
    case TipoDato::Errore:
        return Variant::error(0);
    case TipoDato::Bool:
        return Variant(false);
    case TipoDato::Byte:
        return Variant(std::uint8_t{0});
    case TipoDato::ArrayInt:
        return Variant::array(VarType::I2, elements);
    case TipoDato::ArrayLong:
        return Variant::array(VarType::I4, elements);
    case TipoDato::ArrayFloat:
        return Variant::array(VarType::R4, elements);
    default:
        return Variant();
    }
}

QByteArray StringaInByte(const QString& text) {
    const std::string encoded = toolbox::Windows1252::Encode(text);
    QByteArray bytes(encoded.data(), static_cast<qsizetype>(encoded.size()) + 1);
    return bytes;
}

QString TextOfBytes(const QByteArray& bytes) {
    const qsizetype nul = bytes.indexOf('\0');
    const qsizetype length = nul < 0 ? bytes.size() : nul;
    return toolbox::Windows1252::Decode(
        std::string_view(bytes.constData(), static_cast<std::size_t>(length)));
}

std::optional<Variant> ToItemType(const Variant& value, std::uint16_t itemVt) {
    const auto element = static_cast<toolbox::VarType>(itemVt & ~toolbox::kArrayFlag);
    if ((itemVt & toolbox::kArrayFlag) != 0) {
        if (!value.isArray()) {
            return std::nullopt;
        }
        if (element == toolbox::VarType::Variant || value.type() == element) {
            return value;
        }
        return value.convertTo(element);
    }
    if (element == toolbox::VarType::Empty || element == toolbox::VarType::Variant) {
        return value;
    }
    if (value.isArray()) {
        return std::nullopt;
    }
    if (value.type() == element) {
        return value;
    }
    if (element == toolbox::VarType::Error) {
        const auto code = value.toI4();
        return code ? std::optional(toolbox::Variant::error(*code)) : std::nullopt;
    }
    return value.convertTo(element);
}

} // namespace opckvrn
