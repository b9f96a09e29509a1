/*
 * Keeps one status record per project device, keyed by address, and a vector of pointers into
 * those records in the project's order. setDevices reconciles the records with a new device list
 * and bumps the generation when addresses, their order or a name changed. The read and write hooks
 * adjust counters and the answering state, and each one bumps the record's change count. The map
 * is node-based, so a record's address survives inserts and the order pointers stay usable until
 * their entry is erased.
 */
#include "server/comm/DeviceStatus.h"

#include <QSet>

#include <algorithm>

namespace opckvrn {

void DeviceStatusTable::setDevices(const std::vector<std::pair<QString, QString>>& devices) {
    bool changed = devices.size() != order_.size();
    QSet<QString> wanted;
    std::vector<const DeviceStatus*> order;
    order.reserve(devices.size());
    for (const auto& [address, name] : devices) {
        wanted.insert(address);
        auto [it, fresh] = devices_.try_emplace(address);
        DeviceStatus& device = it->second;
        if (fresh) {
            device.address = address;
            changed = true;
        }
        if (device.name != name) {
            device.name = name;
            ++device.changes;
            changed = true;
        }
        // This is also a change when the list grew past the old order or a different record sits
        // at this position. For example, old [A,B] and new [B,A] differ at position 0. The size
        // test keeps the order_ index within bounds.
        changed = changed || order.size() >= order_.size() || order_[order.size()] != &device;
        order.push_back(&device);
    }
    // Records whose address left the list are dropped only after the new order is built, so no
    // pointer in that order refers to an erased record.
    for (auto it = devices_.begin(); it != devices_.end();) {
        it = wanted.contains(it->first) ? std::next(it) : devices_.erase(it);
    }
    order_ = std::move(order);
    if (changed) {
        ++generation_;
    }
}

DeviceStatus* DeviceStatusTable::find(const QString& address) {
    const auto it = devices_.find(address);
    return it == devices_.end() ? nullptr : &it->second;
}

void DeviceStatusTable::readSent(DeviceStatus& device) {
    ++device.reads;
    ++device.changes;
}

void DeviceStatusTable::readAnswered(DeviceStatus& device, double elapsedMs) {
    ++device.answers;
    device.lastResponseMs = elapsedMs;
    device.responseSumMs += elapsedMs;
    device.failedInARow = 0;
    device.known = true;
    device.answering = true;
    if (!device.lastError.isEmpty()) {
        device.lastError.clear();
    }
    ++device.changes;
}

void DeviceStatusTable::countFailure(DeviceStatus& device, const QString& why, int retries) {
    ++device.failedInARow;
    if (device.lastError != why) {
        device.lastError = why;
    }
    // Retries below 1 count as 1. With retries 3, the device is marked known and not answering at
    // the third failure in a row; readAnswered resets the count.
    if (device.failedInARow >= std::max(1, retries)) {
        device.known = true;
        device.answering = false;
    }
    ++device.changes;
}

void DeviceStatusTable::readTimedOut(DeviceStatus& device, int retries) {
    ++device.timeouts;
    countFailure(device, QStringLiteral("no answer in time"), retries);
}

void DeviceStatusTable::readFailed(DeviceStatus& device, const QString& why, int retries) {
    ++device.failedAnswers;
    countFailure(device, why, retries);
}

void DeviceStatusTable::writeSent(DeviceStatus& device) {
    ++device.writes;
    ++device.changes;
}

void DeviceStatusTable::writeTimedOut(DeviceStatus& device) {
    ++device.timeouts;
    ++device.changes;
}

} // namespace opckvrn
