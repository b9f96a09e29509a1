#pragma once

// Conversions between device texts and tag values: the value texts of read answers into the
// value a tag publishes, and the values clients write to array tags into the bytes a device
// stores. Pure functions: no tags, no I/O, no exceptions.

#include "toolbox/Variant.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QLocale>
#include <QStringView>

#include <cstdint>
#include <optional>

namespace comm {

enum class ConversionStatus {
    Ok,
    Overflow,   // beyond a 32-bit integer: the read handling treats it apart
    Failed,     // not a number, or a type the device texts cannot give
    OutOfRange, // a number the tag's item cannot hold ("I2" and 40000, "R4" and 1e39)
};

struct ConvertedValue {
    ConversionStatus status = ConversionStatus::Failed;
    toolbox::Variant value;
};

// The value a simple tag of this data-type code publishes for the value text of an answer:
// "Bool" a Boolean, "R4" the leading number read with "." as a double (a text led by no number
// is Failed, "NaN" and "inf" are the float values they name), "ISAfloat" the single
// whose bits are the text's 32-bit integer, every other simple type the 32-bit integer of the
// text in the locale's number format (halves to even). A value that the type of the tag's item
// (that of its initial value) cannot hold is OutOfRange: publishing it would be refused.
ConvertedValue convertReadValue(QStringView text, std::int32_t dataType, const QLocale& locale);
// The same for the value bytes of an answer (one character per byte) and the program type code of
// the tag's item, fixed when the tag was made (`OPCTag::itemType`): the value is checked against
// it once, and a plain decimal integer is read without building a text.
ConvertedValue convertReadValue(QByteArrayView bytes, std::int32_t dataType, std::uint16_t itemType,
                                const QLocale& locale);

// Bytes per element of an array data type (2 for "Array Int", 4 for "Array Long" and
// "Array Float"), 0 for every other code.
int arrayElementBytes(std::int32_t dataType);

// The device bytes of an array value written by a client: "Array Int" 16-bit little-endian,
// "Array Long" high 16-bit word first with each word little-endian, "Array Float" IEEE single
// little-endian. nullopt when the value is not an array, the type is not an array type, or an
// element does not convert to the element type (out of range included).
std::optional<QByteArray> encodeArrayWrite(const toolbox::Variant& value, std::int32_t dataType,
                                           const QLocale& locale = QLocale());

} // namespace comm
