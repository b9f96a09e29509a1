// Decoding arbitrary text must stay in bounds; encoding what came out must decode back to it.
#include "toolbox/Base64.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QByteArray decoded = toolbox::base64Decode(text);
    if (decoded.size() > text.size() / 4 * 3) {
        std::abort();
    }
    for (const auto lines : {toolbox::Base64Lines::Unbroken, toolbox::Base64Lines::Crlf76}) {
        if (toolbox::base64Decode(toolbox::base64Encode(text, lines)) != text) {
            std::abort();
        }
    }
    return 0;
}
