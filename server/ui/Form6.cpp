#include "server/ui/Form6.h"

namespace opckvrn {

Form6::Form6(F_Comunica& comunica, QWidget* parent) : QWidget(parent), comunica_(comunica) {}
void Form6::Form_Activate() {}

} // namespace opckvrn
