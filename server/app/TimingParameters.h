#pragma once

#include <QObject>

#include <cstdint>
#include <optional>

namespace opckvrn {

class DeviceEngine;

// The timings an operator changes while the server runs, as section "timerOPC" holds them.
struct Timings {
    std::int32_t group1Ms = 0;       // "timergruppo1"
    std::int32_t group2Ms = 0;       // "timergruppo2"
    std::int32_t group3Ms = 0;       // "timergruppo3"
    std::int32_t writePassMs = 0;    // "timerscrittura"
    std::int32_t readTimeoutMs = 0;  // "timeoutlettura"
    std::int32_t writeTimeoutMs = 0; // "timeoutscrittura"
    std::int16_t packetSize = 0;     // "DimPacchetto"
};

// New timing parameters for the running server: kept in the server state and the settings
// file, put on the engine's timers, then announced to whatever shows them.
class TimingParameters : public QObject {
    Q_OBJECT
public:
    // The ranges a time and the packet size are brought back into.
    static constexpr int kMaxTimeMs = 60000;
    static constexpr int kMinGroupMs = 500;
    static constexpr int kMinTimeMs = 50;
    static constexpr int kMinPacket = 1;
    static constexpr int kMaxPacket = 70;

    explicit TimingParameters(DeviceEngine& engine, QObject* parent = nullptr);

    // What the server runs with now.
    static Timings current();
    // The limit a time out of [minimumMs, kMaxTimeMs] is put back to; nothing when in range.
    static std::optional<int> timeCorrection(double ms, int minimumMs);
    // The same for the packet size, in [kMinPacket, kMaxPacket].
    static std::optional<int> packetSizeCorrection(double size);

    // Stores the timings and applies them: a running timer starts its new period now, a stopped
    // one keeps waiting for its chain. Communication pauses meanwhile and is on afterwards.
    void apply(const Timings& timings);

signals:
    // The new values are in effect; communication is still paused.
    void applied();

private:
    DeviceEngine& engine_;
};

} // namespace opckvrn
