#include "server/ui/Dialog2.h"

namespace opckvrn {

Dialog2::Dialog2(F_Comunica& comunica, QWidget* parent) : QDialog(parent), comunica_(comunica) {}

} // namespace opckvrn
