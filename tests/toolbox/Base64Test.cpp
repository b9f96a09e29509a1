#include "toolbox/Base64.h"

#include <gtest/gtest.h>

namespace {

using toolbox::base64Decode;
using toolbox::base64Encode;
using toolbox::Base64Lines;

QByteArray bytesFromHex(int n) {
    QByteArray b;
    for (int i = 0; i < n; ++i) {
        b.append(static_cast<char>((i * 37 + 11) & 0xFF));
    }
    return b;
}

TEST(Base64, EncodesKnownVectors) {
    const struct {
        const char* plain;
        const char* encoded;
    } cases[] = {{"", ""},
                 {"f", "Zg=="},
                 {"fo", "Zm8="},
                 {"foo", "Zm9v"},
                 {"foob", "Zm9vYg=="},
                 {"fooba", "Zm9vYmE="},
                 {"foobar", "Zm9vYmFy"},
                 {"\xff\xfe\x80", "//6A"}};
    for (const auto& c : cases) {
        EXPECT_EQ(base64Encode(QByteArray(c.plain)), QByteArray(c.encoded)) << c.plain;
        EXPECT_EQ(base64Decode(QByteArray(c.encoded)), QByteArray(c.plain)) << c.encoded;
    }
}

TEST(Base64, BreaksLinesAfter76CharactersButNotAtTheEnd) {
    // 57 bytes fill exactly one line of 76 characters.
    EXPECT_EQ(base64Encode(bytesFromHex(57), Base64Lines::Crlf76).size(), 76);
    const QByteArray two = base64Encode(bytesFromHex(58), Base64Lines::Crlf76);
    EXPECT_EQ(two.size(), 76 + 2 + 4);
    EXPECT_EQ(two.mid(76, 2), QByteArray("\r\n"));
    const QByteArray full = base64Encode(bytesFromHex(114), Base64Lines::Crlf76);
    EXPECT_EQ(full.size(), 76 + 2 + 76);
    EXPECT_EQ(full.count('\n'), 1);
    EXPECT_EQ(base64Encode(bytesFromHex(200)).count('\n'), 0);
}

TEST(Base64, RoundTripsEveryLengthWithAndWithoutLineBreaks) {
    for (int n = 0; n <= 300; ++n) {
        const QByteArray plain = bytesFromHex(n);
        EXPECT_EQ(base64Decode(base64Encode(plain)), plain) << n;
        EXPECT_EQ(base64Decode(base64Encode(plain, Base64Lines::Crlf76)), plain) << n;
    }
}

TEST(Base64, DecodeSkipsStrayCharactersAndIgnoresAnIncompleteGroup) {
    const struct {
        const char* text;
        const char* plain;
    } cases[] = {
        {"\nZm9v\r\nYmFy\r\n", "foobar"}, // the payload of an array answer starts with LF
        {"Zm\r9v\nYm\r\nFy", "foobar"},   // breaks anywhere, not only every 76 characters
        {"Zm 9v!Ym*Fy", "foobar"},        // characters outside the alphabet are skipped
        {"Zm9vYg", "foo"},                // trailing group of two characters
        {"Zm9vYmE", "foo"},               // trailing group of three characters
        {"Zm9vYg=", "foo"},               // padding counts as a character of the group
        {"Zg==Zm9v", "f"},                // padding ends the data
        {"Zm=v", ""},                     // data after padding inside a group
        {"A===", ""},
        {"====", ""},
        {"\r\n\r\n", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base64Decode(QByteArray(c.text)), QByteArray(c.plain)) << c.text;
    }
}

} // namespace
