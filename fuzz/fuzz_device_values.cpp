// Value texts of device answers as the read path converts them, for every simple data type, from
// the text and from the answer's bytes alike, and the array write encoder over values built from
// the same bytes.
#include "server/comm/DeviceValues.h"
#include "server/core/DataTypes.h"

#include <QLocale>
#include <QString>

#include <cstddef>
#include <cstdint>

// The low bit of the first byte picks the locale; every later byte is both the value text, read as
// Latin-1, and the raw answer bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    // The C locale and an Italian locale are both used, so number texts are converted under the
    // point and the comma decimal conventions.
    static const QLocale locales[] = {QLocale::c(), QLocale(QLocale::Italian, QLocale::Italy)};
    const QLocale& locale = locales[data[0] & 1];
    const QString text = QString::fromLatin1(reinterpret_cast<const char*>(data + 1),
                                             static_cast<qsizetype>(size - 1));
    // Each type code is converted twice, once from the QString and once from the bytes. The two
    // results must match, so the text path and the byte path cannot drift apart.
    static const std::int32_t types[] = {opckvrn::TypeCode::I2,       opckvrn::TypeCode::I4,
                                         opckvrn::TypeCode::R4,       opckvrn::TypeCode::Bool,
                                         opckvrn::TypeCode::ISAfloat, opckvrn::TypeCode::Byte,
                                         opckvrn::TypeCode::String,   opckvrn::TypeCode::ArrayInt};
    // Collects every value that converted with status Ok; it becomes the element list for the
    // array encoder further down.
    std::vector<toolbox::Variant> elements;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data + 1),
                               static_cast<qsizetype>(size - 1));
    for (const std::int32_t type : types) {
        const comm::ConvertedValue value = comm::convertReadValue(text, type, locale);
        if (value.status == comm::ConversionStatus::Ok) {
            elements.push_back(value.value);
        }
        // The answer's bytes read as their text does.
        const comm::ConvertedValue fromBytes =
            comm::convertReadValue(bytes, type, opckvrn::initialValue(type, 1).vtCode(), locale);
        // Status and value must both agree, even when both conversions fail. The value is compared
        // through operator== and then negated.
        if (fromBytes.status != value.status || !(fromBytes.value == value.value)) {
            __builtin_trap();
        }
    }
    // The text itself is added, so the list is never empty and arrayOf always meets a string
    // element, even when no conversion succeeded.
    elements.emplace_back(text);
    for (const toolbox::VarType element :
         {toolbox::VarType::I2, toolbox::VarType::I4, toolbox::VarType::R4, toolbox::VarType::R8}) {
        // arrayOf can refuse a list for an element type, and that element type is then skipped.
        const std::optional<toolbox::Variant> array = toolbox::Variant::arrayOf(element, elements);
        if (!array) {
            continue;
        }
        // Each array goes to all three array write types whatever its element type, so mismatched
        // element widths are reached as well.
        for (const std::int32_t type : {opckvrn::TypeCode::ArrayInt, opckvrn::TypeCode::ArrayLong,
                                        opckvrn::TypeCode::ArrayFloat}) {
            if (const std::optional<QByteArray> bytes = comm::encodeArrayWrite(*array, type)) {
                // When the encoder gives bytes, their length must be the element count times the
                // width. For example, 3 elements with a width of 4 must give exactly 12 bytes.
                if (bytes->size() != array->size() * comm::arrayElementBytes(type)) {
                    __builtin_trap();
                }
            }
        }
    }
    return 0;
}
