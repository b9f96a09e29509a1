// Arbitrary bytes as device or file text through every text conversion of Variant, and as raw
// doubles and floats through the number conversions: nothing may crash or invoke undefined
// behaviour (NaN, infinities and huge values must never reach a float-to-int cast).
#include "toolbox/Variant.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

using toolbox::Variant;
using toolbox::VarType;

constexpr VarType kTargets[] = {
    VarType::Empty, VarType::Null,     VarType::I2,   VarType::I4,     VarType::R4,
    VarType::R8,    VarType::Currency, VarType::Date, VarType::String, VarType::Error,
    VarType::Bool,  VarType::Variant,  VarType::UI1};

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void exercise(const Variant& value, const QLocale& locale) {
    (void)value.toI2(locale);
    (void)value.toByte(locale);
    (void)value.toR4(locale);
    (void)value.toBool(locale);
    (void)value.toCurrencyScaled(locale);
    (void)value.toDateTime(locale);
    (void)value.display(locale);
    for (VarType target : kTargets) {
        const auto converted = value.convertTo(target, locale);
        check(converted.has_value() != value.conversionError(target, locale).has_value());
        if (converted) {
            (void)converted->display(locale);
            check(converted->type() == target || target == VarType::Variant);
        }
    }
    const auto number = value.toDouble(locale);
    const auto i4 = value.toI4(locale);
    if (!number) {
        check(!i4);
        return;
    }
    // The integer conversion is the rounded number, when it fits.
    const double rounded = toolbox::roundHalfEven(*number);
    if (rounded >= -2147483648.0 && rounded <= 2147483647.0) {
        check(i4 && *i4 == static_cast<std::int32_t>(rounded));
    } else {
        check(!i4);
    }
    // What toText writes reads back under the same locale (15 digits of the largest doubles
    // round beyond the double range, as they do in every conversion of this type).
    if (std::fabs(*number) < 1e308) {
        const auto text = Variant(*number).toText(locale);
        check(text && Variant(*text).toDouble(locale).has_value());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const QLocale italian(QLocale::Italian, QLocale::Italy);
    static const QLocale c = QLocale::c();

    const auto* chars = reinterpret_cast<const char*>(data);
    const auto length = static_cast<qsizetype>(size);
    for (const QString& text :
         {QString::fromUtf8(chars, length), QString::fromLatin1(chars, length)}) {
        const double val = toolbox::val(text);
        check(std::isfinite(val));
        if (const auto checked = toolbox::valChecked(text)) {
            check(*checked == val);
        }
        const Variant variant(text);
        exercise(variant, italian);
        exercise(variant, c);
    }

    if (size >= sizeof(double)) {
        double number = 0;
        std::memcpy(&number, data, sizeof number);
        float single = 0;
        std::memcpy(&single, data, sizeof single);
        std::int32_t bits = 0;
        std::memcpy(&bits, data, sizeof bits);
        (void)toolbox::roundHalfEven(number);
        (void)toolbox::oleDateToDateTime(number);
        check(toolbox::floatBitsToInt(toolbox::intBitsToFloat(bits)) == bits);
        for (const Variant& value :
             {Variant(number), Variant(single), Variant::date(number), Variant(bits)}) {
            exercise(value, italian);
            exercise(value, c);
        }
    }
    return 0;
}
