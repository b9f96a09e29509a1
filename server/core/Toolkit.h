#pragma once

#include "toolbox/Variant.h"

#include <QByteArray>

#include <array>
#include <cstdint>
#include <functional>

namespace opckvrn {

using toolbox::Variant;

// The OPC server side as the program drives it: items created, updated, suspended and removed
// by handle, the client count, a disconnect request, and three notifications from clients.
// Texts travel as NUL-terminated 8-bit strings (see stringToBytes). Notifications arrive on the
// event-loop thread.
class Toolkit {
public:
    using WriteHandler = std::function<void(std::int32_t handle, const Variant& value)>;
    using UnknownItemHandler = std::function<void(const QByteArray& path, const QByteArray& name)>;
    using RemovalHandler = std::function<void(std::int32_t handle)>;
    using ClassId = std::array<std::uint8_t, 16>;

    virtual ~Toolkit() = default;

    virtual bool setVendorInfo(const QByteArray& vendor) = 0;
    virtual bool initWTOPCsvr(const ClassId& classId, std::uint32_t updateMs) = 0;
    virtual void uninitWTOPCsvr() = 0;
    virtual void resetServerRate(std::uint32_t updateMs) = 0;
    virtual bool enableWriteNotification(WriteHandler handler, bool enable) = 0;
    virtual bool enableUnknownItemNotification(UnknownItemHandler handler) = 0;
    virtual bool enableItemRemovalNotification(RemovalHandler handler) = 0;
    virtual std::int32_t createTag(const QByteArray& name, const Variant& value,
                                   std::int32_t quality, std::int32_t accessRights) = 0;
    virtual bool updateTag(std::int32_t handle, const Variant& value, std::int32_t quality) = 0;
    virtual void suspendTagUpdates(std::int32_t handle, bool suspend) = 0;
    virtual bool removeTag(std::int32_t handle) = 0;
    virtual int numbrClientConnections() = 0;
    virtual void requestDisconnect() = 0;
    // Converts a date (days since 1899-12-30) to a 100 ns file time.
    virtual bool convertVBDateToFileTime1(double date, std::uint64_t* fileTime) = 0;
};

} // namespace opckvrn
