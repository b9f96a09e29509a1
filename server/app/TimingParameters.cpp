/*
 * Moves the operator's timing values between the shared server state, the settings file and the
 * device engine. current() copies the seven values out of the state's parameters. timeCorrection
 * and packetSizeCorrection tell a caller which bound an out-of-range entry is brought back to.
 * apply() runs its steps in this order: it pauses communication, writes the six times and the
 * packet size to the settings file, copies them into the state, hands the state's parameters to
 * the engine, emits applied() and turns communication back on.
 */
#include "server/app/TimingParameters.h"

#include "server/comm/DeviceEngine.h"
#include "server/core/ServerState.h"
#include "server/core/Settings.h"

#include <array>

namespace opckvrn {

TimingParameters::TimingParameters(DeviceEngine& engine, QObject* parent)
    : QObject(parent), engine_(engine) {}

Timings TimingParameters::current() {
    const ServerParameters& p = currentState().parameters;
    return {.group1Ms = p.group1TimerMs,
            .group2Ms = p.group2TimerMs,
            .group3Ms = p.group3TimerMs,
            .writePassMs = p.writePassTimerMs,
            .readTimeoutMs = p.readTimeoutMs,
            .writeTimeoutMs = p.writeTimeoutMs,
            .packetSize = p.packetSize};
}

// Returns the bound that was crossed, or nothing when ms is already inside [minimumMs,
// kMaxTimeMs]. With minimumMs 500, an entry of 20 gives 500, 75000 gives 60000, and both 1200 and
// 500 give nothing. A fractional value inside the range also gives nothing.
std::optional<int> TimingParameters::timeCorrection(double ms, int minimumMs) {
    if (ms < minimumMs) {
        return minimumMs;
    }
    if (ms > kMaxTimeMs) {
        return kMaxTimeMs;
    }
    return std::nullopt;
}

// Works the same way with the fixed packet bounds: 0 gives 1, 90 gives 70, and 35 gives nothing.
std::optional<int> TimingParameters::packetSizeCorrection(double size) {
    if (size < kMinPacket) {
        return kMinPacket;
    }
    if (size > kMaxPacket) {
        return kMaxPacket;
    }
    return std::nullopt;
}

void TimingParameters::apply(const Timings& timings) {
    ServerState& state = currentState();
    state.communicationActive = false;

    const std::array<std::int32_t, 6> times = {timings.group1Ms,      timings.group2Ms,
                                               timings.group3Ms,      timings.writePassMs,
                                               timings.readTimeoutMs, timings.writeTimeoutMs};
    // keys[i] names the setting that stores times[i], so both lists must keep the same order.
    const Setting keys[] = {Setting::Group1Timer, Setting::Group2Timer, Setting::Group3Timer,
                            Setting::WriteTimer,  Setting::ReadTimeout, Setting::WriteTimeout};
    Settings settings(state.applicationFolder());
    for (std::size_t i = 0; i < times.size(); ++i) {
        settings.writeInteger(keys[i], times[i]);
    }
    settings.writeInteger(Setting::PacketSize, timings.packetSize);

    ServerParameters& p = state.parameters;
    p.group1TimerMs = timings.group1Ms;
    p.group2TimerMs = timings.group2Ms;
    p.group3TimerMs = timings.group3Ms;
    p.writePassTimerMs = timings.writePassMs;
    p.readTimeoutMs = timings.readTimeoutMs;
    p.writeTimeoutMs = timings.writeTimeoutMs;
    p.packetSize = timings.packetSize;

    // The engine takes only the group and write-pass intervals from p here. The read and write
    // time-outs take effect at the engine's next send, because the engine reads them from the
    // state's parameters each time it sends.
    engine_.applyTimings(p);

    emit applied();
    state.communicationActive = true;
}

} // namespace opckvrn
