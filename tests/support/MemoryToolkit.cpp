/*
 * Implements the in-memory toolkit: each call is first recorded (when recording is on) and then
 * applied to plain fields that tests read back. Tags live in a map keyed by handles from a counter
 * that starts at 1 and only grows, so a removed handle is never handed out again. The handlers
 * stored by the enable calls run only when a test calls one of the raise methods, and those do
 * nothing while no handler is stored.
 */
#include "tests/support/MemoryToolkit.h"

#include "server/core/DataTypes.h"
#include "server/core/OleDate.h"

namespace opckvrn {

// Everything from the first NUL byte on is dropped: "AB\0C" is stored as "AB". A vendor without
// NUL is kept whole.
bool MemoryToolkit::setVendorInfo(const QByteArray& vendor) {
    const qsizetype nul = vendor.indexOf('\0');
    vendor_ = nul < 0 ? vendor : vendor.left(nul);
    record(QStringLiteral("SetVendorInfo"));
    return true;
}

// The result is whatever setInitResult scripted (true by default), and initialised_ follows it, so
// a test can make initialisation fail. The update rate is stored either way.
bool MemoryToolkit::initWTOPCsvr(const ClassId&, std::uint32_t updateMs) {
    record(QStringLiteral("InitWTOPCsvr %1"), updateMs);
    updateMs_ = updateMs;
    initialised_ = initResult_;
    return initResult_;
}

void MemoryToolkit::uninitWTOPCsvr() {
    record(QStringLiteral("UninitWTOPCsvr"));
    initialised_ = false;
}

void MemoryToolkit::resetServerRate(std::uint32_t updateMs) {
    record(QStringLiteral("ResetServerRate %1"), updateMs);
    updateMs_ = updateMs;
}

bool MemoryToolkit::enableWriteNotification(WriteHandler handler, bool enable) {
    record(QStringLiteral("EnableWriteNotification"));
    // Disabling stores an empty handler, which turns raiseWrite into a no-op.
    write_ = enable ? std::move(handler) : WriteHandler{};
    return true;
}

bool MemoryToolkit::enableUnknownItemNotification(UnknownItemHandler handler) {
    record(QStringLiteral("EnableUnknownItemNotification"));
    unknown_ = std::move(handler);
    return true;
}

bool MemoryToolkit::enableItemRemovalNotification(RemovalHandler handler) {
    record(QStringLiteral("EnableItemRemovalNotification"));
    removal_ = std::move(handler);
    return true;
}

std::int32_t MemoryToolkit::createTag(const QByteArray& name, const Variant& value,
                                      std::int32_t quality, std::int32_t accessRights) {
    // Each call takes a new handle, so two tags with the same name get separate entries.
    const std::int32_t handle = nextHandle_++;
    Item& created = items_[handle];
    created.name = textOfBytes(name);
    created.value = value;
    created.quality = quality;
    created.accessRights = accessRights;
    record(QStringLiteral("CreateTag %1"), created.name);
    return handle;
}

bool MemoryToolkit::updateTag(std::int32_t handle, const Variant& value, std::int32_t quality) {
    // The call is recorded before the lookup, so an update to an unknown handle still appears in
    // calls() even though it returns false.
    record(QStringLiteral("UpdateTag %1 %2"), handle, quality);
    const auto it = items_.find(handle);
    if (it == items_.end()) {
        return false;
    }
    it->second.value = value;
    it->second.quality = quality;
    return true;
}

void MemoryToolkit::suspendTagUpdates(std::int32_t handle, bool suspend) {
    record(QStringLiteral("SuspendTagUpdates %1 %2"), handle, suspend ? 1 : 0);
    // An unknown handle is ignored, but the call is still recorded.
    const auto it = items_.find(handle);
    if (it != items_.end()) {
        it->second.suspended = suspend;
    }
}

bool MemoryToolkit::removeTag(std::int32_t handle) {
    record(QStringLiteral("RemoveTag %1"), handle);
    return items_.erase(handle) > 0;
}

int MemoryToolkit::numbrClientConnections() {
    return clients_;
}

void MemoryToolkit::requestDisconnect() {
    record(QStringLiteral("RequestDisconnect"));
    ++disconnectRequests_;
}

// The conversion comes from oleDateToFileTime. fileTime is written only on success and only when
// it is non-null, while the return value reports the conversion even when fileTime is null.
bool MemoryToolkit::convertVBDateToFileTime1(double date, std::uint64_t* fileTime) {
    const std::optional<std::uint64_t> converted = oleDateToFileTime(date);
    if (converted && fileTime) {
        *fileTime = *converted;
    }
    return converted.has_value();
}

void MemoryToolkit::raiseWrite(std::int32_t handle, const Variant& value) {
    if (write_) {
        write_(handle, value);
    }
}

void MemoryToolkit::raiseUnknownItem(const QString& path, const QString& name) {
    if (unknown_) {
        unknown_(stringToBytes(path), stringToBytes(name));
    }
}

void MemoryToolkit::raiseRemoval(std::int32_t handle) {
    if (removal_) {
        removal_(handle);
    }
}

const MemoryToolkit::Item* MemoryToolkit::item(std::int32_t handle) const {
    const auto it = items_.find(handle);
    return it == items_.end() ? nullptr : &it->second;
}

// Linear scan over an unordered map: with two tags of the same name, which one is returned is not
// defined.
const MemoryToolkit::Item* MemoryToolkit::itemByName(const QString& name) const {
    for (const auto& [handle, entry] : items_) {
        if (entry.name == name) {
            return &entry;
        }
    }
    return nullptr;
}

} // namespace opckvrn
