#pragma once

#include <cstddef>
#include <string_view>

namespace toolbox {

// The position of the first CR or LF at or after `from`; npos when there is none. A plain scan:
// find_first_of("\r\n") looks each byte up in the set with a call of its own.
inline std::size_t FindLineBreak(std::string_view text, std::size_t from = 0) {
    for (std::size_t i = from; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            return i;
        }
    }
    return std::string_view::npos;
}

} // namespace toolbox
