// Arbitrary text as a device URL: parsing must not crash, and whatever request comes out must
// keep its request line intact (no blank, control or 8-bit byte in the target).
#include "netpull/HttpRequest.h"

#include <QString>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString url = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<netpull::HttpTarget> target = netpull::parseHttpUrl(url);
    if (!target) {
        return 0;
    }
    if (target->host.empty() || target->port == 0 || target->requestTarget.empty() ||
        target->requestTarget[0] != '/') {
        __builtin_trap();
    }
    for (const char c : target->requestTarget) {
        const auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b >= 0x7F) {
            __builtin_trap();
        }
    }
    const std::string request = netpull::buildGetRequest(*target);
    if (request.find("\r\n") != request.find(" HTTP/1.1\r\n") + 9) {
        __builtin_trap();
    }
    return 0;
}
