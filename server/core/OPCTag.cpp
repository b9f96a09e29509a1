#include "server/core/OPCTag.h"

#include "server/core/ServerState.h"

namespace opckvrn {

void OPCTag::setID(const QString& id) {
    if (!idSet_) {
        id_ = id;
        idSet_ = true;
    }
}

std::int32_t OPCTag::createItem(const QByteArray& name, const Variant& initial,
                                std::int32_t initialQuality, std::int32_t rights) {
    handle = currentState().toolkit().createTag(name, initial, initialQuality, rights);
    return 0;
}

bool OPCTag::update(const Variant& newValue, std::int32_t newQuality) {
    // What clients were sent is what the tag holds: a later republication with another quality
    // repeats the same value and type.
    if (&newValue != &value) {
        value = newValue;
    }
    quality = newQuality;
    return currentState().toolkit().updateTag(handle, value, newQuality);
}

std::int32_t OPCTag::suspendUpdates() {
    currentState().toolkit().suspendTagUpdates(handle, true);
    return 0;
}

std::int32_t OPCTag::resumeUpdates() {
    currentState().toolkit().suspendTagUpdates(handle, false);
    return 0;
}

bool OPCTag::removeItem() {
    return currentState().toolkit().removeTag(handle);
}

} // namespace opckvrn
