#pragma once

#include "toolbox/Variant.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace opckvrn {

using toolbox::Variant;

// Data-type codes of tags: 0 to 12 follow the variant type numbers, the rest are our own.
namespace TypeCode {
inline constexpr std::int32_t Empty = 0;
inline constexpr std::int32_t Null = 1;
inline constexpr std::int32_t I2 = 2;
inline constexpr std::int32_t I4 = 3;
inline constexpr std::int32_t R4 = 4;
inline constexpr std::int32_t R8 = 5;
inline constexpr std::int32_t Currency = 6;
inline constexpr std::int32_t Date = 7;
inline constexpr std::int32_t String = 8;
inline constexpr std::int32_t Error = 10;
inline constexpr std::int32_t Bool = 11;
inline constexpr std::int32_t Variant = 12;
inline constexpr std::int32_t ISAfloat = 13;
inline constexpr std::int32_t Byte = 15;
inline constexpr std::int32_t ArrayInt = 30;
inline constexpr std::int32_t ArrayLong = 31;
inline constexpr std::int32_t ArrayFloat = 32;
} // namespace TypeCode

// Codes above this one are arrays.
inline constexpr std::int32_t kLastSimpleType = 29;
inline bool isArrayType(std::int32_t code) {
    return code > kLastSimpleType;
}

// At most this many tags get toolkit items, the system tags included.
inline constexpr long long CapacitaTag = 8000;

// The name the variable list shows for a type code; empty for unknown codes.
QString typeName(std::int32_t code);
// "R", "R/W", or empty for unknown codes.
QString rightsText(std::int32_t code);
// The value a new tag of this type starts with (arrays: dimArray zeros from index 0).
Variant initialValue(std::int32_t code, std::int16_t dimArray);
// The text as NUL-terminated 8-bit bytes for the toolkit.
QByteArray stringToBytes(const QString& text);
// The other way: the whole text up to the first NUL (or the end).
QString textOfBytes(const QByteArray& bytes);

// A program value in the item's program type (vtCode of its initial value); nullopt when it
// does not convert (text that is no number, overflow, a scalar for an array, ...).
std::optional<toolbox::Variant> toItemType(const toolbox::Variant& value, std::uint16_t itemVt);
std::optional<Variant> toItemType(const Variant& value, std::uint16_t itemVt);

} // namespace opckvrn
