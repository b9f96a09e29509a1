#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <optional>

namespace opckvrn {

inline const QString kTagComputerUser = QStringLiteral("PC_Server.Computer, Utente");
inline const QString kTagCPU = QStringLiteral("PC_Server.CPU%");

// CPU counters as the system gives them, in 100 ns units: idle time summed over all
// processors, and elapsed time of one processor.
struct CpuSample {
    std::uint64_t idle = 0;
    std::uint64_t time = 0;
    int processors = 1;
};

// Reads the counters from a file in the format of /proc/stat; nullopt when unreadable.
std::optional<CpuSample> readCpuSample(const QString& statFile = QStringLiteral("/proc/stat"));
// Load in percent between two samples: 100 − 100 × (idle ÷ time, to 4 places) ÷ processors,
// rounded half up; −1 when it cannot be measured.
std::int32_t cpuLoadPercent(std::uint64_t idleDiff, std::uint64_t timeDiff, int processors);

std::int32_t cpuPercent();
QString computerAndUser();

// The two items the server publishes about its own computer, with the refresh timer.
class SystemTags : public QObject {
    Q_OBJECT
public:
    SystemTags();
    void createSystemTags();
    void refreshTick();
    QTimer refreshTimer;
};

} // namespace opckvrn
