#include "server/ui/Help.h"

namespace opckvrn {

void ApriAiuto(const QString&, QWidget*) {}

} // namespace opckvrn
