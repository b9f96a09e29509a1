/*
 * Initialises the OPC server toolkit once per call. It first tears down an earlier initialisation,
 * then sets vendor info and the class id and starts the toolkit. The view's status text and root
 * node follow the result of InitWTOPCsvr. Finally the write, unknown-item and item-removal
 * notifications are routed to the Notifica handlers.
 */
#include "server/app/Inizializzazione.h"

#include "server/core/DataTypes.h"
#include "server/core/Notifiche.h"
#include "server/core/ServerState.h"
#include "server/core/StringTable.h"

namespace opckvrn {

std::optional<Toolkit::ClassId> GuidInByte(const QString& guid) {
    // Only text of exactly 38 characters is accepted. Any pair that is not hexadecimal also yields
    // nullopt.
    if (guid.size() != 38) {
        return std::nullopt;
    }
    // 1-based positions of the hexadecimal pairs, in binary order.
    static constexpr int kPairs[16] = {8, 6, 4, 2, 13, 11, 18, 16, 21, 23, 26, 28, 30, 32, 34, 36};
    Toolkit::ClassId out{};
    for (int i = 0; i < 16; ++i) {
        bool ok = false;
        const uint byte = guid.mid(kPairs[i] - 1, 2).toUInt(&ok, 16);
        if (!ok) {
            return std::nullopt;
        }
        out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(byte);
    }
    return out;
}

void InizializzaServer() {
    ServerState& state = CurrentState();
    Toolkit& toolkit = state.toolkit();
    // An initialised server is uninitialised first, so calling this twice restarts the toolkit
    // rather than initialising it on top.
    if (state.ServerInizializzato == 1) {
        toolkit.UninitWTOPCsvr();
        state.ServerInizializzato = 0;
    }
    // Text that cannot be parsed falls back to a value-initialised ClassId.
    const Toolkit::ClassId classId = GuidInByte(kClassId).value_or(Toolkit::ClassId{});
    state.EsitoServer = toolkit.SetVendorInfo(StringaInByte(kVendor));
    state.EsitoServer =
        toolkit.InitWTOPCsvr(classId, static_cast<std::uint32_t>(state.TempoServer));
    // The status text and root node state here follow InitWTOPCsvr alone, since the registrations
    // below overwrite EsitoServer.
    if (state.EsitoServer) {
        state.view().setStatusText(Testo(Text::InitialisationCorrect));
        state.view().setRootNodeState(true);
        state.ServerInizializzato = 1;
    } else {
        state.view().setStatusText(Testo(Text::Error) + QStringLiteral("False"));
        state.view().setRootNodeState(false);
        state.ServerInizializzato = 0;
    }
    state.EsitoServer = toolkit.EnableWriteNotification(
        [](std::int32_t handle, const Variant& value) { NotificaScrittura(handle, value); }, true);
    state.EsitoServer =
        toolkit.EnableUnknownItemNotification([](const QByteArray& path, const QByteArray& name) {
            NotificaItemSconosciuto(path, name);
        });
    state.EsitoServer = toolkit.EnableItemRemovalNotification(
        [](std::int32_t handle) { NotificaRimozione(handle); });
}

} // namespace opckvrn
