/*
 * Checks findLineBreak on 20-byte texts of one filler byte holding a single carriage return or
 * line feed at each position. Every start offset is tried, up to and including the length; the
 * expected result is the break's index when the start is at or before it, otherwise npos.
 */
#include "toolbox/LineBreaks.h"

#include <gtest/gtest.h>

#include <string>

using toolbox::findLineBreak;

// Line breaks are found in blocks and byte by byte: every position, start and neighbour byte.
TEST(LineBreaks, FoundWhereverTheyStand) {
    for (const char brk : {'\r', '\n'}) {
        // None of these fillers is a break, including high-bit bytes, other control bytes and NUL.
        for (const char filler : {'x', '\x8A', '\x8D', '\x0B', '\x0C', '\0'}) {
            for (std::size_t at = 0; at < 20; ++at) {
                std::string text(20, filler);
                text[at] = brk;
                for (std::size_t from = 0; from <= 20; ++from) {
                    EXPECT_EQ(findLineBreak(text, from), from <= at ? at : std::string::npos)
                        << int(brk) << " " << int(filler) << " " << at << " " << from;
                }
            }
        }
    }
    // The one-argument form searches from the start.
    EXPECT_EQ(findLineBreak(""), std::string::npos);
    EXPECT_EQ(findLineBreak(std::string(64, '\x8A')), std::string::npos);
}
