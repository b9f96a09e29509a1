/*
 * Turns the registry form of a GUID into the toolkit's class-id bytes, and initialises or
 * re-initialises the toolkit of the current server state. The view's status text and root node are
 * set to match the result. It then hooks client writes, unknown items and item removals to the
 * free notification handlers. On a repeat call the toolkit is uninitialised first.
 */
#include "server/app/ServerRegistration.h"

#include "server/core/ClientNotifications.h"
#include "server/core/DataTypes.h"
#include "server/core/ServerState.h"
#include "server/core/StringTable.h"

namespace opckvrn {

std::optional<Toolkit::ClassId> guidBytes(const QString& guid) {
    // Only the braced 38-character form is accepted; any other length gives nullopt.
    if (guid.size() != 38) {
        return std::nullopt;
    }
    // 1-based positions of the hexadecimal pairs, in binary order.
    static constexpr int kPairs[16] = {8, 6, 4, 2, 13, 11, 18, 16, 21, 23, 26, 28, 30, 32, 34, 36};
    Toolkit::ClassId out{};
    for (int i = 0; i < 16; ++i) {
        bool ok = false;
        // kPairs holds 1-based positions, hence the - 1 for mid's 0-based index. toUInt with base
        // 16 fails on a pair that is not hexadecimal, and that failure gives nullopt.
        const uint byte = guid.mid(kPairs[i] - 1, 2).toUInt(&ok, 16);
        if (!ok) {
            return std::nullopt;
        }
        out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(byte);
    }
    return out;
}

void initialiseServer() {
    ServerState& state = currentState();
    Toolkit& toolkit = state.toolkit();
    if (state.serverInitialised == 1) {
        toolkit.uninitWTOPCsvr();
        state.serverInitialised = 0;
    }
    const Toolkit::ClassId classId = guidBytes(kClassId).value_or(Toolkit::ClassId{});
    state.serverRegistered = toolkit.setVendorInfo(stringToBytes(kVendor));
    // serverTime is passed narrowed to 32 bits.
    state.serverRegistered =
        toolkit.initWTOPCsvr(classId, static_cast<std::uint32_t>(state.serverTime));
    // The status text, the root-node state and serverInitialised all follow the result of
    // initWTOPCsvr alone.
    if (state.serverRegistered) {
        state.view().setStatusText(Testo(Text::InitialisationCorrect));
        state.view().setRootNodeState(true);
        state.serverInitialised = 1;
    } else {
        state.view().setStatusText(Testo(Text::Error) + QStringLiteral("False"));
        state.view().setRootNodeState(false);
        state.serverInitialised = 0;
    }
    // The capture-free lambdas forward each notification to its free handler function.
    state.serverRegistered = toolkit.enableWriteNotification(
        [](std::int32_t handle, const Variant& value) { onClientWrite(handle, value); }, true);
    state.serverRegistered = toolkit.enableUnknownItemNotification(
        [](const QByteArray& path, const QByteArray& name) { onUnknownItem(path, name); });
    state.serverRegistered =
        toolkit.enableItemRemovalNotification([](std::int32_t handle) { onItemRemoved(handle); });
}

} // namespace opckvrn
