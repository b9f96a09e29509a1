#pragma once

#include "server/core/Toolkit.h"

#include <QString>
#include <QStringList>

#include <unordered_map>

namespace opckvrn {

// A toolkit that keeps its items in memory and records every call: the headless server's
// publisher until a network endpoint takes over, and the toolkit of the tests, which raise the
// client notifications through it.
class MemoryToolkit : public Toolkit {
public:
    struct Item {
        QString name;
        Variant value;
        std::int32_t quality = 0;
        std::int32_t accessRights = 0;
        bool suspended = false;
    };

    bool setVendorInfo(const QByteArray& vendor) override;
    bool initWTOPCsvr(const ClassId& classId, std::uint32_t updateMs) override;
    void uninitWTOPCsvr() override;
    void resetServerRate(std::uint32_t updateMs) override;
    bool enableWriteNotification(WriteHandler handler, bool enable) override;
    bool enableUnknownItemNotification(UnknownItemHandler handler) override;
    bool enableItemRemovalNotification(RemovalHandler handler) override;
    std::int32_t createTag(const QByteArray& name, const Variant& value, std::int32_t quality,
                           std::int32_t accessRights) override;
    bool updateTag(std::int32_t handle, const Variant& value, std::int32_t quality) override;
    void suspendTagUpdates(std::int32_t handle, bool suspend) override;
    bool removeTag(std::int32_t handle) override;
    int numbrClientConnections() override;
    void requestDisconnect() override;
    bool convertVBDateToFileTime1(double date, std::uint64_t* fileTime) override;

    // Test controls.
    void raiseWrite(std::int32_t handle, const Variant& value);
    void raiseUnknownItem(const QString& path, const QString& name);
    void raiseRemoval(std::int32_t handle);
    void setClientCount(int count) { clients_ = count; }
    void setInitResult(bool ok) { initResult_ = ok; }

    const Item* item(std::int32_t handle) const;
    const Item* itemByName(const QString& name) const;
    const std::unordered_map<std::int32_t, Item>& items() const { return items_; }
    // One line per call, e.g. "CreateTag Dev.A", "UpdateTag 3 192", "RemoveTag 3"; kept only
    // after recordCalls(true), so a long-running server does not grow a list.
    void recordCalls(bool on) { recording_ = on; }
    const QStringList& calls() const { return calls_; }
    void clearCalls() { calls_.clear(); }
    QByteArray vendor() const { return vendor_; }
    std::uint32_t updateRate() const { return updateMs_; }
    bool initialised() const { return initialised_; }
    int disconnectRequests() const { return disconnectRequests_; }

private:
    template <typename... Args> void record(const QString& format, Args... args) {
        if (recording_) {
            QString line = format;
            ((line = line.arg(args)), ...);
            calls_.append(line);
        }
    }

    std::unordered_map<std::int32_t, Item> items_;
    std::int32_t nextHandle_ = 1;
    QStringList calls_;
    bool recording_ = false;
    WriteHandler write_;
    UnknownItemHandler unknown_;
    RemovalHandler removal_;
    QByteArray vendor_;
    std::uint32_t updateMs_ = 0;
    bool initialised_ = false;
    bool initResult_ = true;
    int clients_ = 0;
    int disconnectRequests_ = 0;
};

} // namespace opckvrn
