/*
 * Defines lcHttp, which by default logs only warnings and worse.
 */
#include "netpull/Logging.h"

namespace netpull {

Q_LOGGING_CATEGORY(lcHttp, "opckvrn.http", QtWarningMsg)

} // namespace netpull
