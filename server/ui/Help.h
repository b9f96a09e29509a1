#pragma once

#include <QString>

class QWidget;

namespace opckvrn {

// Opens the help window on a topic of the help set of the current language. Topics: "main",
// "variables", "properties", "diagnostics", "parameters", "grouptimes", "adddevice",
// "importmemory", "manualvariable", "opcua"; an unknown topic opens the contents page.
void ApriAiuto(const QString& topic, QWidget* owner = nullptr);

} // namespace opckvrn
