/*
 * Encodes and decodes Base64 with the standard alphabet and '=' padding. The encoder sizes the
 * output once from the input length and writes four characters for each three bytes; its put
 * helper adds CR LF whenever a 76-character line is full. The decoder looks up each character in a
 * 256-entry table built at compile time from the same alphabet, in which '=' is marked as padding
 * and every other byte as skipped. It emits bytes for each complete group of four.
 */
#include "toolbox/Base64.h"

#include <array>
#include <cstdint>

namespace toolbox {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Both markers are above 63, the largest 6-bit value, so they can never be mistaken for a digit.
constexpr std::uint8_t kSkip = 0xFF;
constexpr std::uint8_t kPad = 0xFE;
constexpr qsizetype kLineLength = 76;

constexpr std::array<std::uint8_t, 256> makeDecodeTable() {
    std::array<std::uint8_t, 256> table{};
    for (auto& entry : table) {
        entry = kSkip;
    }
    for (int i = 0; i < 64; ++i) {
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
    }
    table[static_cast<unsigned char>('=')] = kPad;
    return table;
}

constexpr std::array<std::uint8_t, 256> kDecodeTable = makeDecodeTable();

} // namespace

void appendBase64(QByteArray& out, QByteArrayView bytes, Base64Lines lines) {
    const qsizetype n = bytes.size();
    // Every started group of three bytes gives four characters, so 4 bytes give (4+2)/3*4 = 8.
    const qsizetype encoded = (n + 2) / 3 * 4;
    // A break goes between full lines only, never after the last line: 76 characters give
    // (76-1)/76 = 0 breaks, and 77 give 1.
    const qsizetype breaks =
        lines == Base64Lines::Crlf76 && encoded > 0 ? (encoded - 1) / kLineLength : 0;
    const qsizetype start = out.size();
    out.resize(start + encoded + 2 * breaks);
    char* dst = out.data() + start;
    const auto* src = reinterpret_cast<const unsigned char*>(bytes.data());

    qsizetype lineUsed = 0;
    auto put = [&](char c) {
        // The break is written just before the 77th character rather than after the 76th, so the
        // output never ends in CR LF.
        if (lines == Base64Lines::Crlf76 && lineUsed == kLineLength) {
            *dst++ = '\r';
            *dst++ = '\n';
            lineUsed = 0;
        }
        *dst++ = c;
        ++lineUsed;
    };

    qsizetype i = 0;
    for (; i + 3 <= n; i += 3) {
        const std::uint32_t v = (std::uint32_t{src[i]} << 16) | (std::uint32_t{src[i + 1]} << 8) |
                                std::uint32_t{src[i + 2]};
        put(kAlphabet[(v >> 18) & 0x3F]);
        put(kAlphabet[(v >> 12) & 0x3F]);
        put(kAlphabet[(v >> 6) & 0x3F]);
        put(kAlphabet[v & 0x3F]);
    }
    // One leftover byte gives two characters and "==", two leftover bytes give three characters
    // and "="; for example "M" encodes to "TQ==".
    if (const qsizetype rest = n - i; rest > 0) {
        std::uint32_t v = std::uint32_t{src[i]} << 16;
        if (rest == 2) {
            v |= std::uint32_t{src[i + 1]} << 8;
        }
        put(kAlphabet[(v >> 18) & 0x3F]);
        put(kAlphabet[(v >> 12) & 0x3F]);
        put(rest == 2 ? kAlphabet[(v >> 6) & 0x3F] : '=');
        put('=');
    }
}

QByteArray base64Encode(QByteArrayView bytes, Base64Lines lines) {
    QByteArray out;
    appendBase64(out, bytes, lines);
    return out;
}

QByteArray base64Decode(QByteArrayView text) {
    QByteArray out;
    // This is only a capacity guess: skipped characters can make the output smaller, never larger.
    out.reserve(text.size() / 4 * 3);
    std::uint32_t group = 0;
    int used = 0;    // significant characters in the group so far
    int padding = 0; // "=" among them
    for (const char c : text) {
        const std::uint8_t v = kDecodeTable[static_cast<unsigned char>(c)];
        if (v == kSkip) {
            continue;
        }
        if (v == kPad) {
            ++padding;
            // Padding still shifts the group, so the data bits keep their places within the 24-bit
            // group.
            group <<= 6;
        } else if (padding > 0) {
            // Data after padding inside one group: the group is broken, and padding ends the data.
            return out;
        } else {
            group = (group << 6) | v;
        }
        if (++used < 4) {
            continue;
        }
        // "X===" and "====" carry less than one byte.
        const int produced = padding == 0 ? 3 : 3 - padding;
        // For example, "TQ==" has padding 2 and gives 3-2 = 1 byte, taken from bits 16-23 of the
        // group.
        for (int k = 0; k < produced; ++k) {
            out.append(static_cast<char>((group >> (16 - 8 * k)) & 0xFF));
        }
        // A group with padding ends the data, so nothing after it is read.
        if (padding > 0) {
            return out;
        }
        group = 0;
        used = 0;
    }
    return out;
}

} // namespace toolbox
