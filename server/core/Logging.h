#pragma once

#include <QLoggingCategory>

// Developer and administrator logging, apart from the event log. Quiet below warnings unless
// QT_LOGGING_RULES or --log switches a category on, for example "opckvrn.comm.debug=true".
namespace opckvrn {

Q_DECLARE_LOGGING_CATEGORY(lcCore)   // "opckvrn.core": tags, toolkit, client notifications
Q_DECLARE_LOGGING_CATEGORY(lcComm)   // "opckvrn.comm": device traffic and its failures
Q_DECLARE_LOGGING_CATEGORY(lcConfig) // "opckvrn.config": settings, project files, event log
Q_DECLARE_LOGGING_CATEGORY(lcApp)    // "opckvrn.app": start-up, signals, shutdown

} // namespace opckvrn
