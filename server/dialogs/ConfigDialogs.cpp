/*
 * Runs each Configuration dialog modally as a local object, so each call blocks until its dialog
 * closes and then destroys it.
 */
#include "server/dialogs/ConfigDialogs.h"

#include "server/dialogs/DeviceUploadDialog.h"
#include "server/dialogs/ImportMemoryDialog.h"
#include "server/dialogs/ManualVariableDialog.h"

namespace opckvrn {

void openDeviceUpload(QWidget* parent) {
    DeviceUploadDialog dialog(parent);
    dialog.exec();
}

void openMemoryImport(QWidget* parent) {
    ImportMemoryDialog dialog(parent);
    dialog.exec();
}

void openManualVariable(QWidget* parent) {
    ManualVariableDialog dialog(parent);
    dialog.exec();
}

} // namespace opckvrn
