#pragma once

#include "server/core/Toolkit.h"

#include <QString>

#include <optional>

namespace opckvrn {

inline const QString kClassId = QStringLiteral("{6B1E3C52-8F0A-4D7B-9C2E-3A5F1D7E9B40}");
inline const QString kProgId = QStringLiteral("Tarvik.OPCServerKVRN");
inline const QString kDescription = QStringLiteral("Tarvik OPC Server KVRN");
inline const QString kVendor = QStringLiteral("Tarvik s.r.l.");
inline const QString kTitle = QStringLiteral("OPC Server K-VRN");
inline const QString kAlreadyRunningMessage =
    QStringLiteral("Non permesso utilizzo di più OPC Server contemporaneamente");

// The 38-character registry form of a GUID as its 16-byte binary layout.
std::optional<Toolkit::ClassId> guidBytes(const QString& guid);

// Initialises (or re-initialises) the toolkit and registers the client notifications.
void initialiseServer();

} // namespace opckvrn
