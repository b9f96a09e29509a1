/*
 * Turns two entries of the folder's settings file into toolkit limits. The session time-out
 * maximum in seconds becomes milliseconds (600 gives 600000.0), and the per-address connection
 * count becomes an unsigned count.
 */
#include "server/app/UaLimits.h"

#include "server/core/Settings.h"

namespace opckvrn {

OpcUaToolkit::Limits uaLimitSettings(const QString& folder) {
    OpcUaToolkit::Limits limits;
    const Settings settings(folder);
    limits.maxSessionTimeoutMs =
        1000.0 * static_cast<double>(settings.integer(Setting::SessionTimeoutMax));
    limits.maxConnectionsPerPeer =
        static_cast<std::uint32_t>(settings.integer(Setting::ConnectionsPerAddress));
    return limits;
}

} // namespace opckvrn
