/*
 * Publishes two tags made by the server: one holds the effective user and host name, the other
 * holds the machine's CPU load in percent and is kept current. createSystemTags() adds both tags,
 * sets their values and starts a 2.5-second timer, and each refreshTick() of that timer rereads
 * the load. The load comes from two successive samples of a stat file's cpu lines. readCpuSample()
 * parses one sample, cpuPercent() diffs it against the previous sample kept in ServerState, and
 * cpuLoadPercent() turns the difference into a percentage, with -1 meaning no reading.
 */
#include "server/core/SystemTags.h"

#include "server/core/DataTypes.h"
#include "server/core/ServerState.h"
#include "server/core/StringTable.h"
#include "server/core/TagServer.h"

#include <QFile>

#include <pwd.h>
#include <unistd.h>

#include <cmath>

namespace opckvrn {

// Lines named "cpuN" are only counted as processors; the plain "cpu" line must carry at least four
// numbers, and any field that is not a number rejects the whole sample.
std::optional<CpuSample> readCpuSample(const QString& statFile) {
    QFile file(statFile);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // Bounded: the aggregate line and the per-processor lines come first.
    const QByteArray content = file.read(1 << 20);
    const QList<QByteArray> lines = content.split('\n');
    std::optional<CpuSample> sample;
    int processors = 0;
    for (const QByteArray& line : lines) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.isEmpty() || !fields[0].startsWith("cpu")) {
            continue;
        }
        if (fields[0] != "cpu") {
            ++processors;
            continue;
        }
        if (fields.size() < 5) {
            return std::nullopt;
        }
        std::uint64_t total = 0;
        std::uint64_t idle = 0;
        // user nice system idle iowait irq softirq steal; guest time is already in user.
        for (int i = 1; i < fields.size() && i <= 8; ++i) {
            bool ok = false;
            const std::uint64_t value = fields[i].toULongLong(&ok);
            if (!ok) {
                return std::nullopt;
            }
            total += value;
            // Fields 4 and 5 are idle and iowait, and both count as idle time.
            if (i == 4 || i == 5) {
                idle += value;
            }
        }
        sample = CpuSample{idle, total, 1};
    }
    if (!sample || processors < 1) {
        return std::nullopt;
    }
    // Converts clock ticks to 10^7 units per second; at 100 ticks per second one tick is 100000
    // units. Only time is divided by the processor count, so idle stays summed over all
    // processors.
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    const std::uint64_t unit =
        10000000ULL / static_cast<std::uint64_t>(ticksPerSecond > 0 ? ticksPerSecond : 100);
    sample->processors = processors;
    sample->idle *= unit;
    sample->time = sample->time * unit / static_cast<std::uint64_t>(processors);
    return sample;
}

std::int32_t cpuLoadPercent(std::uint64_t idleDiff, std::uint64_t timeDiff, int processors) {
    if (timeDiff == 0 || processors < 1) {
        return -1;
    }
    const double ratio = toolbox::roundHalfEven(static_cast<double>(idleDiff) /
                                                static_cast<double>(timeDiff) * 10000.0) /
                         10000.0;
    // Example: 4 processors and one second at 100 ticks per second give a time diff of 10000000
    // and, with 300 idle ticks, an idle diff of 30000000. The ratio is 3.0 and the load is 100 -
    // 300/4 = 25.
    const double load = std::floor(100.0 - (100.0 * ratio) / processors + 0.5);
    if (!std::isfinite(load) || load < -1.0e9 || load > 1.0e9) {
        return -1;
    }
    return static_cast<std::int32_t>(load);
}

std::int32_t cpuPercent() {
    const std::optional<CpuSample> sample = readCpuSample();
    if (!sample) {
        return -1;
    }
    ServerState& state = currentState();
    // Counters that went backwards only become the new baseline and give no reading.
    if (sample->time < state.cpuPreviousTime || sample->idle < state.cpuPreviousIdle) {
        state.cpuPreviousIdle = sample->idle;
        state.cpuPreviousTime = sample->time;
        return -1;
    }
    const std::uint64_t idleDiff = sample->idle - state.cpuPreviousIdle;
    const std::uint64_t timeDiff = sample->time - state.cpuPreviousTime;
    const std::int32_t result = cpuLoadPercent(idleDiff, timeDiff, sample->processors);
    state.cpuPreviousIdle = sample->idle;
    state.cpuPreviousTime = sample->time;
    return result;
}

QString computerAndUser() {
    char host[1024] = {};
    // Passing one less than the zeroed buffer's size keeps a terminating zero even when the name
    // is truncated.
    if (gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') {
        return QStringLiteral("Unknown computer");
    }
    QString user;
    // Tries the effective user's account name first, then $USER. The result text is Italian
    // whatever the language.
    if (const passwd* entry = getpwuid(geteuid()); entry && entry->pw_name) {
        user = QString::fromLocal8Bit(entry->pw_name);
    }
    if (user.isEmpty()) {
        user = qEnvironmentVariable("USER");
    }
    if (user.isEmpty()) {
        return QStringLiteral("Unknown user");
    }
    return QStringLiteral("Nome Utente: ") + user + QStringLiteral("   Nome Computer: ") +
           QString::fromLocal8Bit(host);
}

SystemTags::SystemTags() {
    refreshTimer.setInterval(2500);
    connect(&refreshTimer, &QTimer::timeout, this, &SystemTags::refreshTick);
}

void SystemTags::createSystemTags() {
    OPCTags& tags = allTags();
    const TagPtr computer = tags.add({.name = kTagComputerUser,
                                      .type = TypeCode::String,
                                      .description = Testo(Text::CreatedByServer)});
    const TagPtr cpu = tags.add(
        {.name = kTagCPU, .type = TypeCode::I4, .description = Testo(Text::CreatedByServer)});
    createServerTags(computer);
    createServerTags(cpu);
    // Taken before the timer starts, so the first tick already finds a baseline in ServerState.
    const std::int32_t reading = cpuPercent();
    if (computer) {
        computer->value = Variant(computerAndUser());
        computer->group = kGroupServer;
        computer->deviceAddress.clear();
        // update() runs only when the quality is not yet good; the value is written directly
        // beforehand either way.
        if (computer->quality != kQualityGood) {
            computer->update(Variant(computerAndUser()), kQualityGood);
        }
        refreshView(computer->ID(), QString());
    }
    if (cpu) {
        cpu->value = Variant(reading);
        cpu->update(Variant(reading), kQualityGood);
        cpu->group = kGroupServer;
        cpu->deviceAddress.clear();
        refreshView(cpu->ID(), QString());
    }
    refreshTimer.start();
}

void SystemTags::refreshTick() {
    if (currentState().closing) {
        return;
    }
    const std::int32_t reading = cpuPercent();
    const TagPtr cpu = allTags().item(kTagCPU);
    // A sample that could not be measured (counters that went backwards, an unreadable file)
    // leaves the last figure in place.
    if (!cpu || reading < 0) {
        return;
    }
    const Variant value(reading);
    // Only a changed reading is written and shown, so an unchanged load causes no view refresh.
    if (!(cpu->value == value)) {
        cpu->value = value;
        cpu->update(value, kQualityGood);
        refreshView(cpu->ID(), QStringLiteral("v"));
    }
}

} // namespace opckvrn
