/*
 * Converts between Windows-1252 bytes and Qt text, and folds letter case for byte names. Only 0x80
 * to 0x9F differ from Latin-1, so both directions go through the 32-entry kHigh table there and
 * copy every other byte or character as its own code. Both directions first copy plain ASCII in
 * 64-bit blocks, then fall back to the per-character loop at the first block holding a non-ASCII
 * unit. kFold is built once by makeFold and serves fold and sameName.
 */
#include "toolbox/Windows1252.h"

#include <cstdint>
#include <cstring>

namespace toolbox {

namespace {

// 0x80..0x9F; the five unassigned bytes map to the C1 controls of the same value so that they
// survive a read and write unchanged.
constexpr char16_t kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Linear search over the 32 entries; a character found in none of them, e.g. U+0080 or a Greek
// letter, becomes '?'.
unsigned char encodeHigh(char16_t c) {
    for (unsigned i = 0; i < 32; ++i) {
        if (kHigh[i] == c) {
            return static_cast<unsigned char>(0x80 + i);
        }
    }
    return '?';
}

constexpr std::array<unsigned char, 256> makeFold() {
    std::array<unsigned char, 256> fold{};
    for (unsigned i = 0; i < 256; ++i) {
        fold[i] = static_cast<unsigned char>(i);
    }
    for (unsigned i = 'A'; i <= 'Z'; ++i) {
        fold[i] = static_cast<unsigned char>(i + 32);
    }
    for (unsigned i = 0xC0; i <= 0xDE; ++i) {
        // 0xD7 and 0xF7 are the multiplication and division signs, not a letter pair; 0xDF has no
        // single-byte capital and lies outside the range.
        if (i != 0xD7) { // multiplication sign
            fold[i] = static_cast<unsigned char>(i + 32);
        }
    }
    // These upper-case letters sit in 0x80..0x9F with their lower-case forms 16 bytes higher, and
    // Y diaeresis pairs with 0xFF.
    fold[0x8A] = 0x9A; // S caron
    fold[0x8C] = 0x9C; // OE
    fold[0x8E] = 0x9E; // Z caron
    fold[0x9F] = 0xFF; // Y diaeresis
    return fold;
}

} // namespace

const std::array<unsigned char, 256> Windows1252::kFold = makeFold();

QString Windows1252::decode(std::string_view bytes) {
    QString text(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    QChar* out = text.data();
    const char* in = bytes.data();
    const char* const end = in + bytes.size();
    // Plain ASCII, the usual text, eight bytes at a time.
    while (end - in >= 8) {
        std::uint64_t block = 0;
        std::memcpy(&block, in, sizeof block);
        // Any byte with its top bit set ends the fast path; the tail loop restarts from that
        // block's first byte.
        if ((block & 0x8080808080808080u) != 0) {
            break;
        }
        for (int k = 0; k < 8; ++k) {
            out[k] = QChar(static_cast<char16_t>(in[k]));
        }
        in += 8;
        out += 8;
    }
    for (; in != end; ++in) {
        const auto byte = static_cast<unsigned char>(*in);
        *out++ = QChar(byte >= 0x80 && byte < 0xA0 ? kHigh[byte - 0x80] : char16_t(byte));
    }
    return text;
}

std::string Windows1252::encode(QStringView text) {
    std::string bytes;
    encodeInto(text, bytes);
    return bytes;
}

void Windows1252::encodeInto(QStringView text, std::string& out) {
    const qsizetype n = text.size();
    out.resize(static_cast<std::size_t>(n));
    char* bytes = out.data();
    qsizetype used = 0;
    qsizetype i = 0;
    // Plain ASCII, the usual text, four characters at a time.
    for (; i + 4 <= n; i += 4) {
        std::uint64_t block = 0;
        std::memcpy(&block, text.utf16() + i, sizeof block);
        // Each 16-bit lane is masked with 0xFF80, so the test holds for either byte order; a lane
        // of 0x80 or above ends the fast path.
        if ((block & 0xFF80FF80FF80FF80u) != 0) {
            break;
        }
        for (int k = 0; k < 4; ++k) {
            bytes[used++] = static_cast<char>(text[i + k].unicode());
        }
    }
    for (; i < n; ++i) {
        const char16_t c = text[i].unicode();
        // 0xA0..0xFF are the same code in Latin-1 and in this code page.
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            bytes[used++] = static_cast<char>(c);
        } else if (QChar::isHighSurrogate(c) && i + 1 < n && text[i + 1].isLowSurrogate()) {
            // A valid pair counts as one character and gives one '?'; an unpaired surrogate falls
            // through to encodeHigh and also gives '?'.
            bytes[used++] = '?';
            ++i;
        } else {
            bytes[used++] = static_cast<char>(encodeHigh(c));
        }
    }
    // The output never exceeds the input length, so the buffer sized to n only needs shrinking.
    out.resize(static_cast<std::size_t>(used));
}

} // namespace toolbox
