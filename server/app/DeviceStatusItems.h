#pragma once

#include "server/comm/DeviceStatus.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <array>
#include <cstdint>
#include <unordered_map>

namespace opckvrn {

class DeviceEngine;
class OpcUaToolkit;

// Publishes the engine's device records as read-only items "DEVICE.⚙.Answering",
// "DEVICE.⚙.LastError", ... beside each device's variables. Variable names travel as
// Windows-1252 text, which has no "⚙" (U+2699), so no variable can take these names. DEVICE is
// the device name, or its address when the name is empty or shared by another address.
// Items come and go with the devices as soon as the engine rebuilds its commands; values are
// published on a timer, off the read path.
class DeviceStatusItems : public QObject {
    Q_OBJECT

public:
    static constexpr int kPeriodMs = 500;
    enum Field {
        Answering,
        LastError,
        Reads,
        Writes,
        Timeouts,
        FailedAnswers,
        ResponseMs,
        Demoted,      // reads held back after failed reads in a row ("DemoteAfter")
        DemotedUntil, // when the next read probes it; the null time when not demoted
        kFieldCount
    };

    DeviceStatusItems(const DeviceEngine& engine, OpcUaToolkit& toolkit);
    ~DeviceStatusItems() override;

    // The item name of one field for a device folder name.
    static QString itemName(const QString& device, Field field);
    // Brings the items up to date with the table; the timer calls it.
    void refresh();

private:
    struct Published {
        QString folder;
        std::array<std::int32_t, kFieldCount> handles{};
        std::uint64_t changes = 0;
        bool fresh = true;
        DeviceStatus last; // as published: only fields that moved are sent again
    };
    void follow();
    void publish(Published& items, const DeviceStatus& device);
    void remove(Published& items);

    const DeviceStatusTable& devices_;
    OpcUaToolkit& toolkit_;
    QTimer timer_;
    std::uint64_t generation_ = ~std::uint64_t{0};
    std::unordered_map<QString, Published> items_; // by address
};

} // namespace opckvrn
