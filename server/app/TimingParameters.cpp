#include "server/app/TimingParameters.h"

#include "server/comm/DeviceEngine.h"
#include "server/core/ServerState.h"
#include "server/core/Settings.h"

#include <array>

namespace opckvrn {

TimingParameters::TimingParameters(DeviceEngine& engine, QObject* parent)
    : QObject(parent), engine_(engine) {}

Timings TimingParameters::current() {
    const ParametriServerT& p = CurrentState().ParametriServer;
    return {.group1Ms = p.timergruppo1,
            .group2Ms = p.timergruppo2,
            .group3Ms = p.timergruppo3,
            .writePassMs = p.timerscrittura,
            .readTimeoutMs = p.timeoutlettura,
            .writeTimeoutMs = p.timeoutscrittura,
            .packetSize = p.DimPacchetto};
}

std::optional<int> TimingParameters::timeCorrection(double ms, int minimumMs) {
    if (ms < minimumMs) {
        return minimumMs;
    }
    if (ms > kMaxTimeMs) {
        return kMaxTimeMs;
    }
    return std::nullopt;
}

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
    ServerState& state = CurrentState();
    state.ComunicazioneAttiva = false;

    const std::array<std::int32_t, 6> times = {timings.group1Ms,      timings.group2Ms,
                                               timings.group3Ms,      timings.writePassMs,
                                               timings.readTimeoutMs, timings.writeTimeoutMs};
    const Setting keys[] = {Setting::Group1Timer, Setting::Group2Timer, Setting::Group3Timer,
                            Setting::WriteTimer,  Setting::ReadTimeout, Setting::WriteTimeout};
    Settings settings(state.applicationFolder());
    for (std::size_t i = 0; i < times.size(); ++i) {
        settings.writeInteger(keys[i], times[i]);
    }
    settings.writeInteger(Setting::PacketSize, timings.packetSize);

    ParametriServerT& p = state.ParametriServer;
    p.timergruppo1 = timings.group1Ms;
    p.timergruppo2 = timings.group2Ms;
    p.timergruppo3 = timings.group3Ms;
    p.timerscrittura = timings.writePassMs;
    p.timeoutlettura = timings.readTimeoutMs;
    p.timeoutscrittura = timings.writeTimeoutMs;
    p.DimPacchetto = timings.packetSize;

    engine_.applyTimings(p);

    emit applied();
    state.ComunicazioneAttiva = true;
}

} // namespace opckvrn
