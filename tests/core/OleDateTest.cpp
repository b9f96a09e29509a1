/*
 * Checks the conversions between OLE dates, counted in days from 1899-12-30, and 100 ns ticks from
 * 1601-01-01. The cases cover the limits: dates at or before 1601 and NaN give 0, too large a date
 * saturates, negative dates with fractions round-trip exactly, and a file time exists only for
 * dates with a positive, finite tick count.
 */
#include "server/core/OleDate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace opckvrn;

TEST(Dates, TicksAndOleDates) {
    EXPECT_EQ(oleDateToTicks(-109205.0), 0);
    EXPECT_EQ(oleDateToTicks(-700000.0), 0); // before 1601: the null time
    EXPECT_EQ(oleDateToTicks(std::nan("")), 0);
    EXPECT_EQ(oleDateToTicks(1e300), std::numeric_limits<std::int64_t>::max());
    // Day 0 is 109205 days after 1601, at 864000000000 ticks per day (86400 s × 10^7).
    EXPECT_EQ(oleDateToTicks(0.0), 109205LL * 864000000000LL);
    // -1.25 is 1899-12-29 06:00, three quarters of a day before the origin.
    EXPECT_EQ(oleDateToTicks(-1.25), oleDateToTicks(0.0) - 648000000000LL);
    EXPECT_EQ(ticksToOleDate(oleDateToTicks(-1.25)), -1.25);
    EXPECT_EQ(ticksToOleDate(oleDateToTicks(-3.0)), -3.0);
    EXPECT_EQ(ticksToOleDate(oleDateToTicks(45292.75)), 45292.75);
}

// Both toolkits take creation times through this one conversion.
TEST(Dates, FileTimesOnlyForDatesAToolkitCanCarry) {
    // The file time equals the tick count wherever one exists.
    EXPECT_EQ(oleDateToFileTime(0.0), std::optional<std::uint64_t>(109205ULL * 864000000000ULL));
    EXPECT_EQ(oleDateToFileTime(45292.75),
              std::optional<std::uint64_t>(static_cast<std::uint64_t>(oleDateToTicks(45292.75))));
    for (const double date :
         {std::nan(""), std::numeric_limits<double>::infinity(), -109205.0, -700000.0, 1e300}) {
        EXPECT_FALSE(oleDateToFileTime(date)) << date;
    }
}
