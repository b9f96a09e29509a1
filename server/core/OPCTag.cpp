#include "server/core/OPCTag.h"

#include "server/core/ServerState.h"

namespace opckvrn {

void OPCTag::setID(const QString& id) {
    if (!idSet_) {
        id_ = id;
        idSet_ = true;
    }
}

std::int32_t OPCTag::CreateTagF(const QByteArray& name, const Variant& initial,
                                std::int32_t initialQuality, std::int32_t rights) {
    Handle = CurrentState().toolkit().CreateTag(name, initial, initialQuality, rights);
    return 0;
}

bool OPCTag::UpdateOPC(const Variant& newValue, std::int32_t newQuality) {
    // What clients were sent is what the tag holds: a later republication with another quality
    // repeats the same value and type.
    if (&newValue != &Valore) {
        Valore = newValue;
    }
    Qualita = newQuality;
    return CurrentState().toolkit().UpdateTag(Handle, Valore, newQuality);
}

std::int32_t OPCTag::SospendiUpdate() {
    CurrentState().toolkit().SuspendTagUpdates(Handle, true);
    return 0;
}

std::int32_t OPCTag::RiprendiUpdate() {
    CurrentState().toolkit().SuspendTagUpdates(Handle, false);
    return 0;
}

bool OPCTag::Rimuovi() {
    return CurrentState().toolkit().RemoveTag(Handle);
}

} // namespace opckvrn
