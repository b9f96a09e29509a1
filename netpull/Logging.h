#pragma once

#include <QLoggingCategory>

namespace netpull {

// "opckvrn.http": connections to devices and why an answer could not be read. Quiet below
// warnings unless switched on (QT_LOGGING_RULES="opckvrn.http.debug=true").
Q_DECLARE_LOGGING_CATEGORY(lcHttp)

} // namespace netpull
