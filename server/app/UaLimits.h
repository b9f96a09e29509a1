#pragma once

#include "server/uatoolkit/OpcUaToolkit.h"

#include <QString>

namespace opckvrn {

// The OPC UA limits of the settings file (section "OPC UA Limits") in the application folder:
// "SessionTimeoutMax" in seconds (10 to 86400, default 600) and "ConnectionsPerAddress" (1 to
// 10000, default 20). A missing or unusable value keeps the default, with a warning.
OpcUaToolkit::Limits uaLimitSettings(const QString& folder);

} // namespace opckvrn
