/*
 * Defines the four logging categories; each shows only warnings and above until rules enable lower
 * levels.
 */
#include "server/core/Logging.h"

namespace opckvrn {

Q_LOGGING_CATEGORY(lcCore, "opckvrn.core", QtWarningMsg)
Q_LOGGING_CATEGORY(lcComm, "opckvrn.comm", QtWarningMsg)
Q_LOGGING_CATEGORY(lcConfig, "opckvrn.config", QtWarningMsg)
Q_LOGGING_CATEGORY(lcApp, "opckvrn.app", QtWarningMsg)

} // namespace opckvrn
