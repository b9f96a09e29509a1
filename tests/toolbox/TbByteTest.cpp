/*
 * Checks the helpers that split integers, floats and doubles into words or bytes and join them
 * again, plus the step rounding done by roundUp. Every float and double result is compared through
 * std::bit_cast, so a NaN payload or a negative zero changed on the way would fail even where ==
 * could not tell. The byte-array helpers are checked at their edges. A range that does not fit
 * raises a "Wrong Array size" warning, which MessageRecorder catches, and writing never touches
 * memory past the span it is given.
 */
#include "toolbox/TbByte.h"

#include "tests/toolbox/MessageRecorder.h"
#include "toolbox/InitDLL.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

using toolbox::TbByte;

TEST(TbByte, SplitsWordsAndBytes) {
    const struct {
        std::int32_t value;
        std::int16_t lo;
        std::int16_t hi;
    } longs[] = {{0x12345678, 0x5678, 0x1234},
                 {0xABCD, -21555, 0},
                 {-1, -1, -1},
                 {0x7FFF0000, 0, 32767},
                 {std::numeric_limits<std::int32_t>::min(), 0, -32768},
                 {0x00008000, -32768, 0}};
    // The halves are signed. 0xABCD has its top bit set in 16 bits, so its low word reads as 43981
    // - 65536 = -21555.
    for (const auto& c : longs) {
        EXPECT_EQ(TbByte::loWordLong(c.value), c.lo) << c.value;
        EXPECT_EQ(TbByte::hiWordLong(c.value), c.hi) << c.value;
        EXPECT_EQ(TbByte::makeLong(c.lo, c.hi), c.value) << c.value;
    }
    const struct {
        std::int16_t value;
        std::uint8_t lo;
        std::uint8_t hi;
        std::int32_t unsignedValue;
    } words[] = {{-1, 255, 255, 65535},
                 {-256, 0, 255, 65280},
                 {0x1234, 0x34, 0x12, 0x1234},
                 {-32768, 0, 128, 32768},
                 {0, 0, 0, 0}};
    // -256 is 0xFF00, so its low byte is 0, its high byte 255 and its unsigned reading 65280.
    // makeInteger gives back the signed value and makeUInteger the 0 to 65535 one.
    for (const auto& c : words) {
        EXPECT_EQ(TbByte::loByte(c.value), c.lo) << c.value;
        EXPECT_EQ(TbByte::hiByte(c.value), c.hi) << c.value;
        EXPECT_EQ(TbByte::makeInteger(c.lo, c.hi), c.value) << c.value;
        EXPECT_EQ(TbByte::makeUInteger(c.lo, c.hi), c.unsignedValue) << c.value;
    }
    // makeLong takes the low word as unsigned bits, so -1 fills only the bottom 16 bits (65535).
    // -1 as the high word gives 0xFFFF0000, which is -65536.
    EXPECT_EQ(TbByte::makeLong(-1, 0), 65535);
    EXPECT_EQ(TbByte::makeLong(0, -1), -65536);
}

TEST(TbByte, SinglesJoinAndSplitBitForBit) {
    const std::uint32_t patterns[] = {
        0x3F800000u,              // 1.0
        0xBF800000u,              // -1.0
        0x00000000u, 0x80000000u, // +0, -0
        0x00000001u,              // smallest denormal
        0x7F800000u, 0xFF800000u, // infinities
        0x7FC00000u,              // quiet NaN
        0x7F800001u,              // signalling NaN with payload 1
        0xFFFFFFFFu,              // negative NaN, all payload bits
    };
    for (const auto bits : patterns) {
        // The low 16 bits go in as lo and the high 16 as hi, both cast to signed words as a caller
        // would hold them.
        const auto lo = static_cast<std::int16_t>(bits & 0xFFFF);
        const auto hi = static_cast<std::int16_t>(bits >> 16);
        const float joined = TbByte::makeSingle(lo, hi);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(joined), bits) << std::hex << bits;
        EXPECT_EQ(TbByte::loWordSingle(joined), lo) << std::hex << bits;
        EXPECT_EQ(TbByte::hiWordSingle(joined), hi) << std::hex << bits;
    }
    EXPECT_EQ(TbByte::makeSingle(0, 0x3F80), 1.0f);
    // -128 as a signed word is 0xFF80, the high half of negative infinity.
    EXPECT_TRUE(std::isinf(TbByte::makeSingle(0, -128))); // 0xFF80 0000
    EXPECT_TRUE(std::isnan(TbByte::makeSingle(1, 0x7F80)));
}

TEST(TbByte, DoublesJoinBitForBit) {
    const std::uint64_t patterns[] = {
        0x3FF0000000000000ull, 0xBFF0000000000000ull, 0x7FF0000000000000ull,
        0xFFF0000000000000ull, 0x7FF8000000000000ull, 0x7FF0000000000001ull,
        0x0000000000000001ull, 0x8000000000000000ull, 0x0123456789ABCDEFull};
    for (const auto bits : patterns) {
        const auto lo = static_cast<std::int32_t>(bits & 0xFFFFFFFFu);
        const auto hi = static_cast<std::int32_t>(bits >> 32);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(TbByte::makeDouble(lo, hi)), bits)
            << std::hex << bits;
        // doubleToByteArray lays the double out lowest byte first. For 1.0, bytes 6 and 7 hold
        // 0xF0 and 0x3F, as the byteToDouble check at the end also shows.
        std::array<std::uint8_t, 8> bytes{};
        ASSERT_TRUE(TbByte::doubleToByteArray(bytes, 0, std::bit_cast<double>(bits)));
        for (int k = 0; k < 8; ++k) {
            EXPECT_EQ(bytes[k], (bits >> (8 * k)) & 0xFF) << std::hex << bits << " byte " << k;
        }
        const double back = TbByte::byteToDouble(bytes[0], bytes[1], bytes[2], bytes[3], bytes[4],
                                                 bytes[5], bytes[6], bytes[7]);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(back), bits) << std::hex << bits;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(TbByte::byteArrayToDouble(bytes, 0)), bits);
    }
    EXPECT_EQ(TbByte::makeDouble(0, 0x3FF00000), 1.0);
    EXPECT_EQ(TbByte::byteToDouble(0, 0, 0, 0, 0, 0, 0xF0, 0x3F), 1.0);
}

TEST(TbByte, ByteArrayToDoubleRefusesARangeOutsideTheArray) {
    // Bytes 7 and 8 hold 0xF0 and 0x3F, so the eight bytes read from index 1 make 1.0.
    const std::array<std::uint8_t, 10> bytes{0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 0};
    const struct {
        std::int16_t index;
        int lowerBound;
        bool fits;
    } cases[] = {
        {1, 0, true},      {0, 0, true},       {2, 0, true},         {3, 0, false},
        {-1, 0, false},    {6, 5, true},       {4, 5, false},        {8, 5, false},
        {32767, 0, false}, {-32768, 0, false}, {32761, 32760, true},
    };
    // With ten bytes, the start (index minus lowerBound) fits only from 0 to 2. {6, 5} starts at 1
    // and fits, while {4, 5} starts at -1 and {8, 5} at 3, and neither fits. {32767, 0} and
    // {-32768, 0} sit at the ends of the 16-bit index range and must still be refused.
    for (const auto& c : cases) {
        // A fresh recorder for each case lets every refused range be checked for exactly one box.
        MessageRecorder recorder;
        const double value = TbByte::byteArrayToDouble(bytes, c.index, c.lowerBound);
        if (c.fits) {
            EXPECT_TRUE(recorder.boxes.empty()) << c.index;
        } else {
            // A refused range returns 0.0 along with the warning.
            EXPECT_EQ(value, 0.0) << c.index;
            ASSERT_EQ(recorder.boxes.size(), 1u) << c.index;
            EXPECT_EQ(recorder.boxes[0].text, "Wrong Array size");
            EXPECT_EQ(recorder.boxes[0].icon, toolbox::MessageIcon::Warning);
        }
    }
    MessageRecorder recorder;
    EXPECT_EQ(TbByte::byteArrayToDouble(bytes, 1), 1.0);
    TbByte::byteArrayToDouble(std::span(bytes).first(8), 0); // indexes 0 to 7 fit
    EXPECT_TRUE(recorder.boxes.empty());
}

TEST(TbByte, WrongArraySizeCarriesTheLibraryErrorTitle) {
    const std::array<std::uint8_t, 8> bytes{};
    MessageRecorder recorder;
    // setLanguage changes a library-wide setting. The InitDLL constructed after the first call
    // switches back to Italian, so the second box gets the Italian title.
    toolbox::InitDLL::setLanguage(toolbox::English);
    TbByte::byteArrayToDouble(bytes, 1);
    toolbox::InitDLL reset;
    TbByte::byteArrayToDouble(bytes, -1);
    ASSERT_EQ(recorder.boxes.size(), 2u);
    EXPECT_EQ(recorder.boxes[0].title, "Error!");
    EXPECT_EQ(recorder.boxes[1].title, "Errore!");
}

TEST(TbByte, DoubleToByteArrayNeverWritesPastTheDestination) {
    // The destination is the first 10 bytes; the rest is a guard that must stay untouched.
    std::array<std::uint8_t, 20> memory{};
    memory.fill(0xAA);
    const std::span<std::uint8_t> destination = std::span(memory).first(10);
    // Eight bytes starting at any of these indexes would fall outside the ten, since 3 already
    // needs bytes 3 to 10. None of the calls may write anything, so the whole 20-byte block is
    // checked after the refusals.
    for (const int index : {3, 9, 10, -1, 1000}) {
        EXPECT_FALSE(TbByte::doubleToByteArray(destination, index, 1.0)) << index;
    }
    for (std::size_t i = 0; i < memory.size(); ++i) {
        EXPECT_EQ(memory[i], 0xAA) << i;
    }
    // From index 2 the eight bytes end at byte 9, which holds 0x3F, the top byte of 1.0. Byte 10,
    // just past the span, keeps its 0xAA.
    EXPECT_TRUE(TbByte::doubleToByteArray(destination, 2, 1.0));
    EXPECT_EQ(memory[9], 0x3F);
    EXPECT_EQ(memory[10], 0xAA);
}

TEST(TbByte, RoundUpRoundsUpToTheStep) {
    // roundUp moves toward plus infinity, to the next multiple of 10 to the power minus decimals,
    // so -2.019 goes up to -2.01 and -0.5 to 0. Negative decimals give steps of 10 or 100, so 1234
    // with -2 becomes 1300.
    const struct {
        double value;
        std::int16_t decimals;
        double expected;
    } cases[] = {
        {2.001, 2, 2.01},
        {2, 2, 2},
        {-2.019, 2, -2.01},
        {0, 2, 0},
        {1234, -2, 1300},
        {1.00000000000005, 0, 1},
        {1.0000000000002, 0, 2},
        {0.001, 2, 0.01},
        {-0.001, 2, 0},
        {0.5, 0, 1},
        {-0.5, 0, 0},
        {1e-20, 3, 0},
        {2e-13, 0, 1},
        {1e20, 2, 1e20},
        {99.991, 2, 100},
        {5, -1, 10},
        {0.1, 1, 0.1},
        {0.3, 1, 0.3},
    };
    // The tolerance shows at the step. 1.00000000000005 lies 5e-14 above 1 and stays at 1, while
    // 1.0000000000002 lies 2e-13 above and goes to 2. In binary, 0.3 times 10 is
    // 3.0000000000000004, and the tolerance keeps the result at 0.3 instead of 0.4.
    for (const auto& c : cases) {
        EXPECT_EQ(TbByte::roundUp(c.value, c.decimals), c.expected)
            << c.value << " to " << c.decimals;
    }
    // NaN and both infinities come back unchanged.
    EXPECT_TRUE(std::isnan(TbByte::roundUp(std::nan(""), 2)));
    EXPECT_EQ(TbByte::roundUp(INFINITY, 2), INFINITY);
    EXPECT_EQ(TbByte::roundUp(-INFINITY, 2), -INFINITY);
}

TEST(TbByte, RoundUpKeepsLargeValuesThatSitOnAStep) {
    // p * value carries the binary error of value; from a thousand steps on it exceeds the
    // 1e-13 tolerance and a value written with exactly the given decimals moved up a step.
    const struct {
        double value;
        std::int16_t decimals;
    } cases[] = {{1000.0, 2},     {1000.07, 2}, {123456.78, 2}, {1000000.01, 2},
                 {98765.4321, 4}, {4503.5, 1},  {-1000.07, 2},  {12345678.9, 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(TbByte::roundUp(c.value, c.decimals), c.value) << c.value << " to " << c.decimals;
    }
    // A value truly past a step still moves up, so 1000.071 with two decimals gives 1000.08.
    EXPECT_EQ(TbByte::roundUp(1000.071, 2), 1000.08);
}

} // namespace
