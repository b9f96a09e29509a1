#pragma once

#include <QString>

class QWidget;

namespace opckvrn {

// Opens the help window on a topic of the help set of the current language. Topics: "main",
// "variables", "properties", "diagnostics", "parameters", "grouptimes", "adddevice",
// "importmemory", "manualvariable", "opcua", "commandline"; an unknown topic opens the contents
// page.
void openHelp(const QString& topic, QWidget* owner = nullptr);

// The resource path of a topic's page in a language (0 Italian, 1105 English); the contents
// page for an unknown topic.
QString helpPage(const QString& topic, int languageCode);

// F1 in the modal dialogs (device upload, memory import, manual variable, properties, About)
// opens their page; installed once for the application.
void installHelpKey();

// The one help window, or null before the first openHelp.
QWidget* currentHelpWindow();

} // namespace opckvrn
