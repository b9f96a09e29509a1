#pragma once

#include "toolbox/Variant.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace opckvrn {

using toolbox::Variant;

// OPC quality codes pushed to the toolkit.
inline constexpr std::int32_t kQualityGood = 192;
inline constexpr std::int32_t kQualityUncertain = 64;
inline constexpr std::int32_t kQualityLastKnown = 20;
inline constexpr std::int32_t kQualityBad = 0;
inline constexpr std::int32_t kQualityNotConnected = 8;
// The device sent a value the item's type cannot hold: a configuration fault, not a dead link.
inline constexpr std::int32_t kQualityConfigError = 4;

// Read group of the tags the server makes itself: never polled, written directly by clients.
inline constexpr std::int16_t kGroupServer = 10;

// One published variable: the item clients see and the device variable behind it.
class OPCTag {
public:
    QString deviceVariable;
    std::int32_t handle = 0;
    Variant value;
    std::int32_t dataType = 0;
    std::int32_t accessRights = 0;
    std::int16_t ppp = 0;
    std::int16_t arrayOffset = 0;
    QString description;
    QString deviceAddress;
    std::int16_t group = 0;
    QString deviceName;
    bool linkActive = false;
    int retries = 0;
    std::int32_t quality = 0;
    // The program type code (vtCode) of the value the tag's item was made with: the item's type
    // for good, which every value published to it must fit.
    std::uint16_t itemType = 0;

    const QString& ID() const { return id_; }
    // The first assignment sticks; later ones are ignored.
    void setID(const QString& id);

    std::int32_t createItem(const QByteArray& name, const Variant& initial,
                            std::int32_t initialQuality, std::int32_t rights);
    // Stores the value and quality and publishes them, in one step.
    bool update(const Variant& newValue, std::int32_t newQuality);
    std::int32_t suspendUpdates();
    std::int32_t resumeUpdates();
    bool removeItem();

private:
    QString id_;
    bool idSet_ = false;
};

} // namespace opckvrn
