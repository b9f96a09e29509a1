#include "server/app/UaLimits.h"

#include "server/core/Logging.h"
#include "server/core/SettingsKeys.h"
#include "toolbox/Ini.h"

namespace opckvrn {

namespace {

// The whole number of the key within [low, high], else fallback.
long long Bounded(const toolbox::Ini& ini, const QString& key, long long fallback, long long low,
                  long long high) {
    const QString text = ini.LeggiChiave(key, QString::number(fallback)).trimmed();
    bool ok = false;
    const long long value = text.toLongLong(&ok);
    if (ok && value >= low && value <= high) {
        return value;
    }
    qCWarning(lcApp).noquote() << "settings:" << key << "=" << text << "is not a number from" << low
                               << "to" << high << "; using" << fallback;
    return fallback;
}

} // namespace

OpcUaToolkit::Limits UaLimitSettings(const QString& folder) {
    OpcUaToolkit::Limits limits;
    toolbox::Ini ini;
    ini.setFile(folder + QLatin1Char('/') + kSettingsFileName);
    ini.setSezione(kSectionUaLimits);
    // Below ten seconds a session would not survive a client's own reconnection.
    limits.maxSessionTimeoutMs =
        1000.0 * static_cast<double>(Bounded(
                     ini, kKeySessionTimeoutMax,
                     static_cast<long long>(limits.maxSessionTimeoutMs / 1000.0), 10, 86400));
    limits.maxConnectionsPerPeer = static_cast<std::uint32_t>(
        Bounded(ini, kKeyConnectionsPerAddress, limits.maxConnectionsPerPeer, 1, 10000));
    return limits;
}

} // namespace opckvrn
