/*
 * Converts text to a 16- or 32-bit integer. Short plain decimal text goes through
 * convertPlainInteger. Any other text goes through a Variant, which first decides whether the text
 * is a number and then whether it fits.
 */
#include "server/core/IntegerText.h"

#include "toolbox/Variant.h"

#include <optional>

namespace opckvrn {

template <typename Int> Conversion convertInteger(const QString& text, Int& out) {
    if (!text.isEmpty() && text.size() < 12) {
        char digits[12];
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t c = text[i].unicode();
            // Non-ASCII units become 'x', so the plain path rejects the text instead of truncating
            // it to one byte.
            digits[i] = c < 0x80 ? static_cast<char>(c) : 'x';
        }
        if (const std::optional<Conversion> plain = convertPlainInteger(
                std::string_view(digits, static_cast<std::size_t>(text.size())), out)) {
            return *plain;
        }
    }
    // Reached for empty text, text of twelve or more characters, or any character other than
    // digits and a leading minus.
    const toolbox::Variant value(text);
    const std::optional<double> number = value.toDouble();
    if (!number) {
        return Conversion::NotANumber;
    }
    if constexpr (sizeof(Int) == 2) {
        const std::optional<std::int16_t> converted = value.toI2();
        if (!converted) {
            return Conversion::Overflow;
        }
        out = *converted;
    } else {
        const std::optional<std::int32_t> converted = value.toI4();
        if (!converted) {
            return Conversion::Overflow;
        }
        out = *converted;
    }
    return Conversion::Ok;
}

template Conversion convertInteger<std::int16_t>(const QString&, std::int16_t&);
template Conversion convertInteger<std::int32_t>(const QString&, std::int32_t&);

} // namespace opckvrn
