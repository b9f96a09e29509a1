#pragma once

#include <QLoggingCategory>

namespace opcua {

// "opckvrn.opcua": channel and session lifecycle, refused requests, decode faults. Quiet below
// warnings unless switched on (QT_LOGGING_RULES="opckvrn.opcua.debug=true").
Q_DECLARE_LOGGING_CATEGORY(lcUa)

// "0x80340000": a status code as log lines show it.
QByteArray statusText(uint32_t code);

} // namespace opcua
