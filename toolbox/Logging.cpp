/*
 * Defines the library's logging category, enabled for warnings and above.
 */
#include "toolbox/Logging.h"

namespace toolbox {

Q_LOGGING_CATEGORY(lcToolbox, "opckvrn.toolbox", QtWarningMsg)

} // namespace toolbox
