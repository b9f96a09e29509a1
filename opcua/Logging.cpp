#include "opcua/Logging.h"

namespace opcua {

Q_LOGGING_CATEGORY(lcUa, "opckvrn.opcua", QtWarningMsg)

} // namespace opcua
