#pragma once

#include <QDeadlineTimer>
#include <QHash> // std::hash<QString>
#include <QString>

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace opckvrn {

// What the engine saw of one device, for the status items and the metrics. Counting is a few
// increments on the read path; readers compare `changes` to see whether anything moved.
struct DeviceStatus {
    QString address; // as the project writes it, the key
    QString name;    // the device name of its first variable; may be empty

    // Unknown until the first read ends; false once RetryLettura reads in a row gave nothing
    // usable, true again at the next usable answer.
    bool known = false;
    bool answering = false;
    int failedInARow = 0;
    QString lastError; // empty while the last read was answered

    std::uint64_t reads = 0;         // read requests sent
    std::uint64_t writes = 0;        // write requests sent
    std::uint64_t answers = 0;       // usable read answers
    std::uint64_t timeouts = 0;      // reads and writes without an answer in time
    std::uint64_t failedAnswers = 0; // transfer errors and answers the protocol cannot use
    double lastResponseMs = -1;      // of the last usable read answer; -1 before the first
    double responseSumMs = 0;        // of every usable read answer, for averages
    // Demoted after "DemoteAfter" failed reads in a row: its reads wait until demotionEnds,
    // then one read probes it. demotedUntil is the same moment as Unix milliseconds, to show.
    bool demoted = false;
    QDeadlineTimer demotionEnds;
    std::int64_t demotedUntil = 0;
    std::uint64_t changes = 0;
};

// The devices of the project, keyed by address. Records survive a project load for the
// addresses that stay, so their counts keep growing; records of addresses that went are dropped.
class DeviceStatusTable {
public:
    // The project's devices (address, name) in first-seen order; bumps generation() when the
    // set of addresses or a name changed.
    void setDevices(const std::vector<std::pair<QString, QString>>& devices);
    // nullptr for an address that is not a device of the project.
    DeviceStatus* find(const QString& address);
    // In the order setDevices gave them.
    const std::vector<const DeviceStatus*>& devices() const { return order_; }
    std::uint64_t generation() const { return generation_; }

    // Read results. `elapsedMs` from the request to its answer.
    void readSent(DeviceStatus& device);
    void readAnswered(DeviceStatus& device, double elapsedMs);
    void readTimedOut(DeviceStatus& device, int retries);
    void readFailed(DeviceStatus& device, const QString& why, int retries);
    void writeSent(DeviceStatus& device);
    void writeTimedOut(DeviceStatus& device);

private:
    void countFailure(DeviceStatus& device, const QString& why, int retries);

    std::unordered_map<QString, DeviceStatus> devices_;
    std::vector<const DeviceStatus*> order_;
    std::uint64_t generation_ = 0;
};

} // namespace opckvrn
