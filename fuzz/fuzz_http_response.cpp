// Arbitrary bytes as a device's answer, fed whole and in random pieces: the parser must not
// crash, must respect its limits, and must reach the same verdict however the bytes are split.
#include "netpull/HttpResponseParser.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

namespace {

struct Verdict {
    netpull::HttpResponseParser::State state;
    int status;
    std::string body;
    bool keepAlive;
    std::size_t consumed;
};

Verdict parse(const std::string& input, netpull::HttpLimits limits, bool eof, std::uint32_t seed) {
    netpull::HttpResponseParser parser(limits);
    std::size_t consumed = 0;
    std::size_t from = 0;
    while (from < input.size()) {
        std::size_t piece = input.size() - from;
        if (seed != 0) {
            seed ^= seed << 13;
            seed ^= seed >> 17;
            seed ^= seed << 5;
            piece = std::min<std::size_t>(piece, 1 + seed % 97);
        }
        const std::size_t used = parser.feed(std::string_view(input).substr(from, piece));
        if (used > piece) {
            __builtin_trap();
        }
        consumed += used;
        from += piece;
    }
    if (eof) {
        parser.finishAtEof();
    }
    if (parser.body().size() > limits.maxBodyBytes) {
        __builtin_trap();
    }
    Verdict v{parser.getState(), parser.StatusCode(), parser.takeBody(), parser.keepAlive(),
              consumed};
    if (v.state == netpull::HttpResponseParser::State::Failed) {
        // The reason reaches the developer log: every failure has one.
        if (parser.failureReason() == nullptr || *parser.failureReason() == '\0') {
            __builtin_trap();
        }
        // How far a failing parser read is of no interest.
        v = Verdict{v.state, 0, {}, false, 0};
    }
    return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider provider(data, size);
    const bool smallLimits = provider.ConsumeBool();
    const bool eof = provider.ConsumeBool();
    const std::uint32_t seed = provider.ConsumeIntegral<std::uint32_t>() | 1u;
    const std::string input = provider.ConsumeRemainingBytesAsString();
    const netpull::HttpLimits limits =
        smallLimits ? netpull::HttpLimits{256, 64} : netpull::HttpLimits{};

    const Verdict whole = parse(input, limits, eof, 0);
    const Verdict split = parse(input, limits, eof, seed);
    if (whole.state != split.state || whole.status != split.status || whole.body != split.body ||
        whole.keepAlive != split.keepAlive || whole.consumed != split.consumed) {
        __builtin_trap();
    }
    return 0;
}
