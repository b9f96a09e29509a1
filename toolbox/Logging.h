#pragma once

#include <QLoggingCategory>

namespace toolbox {

// "opckvrn.toolbox": the utility library's diagnostics (network browsing).
Q_DECLARE_LOGGING_CATEGORY(lcToolbox)

} // namespace toolbox
