#pragma once

#include <QString>

class QWidget;

namespace opckvrn {

// Opens the help window on a topic of the help set of the current language. Topics: "main",
// "variables", "properties", "diagnostics", "parameters", "grouptimes", "adddevice",
// "importmemory", "manualvariable", "opcua", "commandline"; an unknown topic opens the contents
// page.
void ApriAiuto(const QString& topic, QWidget* owner = nullptr);

// The resource path of a topic's page in a language (0 Italian, 1105 English); the contents
// page for an unknown topic.
QString PaginaAiuto(const QString& topic, int codiceLingua);

// F1 in the modal dialogs (device upload, memory import, manual variable, properties, About)
// opens their page; installed once for the application.
void InstallHelpKey();

// The one help window, or null before the first ApriAiuto.
QWidget* FinestraAiuto();

} // namespace opckvrn
