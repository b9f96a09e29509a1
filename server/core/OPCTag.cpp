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
                                std::int32_t quality, std::int32_t rights) {
    Handle = Stato().toolkit().CreateTag(name, initial, quality, rights);
    return 0;
}

bool OPCTag::UpdateOPC(const Variant& value, std::int32_t quality) {
    // What clients were sent is what the tag holds: a later republication with another quality
    // repeats the same value and type.
    if (&value != &Valore) {
        Valore = value;
    }
    Qualita = quality;
    return Stato().toolkit().UpdateTag(Handle, Valore, quality);
}

std::int32_t OPCTag::SospendiUpdate() {
    Stato().toolkit().SuspendTagUpdates(Handle, true);
    return 0;
}

std::int32_t OPCTag::RiprendiUpdate() {
    Stato().toolkit().SuspendTagUpdates(Handle, false);
    return 0;
}

bool OPCTag::Rimuovi() {
    return Stato().toolkit().RemoveTag(Handle);
}

} // namespace opckvrn
