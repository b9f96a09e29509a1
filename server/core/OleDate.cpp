/*
 * Converts OLE dates to 100 ns ticks since 1601 and back, and derives toolkit file times from
 * them. ticksToOleDate undoes the way oleDateToTicks folds negative dates, and oleDateToFileTime
 * rejects the values that oleDateToTicks clamps.
 */
#include "server/core/OleDate.h"

#include <cmath>
#include <limits>

namespace opckvrn {

namespace {

// 1899-12-30 is 109205 days after 1601-01-01.
constexpr double kDaysFrom1601 = 109205.0;
// 86400 seconds a day times ten million ticks a second.
constexpr double kTicksPerDay = 864000000000.0;

} // namespace

std::int64_t oleDateToTicks(double oleDate) {
    if (std::isnan(oleDate)) {
        return 0;
    }
    // The fraction is the time of day even for days before 1899-12-30.
    const double whole = std::trunc(oleDate);
    // For -1.25 (day -1 at 06:00), whole is -1 and linear is -0.75, a point on a continuous day
    // line; ticksToOleDate turns -0.75 back into -1.25.
    const double linear = whole + std::fabs(oleDate - whole);
    const double ticks = std::round((linear + kDaysFrom1601) * kTicksPerDay);
    // Also catches 1601-01-01 at midnight itself, so 0 always means no time.
    if (!(ticks > 0.0)) {
        return 0;
    }
    // 2^63 does not fit in int64, and casting it would be undefined.
    if (ticks >= 9223372036854775808.0) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return static_cast<std::int64_t>(ticks);
}

double ticksToOleDate(std::int64_t ticks) {
    const double linear = static_cast<double>(ticks) / kTicksPerDay - kDaysFrom1601;
    if (linear >= 0.0) {
        return linear;
    }
    const double day = std::floor(linear);
    const double fraction = linear - day;
    return fraction == 0.0 ? day : day - fraction;
}

std::optional<std::uint64_t> oleDateToFileTime(double oleDate) {
    if (!std::isfinite(oleDate)) {
        return std::nullopt;
    }
    const std::int64_t ticks = oleDateToTicks(oleDate);
    if (ticks <= 0 || ticks == std::numeric_limits<std::int64_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(ticks);
}

} // namespace opckvrn
