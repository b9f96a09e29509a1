/*
 * Mirrors each device record of the engine's status table into a set of server-owned OPC UA items,
 * one per Field, under a folder named after the device. refresh runs every kPeriodMs and on the
 * engine's devicesChanged. When the table's generation has moved, refresh first calls follow,
 * which creates, re-creates or drops item sets keyed by device address. It then calls publish,
 * which sends only the values that differ from the last ones sent. A handle of 0 means the item
 * was never created or is already removed, and the destructor removes whatever items remain.
 */
#include "server/app/DeviceStatusItems.h"

#include "server/comm/DeviceEngine.h"
#include "server/core/DataTypes.h"
#include "server/core/Logging.h"
#include "server/uatoolkit/OpcUaToolkit.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace opckvrn {

namespace {

// Items start at kUncertain until their first publish; after that most values go out as kGood.
constexpr int kGood = 192;
constexpr int kUncertain = 64;

// Indexed by Field, so the order must follow the enum: nine names for the nine fields before
// kFieldCount.
const char* const kFieldNames[] = {"Answering",  "LastError", "Reads",
                                   "Writes",     "Timeouts",  "FailedAnswers",
                                   "ResponseMs", "Demoted",   "DemotedUntil"};

// When not demoted, DemotedUntil carries the default DateTime rather than a stale time.
opcua::Variant untilValue(const DeviceStatus& device) {
    return opcua::Variant::scalar(device.demoted ? opcua::DateTime::fromUnixMs(device.demotedUntil)
                                                 : opcua::DateTime{});
}

opcua::Variant counterValue(std::uint64_t value) {
    return opcua::Variant::scalar<std::uint64_t>(value);
}

} // namespace

// devices_ keeps a reference to the engine's table, so every refresh reads the engine's current
// records.
DeviceStatusItems::DeviceStatusItems(const DeviceEngine& engine, OpcUaToolkit& toolkit)
    : devices_(engine.deviceStatuses()), toolkit_(toolkit) {
    // Clients find the items of a new device at once, not one period later.
    connect(&engine, &DeviceEngine::devicesChanged, this, &DeviceStatusItems::refresh);
    // The timer is a member, so it stops when this object is destroyed.
    timer_.setInterval(kPeriodMs);
    connect(&timer_, &QTimer::timeout, this, &DeviceStatusItems::refresh);
    timer_.start();
}

// This goes through remove, so the toolkit drops every item still held.
DeviceStatusItems::~DeviceStatusItems() {
    for (auto& [address, items] : items_) {
        remove(items);
    }
}

// For example, folder "Pump" and Reads give "Pump.⚙.Reads". The field indexes kFieldNames, so
// kFieldCount itself must never be passed.
QString DeviceStatusItems::itemName(const QString& device, Field field) {
    return device + QStringLiteral(".\u2699.") + QLatin1String(kFieldNames[field]);
}

void DeviceStatusItems::refresh() {
    // generation_ starts at the largest uint64, so the first refresh runs follow unless the table
    // reports exactly that generation.
    if (devices_.generation() != generation_) {
        generation_ = devices_.generation();
        follow();
    }
    for (const DeviceStatus* device : devices_.devices()) {
        const auto it = items_.find(device->address);
        // A device is published when its items are fresh or when its changes counter moved.
        // Devices without an entry in items_ are skipped.
        if (it != items_.end() && (it->second.fresh || it->second.changes != device->changes)) {
            publish(it->second, *device);
        }
    }
}

void DeviceStatusItems::follow() {
    // The folder: the device name, unless it is empty or two addresses share it.
    QHash<QString, int> nameUse;
    for (const DeviceStatus* device : devices_.devices()) {
        ++nameUse[device->name.toCaseFolded()];
    }
    QSet<QString> present;
    for (const DeviceStatus* device : devices_.devices()) {
        present.insert(device->address);
        // For example, two devices both named "Pump" at addresses A and B get folders "A" and "B".
        // An unnamed device also uses its address.
        const bool ownName = !device->name.isEmpty() && nameUse[device->name.toCaseFolded()] == 1;
        const QString folder = ownName ? device->name : device->address;
        auto it = items_.find(device->address);
        // A changed folder means every item name changes. The old items are removed, and the new
        // entry starts fresh, so all of its values are sent again.
        if (it != items_.end() && it->second.folder != folder) {
            remove(it->second);
            items_.erase(it);
            it = items_.end();
        }
        if (it != items_.end()) {
            continue;
        }
        Published& items = items_[device->address];
        items.folder = folder;
        // Each item is created with a value of its own type and kUncertain quality, until the next
        // publish sends real values.
        for (int field = 0; field < kFieldCount; ++field) {
            opcua::Variant initial;
            switch (field) {
            case Answering:
            case Demoted:
                initial = opcua::Variant::scalar(false);
                break;
            case DemotedUntil:
                initial = opcua::Variant::scalar(opcua::DateTime{});
                break;
            case LastError:
                initial = opcua::Variant::string(std::string());
                break;
            case ResponseMs:
                initial = opcua::Variant::scalar(0.0);
                break;
            default:
                initial = counterValue(0);
            }
            items.handles[field] = toolkit_.createOwnItem(
                itemName(folder, static_cast<Field>(field)).toStdString(), initial, kUncertain);
        }
        qCDebug(lcApp) << "status items of device" << device->address << "as" << folder;
    }
    // Item sets whose address is no longer in the table are removed along with their toolkit
    // items.
    for (auto it = items_.begin(); it != items_.end();) {
        if (present.contains(it->first)) {
            ++it;
        } else {
            remove(it->second);
            it = items_.erase(it);
        }
    }
}

void DeviceStatusItems::publish(Published& items, const DeviceStatus& device) {
    // A fresh set sends every field, whatever last holds.
    const bool all = items.fresh;
    const DeviceStatus& last = items.last;
    items.fresh = false;
    items.changes = device.changes;
    const auto put = [&](Field field, const opcua::Variant& value, int quality) {
        // A handle of 0 (never created, or removed) is skipped.
        if (items.handles[field] != 0) {
            toolkit_.updateOwnItem(items.handles[field], value, quality);
        }
    };
    // The value is sent whenever known or answering changes, so the quality rises from uncertain
    // to good on its own once the first read ends.
    if (all || device.known != last.known || device.answering != last.answering) {
        // Until the first read ends nobody knows whether the device answers.
        put(Answering, opcua::Variant::scalar(device.answering), device.known ? kGood : kUncertain);
    }
    if (all || device.lastError != last.lastError) {
        put(LastError, opcua::Variant::string(device.lastError.toStdString()), kGood);
    }
    const auto count = [&](Field field, std::uint64_t now, std::uint64_t before) {
        if (all || now != before) {
            put(field, counterValue(now), kGood);
        }
    };
    count(Reads, device.reads, last.reads);
    count(Writes, device.writes, last.writes);
    count(Timeouts, device.timeouts, last.timeouts);
    count(FailedAnswers, device.failedAnswers, last.failedAnswers);
    if (all || device.lastResponseMs != last.lastResponseMs) {
        // A negative lastResponseMs means there is no usable answer yet, so 0 is sent with
        // uncertain quality.
        put(ResponseMs, opcua::Variant::scalar(std::max(0.0, device.lastResponseMs)),
            device.lastResponseMs < 0 ? kUncertain : kGood);
    }
    // Both demotion fields are sent together, so a client never sees Demoted without its matching
    // time.
    if (all || device.demoted != last.demoted || device.demotedUntil != last.demotedUntil) {
        put(Demoted, opcua::Variant::scalar(device.demoted), kGood);
        put(DemotedUntil, untilValue(device), kGood);
    }
    // last keeps a copy of the record, which the next publish compares against.
    items.last = device;
}

// Handles are zeroed, so later puts skip them and a second remove does nothing.
void DeviceStatusItems::remove(Published& items) {
    for (std::int32_t& handle : items.handles) {
        if (handle != 0) {
            toolkit_.removeOwnItem(handle);
            handle = 0;
        }
    }
}

} // namespace opckvrn
