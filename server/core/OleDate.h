#pragma once

#include <cstdint>
#include <optional>

namespace opckvrn {

// OLE dates count days from 1899-12-30 with the time of day as an unsigned fraction, also for
// negative days; ticks (OPC UA times and file times alike) count 100 ns from 1601-01-01. Dates
// before 1601 give 0 (the null time), dates past the tick range the largest tick count.
std::int64_t oleDateToTicks(double oleDate);
double ticksToOleDate(std::int64_t ticks);

// The file time of a date for the toolkit; nullopt for dates it cannot carry (not finite,
// before 1601 or past the tick range).
std::optional<std::uint64_t> oleDateToFileTime(double oleDate);

} // namespace opckvrn
