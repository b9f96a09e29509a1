#pragma once

#include <QString>

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace opckvrn {

enum class Conversion : std::uint8_t { Ok, NotANumber, Overflow };

// Text to integer as the settings and project files expect: the regional number format, halves
// to even; a number that does not fit is told apart from text that is no number. `out` is left
// alone unless the result is Ok. Int is std::int16_t or std::int32_t.
template <typename Int> Conversion convertInteger(const QString& text, Int& out);

// Plain decimal integers, as the program writes them, read the same in every regional format;
// nullopt for any other text, which needs the full conversion.
template <typename Int>
inline std::optional<Conversion> convertPlainInteger(std::string_view text, Int& out) {
    if (text.empty() || text.size() >= 12) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (!((c >= '0' && c <= '9') || (i == 0 && c == '-'))) {
            return std::nullopt;
        }
    }
    long long parsed = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, parsed);
    if (error != std::errc() || stop != end) {
        return std::nullopt;
    }
    if (parsed < std::numeric_limits<Int>::min() || parsed > std::numeric_limits<Int>::max()) {
        return Conversion::Overflow;
    }
    out = static_cast<Int>(parsed);
    return Conversion::Ok;
}

} // namespace opckvrn
