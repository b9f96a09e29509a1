/*
 * Builds the About box as a bare QDialog parented to its owner.
 */
#include "server/ui/frmAbout.h"

namespace opckvrn {

frmAbout::frmAbout(QWidget* owner) : QDialog(owner) {}

} // namespace opckvrn
