#pragma once

class QWidget;

namespace opckvrn {

// The modal dialogs of the Configuration menu. Each returns when its dialog has closed; a
// change to the project has then been saved and reloaded, and the restart requested.
void openDeviceUpload(QWidget* parent);   // add a device from its catalogue
void openMemoryImport(QWidget* parent);   // import memory variables
void openManualVariable(QWidget* parent); // define a variable by hand

} // namespace opckvrn
