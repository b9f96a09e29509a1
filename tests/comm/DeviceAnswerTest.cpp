/*
 * Tests the parsing of device answers. In the simple form each block is a name, "#", a tab, a
 * status line and a value line, and parseSimpleAnswer searches the requested names in request
 * order; namesFromCommandText recovers those names from the command text. The array form carries
 * one block whose base64 payload parseArrayAnswer decodes into elements of the requested type,
 * checked against the requested word count, with a status for each way it can fail.
 */
#include "server/comm/DeviceAnswer.h"

#include "toolbox/Base64.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace comm;

// An empty string gives one empty name.
QList<QByteArray> split(const char* names) {
    QList<QByteArray> out;
    for (const QByteArray& n : QByteArray(names).split(',')) {
        out.append(n);
    }
    return out;
}

// The values expected are in request order; abandoned tells whether parsing gives up.
struct SimpleCase {
    const char* what;
    const char* answer;
    const char* names; // comma separated
    std::vector<const char*> values;
    bool abandoned;
};

class SimpleAnswerTest : public ::testing::TestWithParam<SimpleCase> {};

// A parse that gives up keeps the values found before the failure, as the missing-name case shows
// with {"1"}.
TEST_P(SimpleAnswerTest, FindsEachBlockBySearching) {
    const SimpleCase& c = GetParam();
    const SimpleAnswer got = parseSimpleAnswer(QByteArray(c.answer), split(c.names));
    std::vector<QByteArray> want;
    for (const char* v : c.values) {
        want.emplace_back(v);
    }
    EXPECT_EQ(got.values, want) << c.what;
    EXPECT_EQ(got.abandoned, c.abandoned) << c.what;
}

// The search starts at the fourth byte and finds names only in request order; a status other than
// exactly "0" gives kFailedValue without moving the search position, and a missing tab or closing
// line feed abandons.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimpleAnswerTest,
    ::testing::Values(
        SimpleCase{"three blocks",
                   "OK\nA#x\t0\n1\nB#\t0\n2\nC#Long\t0\n-3\n",
                   "A,B,C",
                   {"1", "2", "-3"},
                   false},
        SimpleCase{"status 1 in the middle",
                   "xyzA#\t0\n1\nB#\t1\n\nC#\t0\n3\n",
                   "A,B,C",
                   {"1", kFailedValue, "3"},
                   false},
        SimpleCase{"a missing name abandons", "xyzA#\t0\n1\nC#\t0\n3\n", "A,B,C", {"1"}, true},
        SimpleCase{"first three characters never searched", "A#\t0\n1\n", "A", {}, true},
        SimpleCase{"third character still not searched", "xyA#\t0\n1\n", "A", {}, true},
        SimpleCase{"fourth character searched", "xyzA#\t0\n1\n", "A", {"1"}, false},
        SimpleCase{"out of request order", "xyzA#\t0\n1\nB#\t0\n2\n", "B,A", {"2"}, true},
        // A failed status leaves the search position, so a later block may come first.
        SimpleCase{"failed status does not move",
                   "xyzB#\t0\n2\nA#\t1\n\n",
                   "A,B",
                   {kFailedValue, "2"},
                   false},
        SimpleCase{"name must be followed by #", "xyzAB#\t0\n9\nA#\t0\n1\n", "A", {"1"}, false},
        SimpleCase{"value kept as sent", "xyzA#\t0\n 12.5 \n", "A", {" 12.5 "}, false},
        SimpleCase{"empty status fails the variable", "xyzA#\t\n\n", "A", {kFailedValue}, false},
        SimpleCase{"status other than exactly 0",
                   "xyzA#\t00\n1\nB#\t0\r\n2\r\n",
                   "A,B",
                   {kFailedValue, kFailedValue},
                   false},
        SimpleCase{"tab after the line feed", "xyzA#\n\t0\n1\n", "A", {}, true},
        SimpleCase{"no tab", "xyzA#0\n1\n", "A", {}, true},
        SimpleCase{"no line feed closing the value", "xyzA#\t0\n1", "A", {}, true},
        SimpleCase{"failed variable still needs its separators", "xyzA#\t1\n", "A", {}, true},
        SimpleCase{"same name twice", "xyzA#\t0\n1\nA#\t0\n2\n", "A,A", {"1", "2"}, false},
        SimpleCase{"empty answer", "", "A", {}, true}));

// An answer longer than kMaxAnswerBytes, or more than kMaxSimpleNames names, is abandoned even
// when the first block would parse.
TEST(SimpleAnswer, RefusesOversizedInput) {
    const QByteArray huge = "xyzA#\t0\n1\n" + QByteArray(kMaxAnswerBytes, 'x');
    EXPECT_TRUE(parseSimpleAnswer(huge, {"A"}).abandoned);
    QList<QByteArray> many(kMaxSimpleNames + 1, QByteArray("A"));
    EXPECT_TRUE(parseSimpleAnswer("xyzA#\t0\n1\n", many).abandoned);
}

// Each name ends before the character ahead of the next lowercase "var", the "&" in a well-formed
// text; a "var" inside a name cuts it short, a cut before the name's start fails, and fewer names
// than count fail, while count 0 gives an empty list.
TEST(CommandText, NamesAreCutAtTheLowercaseVar) {
    const struct {
        const char* text;
        int count;
        std::optional<const char*> names;
    } cases[] = {
        {"&var1=V6&var2=V7", 2, "V6,V7"},
        {"&var1=V1&var2=V2&var3=V3&var4=V4&var5=V5", 5, "V1,V2,V3,V4,V5"},
        {"&var1=myvarX&var2=V7", 2, "m,V7"}, // cut before the character ahead of "var"
        {"&var1=Tvar", 1, ""},               // cut to an empty name
        {"&var1=VAR1&var2=X", 2, "VAR1,X"},  // only lowercase cuts
        {"&var1=varA", 1, std::nullopt},     // negative length
        {"&var1=V1", 2, std::nullopt},       // fewer names than the count
        {"novars", 1, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = namesFromCommandText(QByteArray(c.text), c.count);
        ASSERT_EQ(got.has_value(), c.names.has_value()) << c.text;
        if (got) {
            EXPECT_EQ(*got, split(*c.names)) << c.text;
        }
    }
    EXPECT_EQ(namesFromCommandText("&var1=V1", 0), QList<QByteArray>{});
}

// Fewer than two line feeds give no payload, and a CR before a line feed does not make a second
// one; a CRLF inside the payload stays in it.
TEST(ArrayAnswer, PayloadNeedsTwoLineFeeds) {
    const struct {
        const char* answer;
        std::optional<const char*> payload;
    } cases[] = {
        {"", std::nullopt},
        {"0\r\nAQID", std::nullopt},
        {"0\nAQID", std::nullopt},
        {"0\nAQID\r\n", "\nAQID"},
        {"W1#ArrayInt\t0\nAQ\r\nID\r\n", "\nAQ\r\nID"},
        {"\n\n", ""},
        {"x\n\n", ""},
    };
    for (const auto& c : cases) {
        const QByteArray answer(c.answer); // the payload is a view into it
        const auto got = arrayPayload(answer);
        ASSERT_EQ(got.has_value(), c.payload.has_value()) << c.answer;
        if (got) {
            EXPECT_EQ(*got, QByteArrayView(*c.payload)) << c.answer;
        }
    }
}

// A one-block answer for name "W" with status 0 whose payload is the base64 of the given bytes.
QByteArray answerBytes(std::initializer_list<int> bytes) {
    QByteArray raw;
    for (int b : bytes) {
        raw.append(static_cast<char>(b));
    }
    return "W#\t0\n" + toolbox::base64Encode(raw) + "\r\n";
}

// Gives an empty vector when the variant holds another type, so a wrong element type fails the
// comparison.
template <typename T> std::vector<T> elements(const ArrayAnswer& a) {
    const auto* v = std::get_if<std::vector<T>>(&a.elements);
    return v ? *v : std::vector<T>{};
}

// Int elements are 16-bit little-endian, one word each: 34 12 gives 0x1234 and 00 80 gives -32768.
TEST(ArrayAnswer, DecodesIntElementsLittleEndian) {
    const struct {
        QByteArray answer;
        int words;
        std::vector<std::int16_t> want;
    } cases[] = {
        {answerBytes({0xFF, 0xFF}), 1, {-1}},
        {answerBytes({0x34, 0x12, 0x00, 0x80}), 2, {0x1234, -32768}},
    };
    for (const auto& c : cases) {
        const ArrayAnswer got = parseArrayAnswer(c.answer, "W", kArrayIntType, c.words);
        EXPECT_EQ(got.status, ArrayAnswerStatus::Ok) << c.answer.constData();
        EXPECT_EQ(elements<std::int16_t>(got), c.want) << c.answer.constData();
    }
}

// A long is two little-endian words, high word first: 01 00 02 00 gives 1 * 65536 + 2 = 65538.
TEST(ArrayAnswer, DecodesLongElementsHighWordFirst) {
    const struct {
        QByteArray answer;
        int words;
        ArrayAnswerStatus status;
        std::vector<std::int32_t> want;
    } cases[] = {
        {answerBytes({0x01, 0x00, 0x02, 0x00}), 2, ArrayAnswerStatus::Ok, {65538}},
        {answerBytes({0xFF, 0xFF, 0xFF, 0xFF}), 2, ArrayAnswerStatus::Ok, {-1}},
        {answerBytes({0x00, 0x80, 0x00, 0x00}),
         2,
         ArrayAnswerStatus::Ok,
         {std::numeric_limits<std::int32_t>::min()}},
        {answerBytes({0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x03, 0x00}),
         4,
         ArrayAnswerStatus::Ok,
         {65538, 3}},
    };
    for (const auto& c : cases) {
        const ArrayAnswer got = parseArrayAnswer(c.answer, "W", kArrayLongType, c.words);
        EXPECT_EQ(got.status, c.status) << c.answer.constData();
        EXPECT_EQ(elements<std::int32_t>(got), c.want) << c.answer.constData();
    }
}

// Floats take 4 bytes and 2 words each, so 6 words give 3 elements; 00 00 80 3F is 1.0.
TEST(ArrayAnswer, DecodesFloatElementsLittleEndian) {
    const ArrayAnswer one = parseArrayAnswer(
        answerBytes({0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x20, 0xC1, 0x00, 0x00, 0x00, 0x00}), "W",
        kArrayFloatType, 6);
    ASSERT_EQ(one.status, ArrayAnswerStatus::Ok);
    EXPECT_EQ(elements<float>(one), (std::vector<float>{1.0f, -10.0f, 0.0f}));
}

// The request asks for exactly the bytes of its elements: any other payload is no value.
TEST(ArrayAnswer, PayloadOfAnotherSizeIsWrongSize) {
    // Any payload whose decoded size differs from words * 2 bytes, text that is not base64
    // included, gives WrongSize and leaves the variant at index 0 with no vector.
    const struct {
        int type;
        QByteArray answer;
        int words;
    } cases[] = {
        {kArrayIntType, answerBytes({0x01, 0x00}), 3},                   // short
        {kArrayIntType, answerBytes({0x01, 0x00, 0xFF, 0xFF, 0x05}), 2}, // odd byte
        {kArrayIntType, answerBytes({0x01, 0x00, 0x02, 0x00}), 1},       // long
        {kArrayLongType, answerBytes({0x01, 0x00, 0x02, 0x00, 0x09}), 4},
        {kArrayLongType, answerBytes({0x01, 0x00, 0x02, 0x00, 0x09, 0x09}), 4}, // incomplete
        {kArrayLongType, answerBytes({0x01, 0x00, 0x02, 0x00, 0x09, 0x09, 0x09}), 4},
        {kArrayLongType, answerBytes({}), 4},
        {kArrayFloatType, answerBytes({0x00, 0x00, 0x80}), 2},
        {kArrayFloatType, "W#\t0\n<html><body>Login</body></html>\r\n", 2},
    };
    for (const auto& c : cases) {
        const ArrayAnswer got = parseArrayAnswer(c.answer, "W", c.type, c.words);
        EXPECT_EQ(got.status, ArrayAnswerStatus::WrongSize) << c.answer.toHex().constData();
        EXPECT_EQ(got.elements.index(), 0u) << c.answer.toHex().constData();
    }
}

// An answer for another variable is no value of the one asked for, even of the right size.
TEST(ArrayAnswer, AnswerForAnotherNameIsOtherName) {
    // Four bytes fit kArrayIntType with 2 words; only an exact name before "#" matches, so a
    // prefix, a suffix, a shorter name, a missing "#" or a name after a line feed give OtherName.
    const QByteArray payload = toolbox::base64Encode(QByteArray::fromHex("01000200")) + "\r\n";
    const struct {
        QByteArray answer;
        const char* name;
        ArrayAnswerStatus status;
    } cases[] = {
        {"AI#ArrayInt\t0\n" + payload, "AI", ArrayAnswerStatus::Ok},
        {"XAI#ArrayInt\t0\n" + payload, "AI", ArrayAnswerStatus::OtherName},
        {"AIX#ArrayInt\t0\n" + payload, "AI", ArrayAnswerStatus::OtherName},
        {"A#ArrayInt\t0\n" + payload, "AI", ArrayAnswerStatus::OtherName},
        {"AI\t0\n" + payload, "AI", ArrayAnswerStatus::OtherName},
        {"\nAI#\n" + payload, "AI", ArrayAnswerStatus::OtherName},
    };
    for (const auto& c : cases) {
        const ArrayAnswer got = parseArrayAnswer(c.answer, c.name, kArrayIntType, 2);
        EXPECT_EQ(got.status, c.status) << c.answer.constData();
        EXPECT_EQ(got.elements.index() != 0, c.status == ArrayAnswerStatus::Ok);
    }
}

// The name runs from "&var=" to the last "&offs=", so "A&offs=B" is kept whole; either marker
// missing gives nullopt, while an empty name is accepted.
TEST(ArrayAnswer, NameOfCommandText) {
    const struct {
        const char* text;
        std::optional<const char*> name;
    } cases[] = {
        {"&var=W1&offs=10&size=16", "W1"}, {"&var=A&offs=B&offs=0&size=4", "A&offs=B"},
        {"&var=&offs=0&size=4", ""},       {"&var=W1", std::nullopt},
        {"var=W1&offs=0", std::nullopt},   {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = arrayNameFromCommandText(c.text);
        ASSERT_EQ(got.has_value(), c.name.has_value()) << c.text;
        if (got) {
            EXPECT_EQ(*got, QByteArrayView(*c.name)) << c.text;
        }
    }
}

// 100 elements make 200 bytes, low byte i and high byte 0, encoded in lines of 76 characters; the
// breaks are skipped in decoding, so element 99 is 99.
TEST(ArrayAnswer, LongPayloadWithLineBreaksDecodes) {
    QByteArray raw;
    for (int i = 0; i < 100; ++i) {
        raw.append(static_cast<char>(i)).append('\0');
    }
    const QByteArray answer =
        "W#\t0\n" + toolbox::base64Encode(raw, toolbox::Base64Lines::Crlf76) + "\r\n";
    ASSERT_GT(answer.count('\n'), 3);
    const std::vector<std::int16_t> got =
        elements<std::int16_t>(parseArrayAnswer(answer, "W", kArrayIntType, 100));
    ASSERT_EQ(got.size(), 100u);
    EXPECT_EQ(got[99], 99);
}

// Status 1 or an empty answer gives Malformed and type 3 gives NotAnArray; words is capped at
// 32767 before the size check, so 1 << 30 still matches the 65534-byte payload, and a negative
// count gives no elements.
TEST(ArrayAnswer, MalformedAndOtherTypes) {
    EXPECT_EQ(parseArrayAnswer("W#\t1\n", "W", kArrayIntType, 2).status,
              ArrayAnswerStatus::Malformed);
    EXPECT_EQ(parseArrayAnswer("", "W", kArrayLongType, 2).status, ArrayAnswerStatus::Malformed);
    EXPECT_EQ(parseArrayAnswer(answerBytes({1, 0}), "W", 3, 2).status,
              ArrayAnswerStatus::NotAnArray);
    // Counts are bounded whatever the command says.
    const QByteArray full = "W#\t0\n" + toolbox::base64Encode(QByteArray(2 * 32767, '\1')) + "\r\n";
    EXPECT_EQ(elements<std::int16_t>(parseArrayAnswer(full, "W", kArrayIntType, 1 << 30)).size(),
              32767u);
    EXPECT_TRUE(
        elements<std::int16_t>(parseArrayAnswer(answerBytes({}), "W", kArrayIntType, -5)).empty());
}

} // namespace
