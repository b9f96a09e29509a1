#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace toolbox {

// The position of the first CR or LF at or after `from`; npos when there is none. Eight bytes
// are tested at a time: the text between line breaks is what takes the time.
inline std::size_t findLineBreak(std::string_view text, std::size_t from = 0) {
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kHighBits = 0x8080808080808080u;
    // Nonzero when some byte of the word is zero.
    const auto hasZeroByte = [](std::uint64_t word) { return (word - kOnes) & ~word & kHighBits; };
    std::size_t i = from;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t block = 0;
        std::memcpy(&block, text.data() + i, sizeof block);
        if (hasZeroByte(block ^ (kOnes * '\n')) != 0 || hasZeroByte(block ^ (kOnes * '\r')) != 0) {
            break;
        }
    }
    for (; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            return i;
        }
    }
    return std::string_view::npos;
}

} // namespace toolbox
