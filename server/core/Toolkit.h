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
// Texts travel as NUL-terminated 8-bit strings (see StringaInByte). Notifications arrive on the
// event-loop thread.
class Toolkit {
public:
    using WriteHandler = std::function<void(std::int32_t handle, const Variant& value)>;
    using UnknownItemHandler = std::function<void(const QByteArray& path, const QByteArray& name)>;
    using RemovalHandler = std::function<void(std::int32_t handle)>;
    using ClassId = std::array<std::uint8_t, 16>;

    virtual ~Toolkit() = default;

    virtual bool SetVendorInfo(const QByteArray& vendor) = 0;
    virtual bool InitWTOPCsvr(const ClassId& classId, std::uint32_t updateMs) = 0;
    virtual void UninitWTOPCsvr() = 0;
    virtual void ResetServerRate(std::uint32_t updateMs) = 0;
    virtual bool EnableWriteNotification(WriteHandler handler, bool enable) = 0;
    virtual bool EnableUnknownItemNotification(UnknownItemHandler handler) = 0;
    virtual bool EnableItemRemovalNotification(RemovalHandler handler) = 0;
    virtual std::int32_t CreateTag(const QByteArray& name, const Variant& value,
                                   std::int32_t quality, std::int32_t accessRights) = 0;
    virtual bool UpdateTag(std::int32_t handle, const Variant& value, std::int32_t quality) = 0;
    virtual void SuspendTagUpdates(std::int32_t handle, bool suspend) = 0;
    virtual bool RemoveTag(std::int32_t handle) = 0;
    virtual int NumbrClientConnections() = 0;
    virtual void RequestDisconnect() = 0;
    // Converts a date (days since 1899-12-30) to a 100 ns file time.
    virtual bool ConvertVBDateToFileTime1(double date, std::uint64_t* fileTime) = 0;
};

} // namespace opckvrn
