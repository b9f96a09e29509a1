/*
 * Tests the Windows-1252 codec: decode turns each byte into one QString character, encode turns
 * text back into bytes and writes '?' for characters the code page lacks, and fold lowers the case
 * of the code page's letters. Every byte value is checked for a lossless round trip, and both
 * directions are checked with a lone accent or emoji at every position of a longer text.
 */
#include "toolbox/Windows1252.h"

#include <gtest/gtest.h>

using toolbox::Windows1252;

namespace {

// All 256 byte values, including those the code page leaves unassigned, must decode to exactly one
// character each and encode back to the same bytes.
TEST(Windows1252Test, EveryByteRoundTrips) {
    std::string all;
    for (int i = 0; i < 256; ++i) {
        all.push_back(static_cast<char>(i));
    }
    const QString text = Windows1252::decode(all);
    ASSERT_EQ(text.size(), 256);
    EXPECT_EQ(Windows1252::encode(text), all);
}

TEST(Windows1252Test, Mappings) {
    struct Case {
        const char* utf8;
        std::string bytes;
    };
    const Case cases[] = {
        {"caff\xC3\xA8", "caff\xE8"},
        {"\xE2\x82\xAC", "\x80"},
        {"\xC5\xB8\xC5\x92", "\x9F\x8C"},
        {"\xE2\x80\x9C"
         "a"
         "\xE2\x80\x9D",
         "\x93"
         "a\x94"},
        {"\xE6\x97\xA5\xE6\x9C\xAC", "??"},
        {"\xF0\x9F\x98\x80", "?"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Windows1252::encode(QString::fromUtf8(c.utf8)), c.bytes) << c.utf8;
    }
    // Decoding runs the other way for bytes from both the 0x80–0x9F range and the Latin-1 range.
    EXPECT_EQ(Windows1252::decode("\x80\xE8\x9F"), QString::fromUtf8("€èŸ"));
}

// Plain text goes in blocks, other characters one by one: they meet at every position.
TEST(Windows1252Test, AccentsAnywhereInLongerTexts) {
    for (int at = 0; at < 20; ++at) {
        std::string bytes(20, 'x');
        bytes[static_cast<std::size_t>(at)] = '\xE8';
        QString text(20, QLatin1Char('x'));
        text[at] = QChar(0xE8);
        EXPECT_EQ(Windows1252::decode(bytes), text) << at;
        EXPECT_EQ(Windows1252::encode(text), bytes) << at;
        QString emoji = text;
        // The surrogate pair makes the text 21 QChars long while the expected bytes stay 20, so
        // the pair must collapse to one '?' wherever it sits.
        emoji.replace(at, 1, QString::fromUtf8("\xF0\x9F\x98\x80"));
        bytes[static_cast<std::size_t>(at)] = '?';
        EXPECT_EQ(Windows1252::encode(emoji), bytes) << at;
    }
}

TEST(Windows1252Test, FoldsLettersOfTheCodePage) {
    // Upper and lower are matched index by index, covering ASCII, the C0–DE block and the letters
    // the code page puts at 0x8A–0x9F. Each upper letter must fold to its partner, and each lower
    // letter must fold to itself.
    const std::string upper = "AZ\xC0\xC8\xDE\x8A\x8C\x8E\x9F";
    const std::string lower = "az\xE0\xE8\xFE\x9A\x9C\x9E\xFF";
    for (std::size_t i = 0; i < upper.size(); ++i) {
        EXPECT_EQ(Windows1252::fold(static_cast<unsigned char>(upper[i])),
                  static_cast<unsigned char>(lower[i]));
        EXPECT_EQ(Windows1252::fold(static_cast<unsigned char>(lower[i])),
                  static_cast<unsigned char>(lower[i]));
    }
    // 0xD7 sits among the uppercase letters but is not a letter, so it must stay unchanged.
    EXPECT_EQ(Windows1252::fold(0xD7), 0xD7); // multiplication sign
    EXPECT_EQ(Windows1252::fold('1'), '1');
}

} // namespace
