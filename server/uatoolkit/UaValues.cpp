/*
 * Converts values between the program's variant and the OPC UA variant, in both directions. toUa
 * stores each program scalar or array as one typed vector in the UA variant's data; Variant arrays
 * become one nested UA variant per element. fromUa first reads a client's value into the nearest
 * program value through natural and naturalScalar, then toItemType brings it to the item's type.
 * Values with dimensions are refused, and so are non-array values with other than one element.
 */
#include "server/uatoolkit/UaValues.h"

#include "server/core/OleDate.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace opckvrn::uavalues {

using toolbox::VarType;

namespace {

// One element or scalar, by the program's element type.
void appendScalar(const toolbox::Variant& v, opcua::Variant& out);

// If out.data holds any other alternative, it is replaced by an empty vector of T. All elements
// appended to one variant must therefore share a type, and a scalar ends up as a one-element
// vector.
template <typename T> std::vector<T>& storage(opcua::Variant& out) {
    if (!std::holds_alternative<std::vector<T>>(out.data)) {
        out.data = std::vector<T>{};
    }
    return std::get<std::vector<T>>(out.data);
}

void appendScalar(const toolbox::Variant& v, opcua::Variant& out) {
    switch (v.type()) {
    case VarType::I2:
        storage<std::int16_t>(out).push_back(v.i2());
        break;
    case VarType::I4:
        storage<std::int32_t>(out).push_back(v.i4());
        break;
    case VarType::R4:
        storage<float>(out).push_back(v.r4());
        break;
    case VarType::R8:
        storage<double>(out).push_back(v.r8());
        break;
    case VarType::Currency:
        // Currency is an integer in ten-thousandths, so 12345 is sent as the Double 1.2345.
        storage<double>(out).push_back(static_cast<double>(v.currencyScaled()) / 10000.0);
        break;
    case VarType::Date:
        storage<opcua::DateTime>(out).push_back(opcua::DateTime{oleDateToTicks(v.oleDate())});
        break;
    case VarType::String:
        storage<std::string>(out).push_back(v.text().toStdString());
        break;
    case VarType::Error:
        // An error code is sent as a plain Int32, the same UA type as an I4 value.
        storage<std::int32_t>(out).push_back(v.errorCode());
        break;
    case VarType::Bool:
        storage<bool>(out).push_back(v.boolean());
        break;
    case VarType::UI1:
        storage<std::uint8_t>(out).push_back(v.ui1());
        break;
    // These append nothing and leave out.data as it was, so a scalar Empty converts to a
    // default-constructed UA variant.
    case VarType::Empty:
    case VarType::Null:
    case VarType::Variant:
        break;
    }
}

// The program value nearest to what a client sent, before any item type applies.
std::optional<toolbox::Variant> naturalScalar(const opcua::Variant& value, size_t i);

// Gives null when the value holds another element type or when i is past the end.
template <typename T> const T* element(const opcua::Variant& value, size_t i) {
    const auto* vec = value.array<T>();
    return vec && i < vec->size() ? &(*vec)[i] : nullptr;
}

// Values that fit in Int32 stay integers as I4, and others become R8. For a signed 64-bit value, 5
// becomes I4 5 and 5000000000 becomes the double 5e9.
template <typename T> toolbox::Variant wideInteger(T n) {
    if (n >= static_cast<T>(std::numeric_limits<std::int32_t>::min()) &&
        n <= static_cast<T>(std::numeric_limits<std::int32_t>::max())) {
        return toolbox::Variant(static_cast<std::int32_t>(n));
    }
    return toolbox::Variant(static_cast<double>(n));
}

std::optional<toolbox::Variant> naturalScalar(const opcua::Variant& value, size_t i) {
    using opcua::BuiltinType;
    switch (value.type()) {
    case BuiltinType::Null:
        return toolbox::Variant();
    case BuiltinType::Boolean: {
        const auto* vec = value.array<bool>();
        if (!vec || i >= vec->size()) {
            return std::nullopt;
        }
        // The cast turns the vector<bool> element, which is a proxy reference, into a plain bool
        // for the Bool constructor.
        return toolbox::Variant(static_cast<bool>((*vec)[i]));
    }
    case BuiltinType::SByte:
        // SByte widens to I2 and UInt16 below widens to I4, so every value keeps its number.
        return toolbox::Variant(static_cast<std::int16_t>(*element<std::int8_t>(value, i)));
    case BuiltinType::Byte:
        return toolbox::Variant(*element<std::uint8_t>(value, i));
    case BuiltinType::Int16:
        return toolbox::Variant(*element<std::int16_t>(value, i));
    case BuiltinType::UInt16:
        return toolbox::Variant(static_cast<std::int32_t>(*element<std::uint16_t>(value, i)));
    case BuiltinType::Int32:
        return toolbox::Variant(*element<std::int32_t>(value, i));
    case BuiltinType::UInt32:
        return wideInteger(*element<std::uint32_t>(value, i));
    case BuiltinType::Int64:
        return wideInteger(*element<std::int64_t>(value, i));
    case BuiltinType::UInt64:
        return wideInteger(*element<std::uint64_t>(value, i));
    case BuiltinType::Float:
        return toolbox::Variant(*element<float>(value, i));
    case BuiltinType::Double:
        return toolbox::Variant(*element<double>(value, i));
    case BuiltinType::String:
        return toolbox::Variant(QString::fromStdString(*element<std::string>(value, i)));
    case BuiltinType::DateTime:
        // Times before 1601 are all the null time.
        return toolbox::Variant::date(
            ticksToOleDate(std::max<std::int64_t>(element<opcua::DateTime>(value, i)->ticks, 0)));
    case BuiltinType::Variant: {
        // A Variant element must itself hold one scalar, which is converted by recursion. A nested
        // null becomes Empty, and a nested array or multi-element value makes the whole conversion
        // fail.
        const opcua::Variant& inner = *element<opcua::Variant>(value, i);
        if (inner.isArray || inner.size() != 1) {
            return inner.isNull() ? std::optional(toolbox::Variant()) : std::nullopt;
        }
        return naturalScalar(inner, 0);
    }
    // Other built-in types have no program counterpart, so the conversion fails.
    default:
        return std::nullopt;
    }
}

// Gives the element type of the array that naturalScalar fills, following its widening: SByte
// joins Int16 as I2, and UInt16 joins Int32 as I4. Double and every other type fall to R8,
// including the wider integers whose elements may come as I4 or R8.
VarType naturalElementType(opcua::BuiltinType type) {
    using opcua::BuiltinType;
    switch (type) {
    case BuiltinType::Boolean:
        return VarType::Bool;
    case BuiltinType::Byte:
        return VarType::UI1;
    case BuiltinType::SByte:
    case BuiltinType::Int16:
        return VarType::I2;
    case BuiltinType::UInt16:
    case BuiltinType::Int32:
        return VarType::I4;
    case BuiltinType::Float:
        return VarType::R4;
    case BuiltinType::String:
        return VarType::String;
    case BuiltinType::DateTime:
        return VarType::Date;
    case BuiltinType::Variant:
        return VarType::Variant;
    default:
        return VarType::R8;
    }
}

std::optional<toolbox::Variant> natural(const opcua::Variant& value) {
    if (!value.dimensions.empty()) {
        return std::nullopt;
    }
    if (!value.isArray) {
        if (value.isNull()) {
            return toolbox::Variant();
        }
        if (value.size() != 1) {
            return std::nullopt;
        }
        return naturalScalar(value, 0);
    }
    // An array longer than int can count is refused before any element is read.
    if (value.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
        return std::nullopt;
    }
    std::vector<toolbox::Variant> elements;
    elements.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        auto e = naturalScalar(value, i);
        // One element that fails refuses the whole array.
        if (!e) {
            return std::nullopt;
        }
        elements.push_back(std::move(*e));
    }
    return toolbox::Variant::arrayOf(naturalElementType(value.type()), std::move(elements),
                                     QLocale::c());
}

} // namespace

opcua::Variant toUa(const toolbox::Variant& value) {
    opcua::Variant out;
    // A scalar becomes a one-element vector through appendScalar. For an array, isArray is set and
    // the elements are appended to one typed vector, or nested one by one for a Variant array.
    if (!value.isArray()) {
        appendScalar(value, out);
        return out;
    }
    out.isArray = true;
    if (value.type() == VarType::Variant) {
        std::vector<opcua::Variant> elements;
        elements.reserve(value.elements().size());
        for (const toolbox::Variant& e : value.elements()) {
            elements.push_back(toUa(e));
        }
        out.data = std::move(elements);
        return out;
    }
    // An empty array still carries its element type.
    const toolbox::Variant zero = toolbox::Variant::array(value.type(), 1).at(0);
    // Appending a zero of the element type selects the matching vector alternative, which is then
    // emptied. A zero-length R4 array therefore still holds an empty vector<float>.
    appendScalar(zero, out);
    std::visit(
        [](auto& vec) {
            if constexpr (!std::is_same_v<std::decay_t<decltype(vec)>, std::monostate>) {
                vec.clear();
            }
        },
        out.data);
    for (const toolbox::Variant& e : value.elements()) {
        appendScalar(e, out);
    }
    return out;
}

std::optional<toolbox::Variant> fromUa(const opcua::Variant& value, std::uint16_t itemVt) {
    // A client's Int16 arrives first as I2, whatever the item's type, and only toItemType then
    // brings it to that type. Failure at either step gives nullopt.
    auto program = natural(value);
    if (!program) {
        return std::nullopt;
    }
    return toItemType(*program, itemVt);
}

} // namespace opckvrn::uavalues
