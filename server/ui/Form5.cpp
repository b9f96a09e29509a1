/*
 * Defines the constructor and every member of Form5 with an empty body, so each call returns
 * without changing anything.
 */
#include "server/ui/Form5.h"

namespace opckvrn {

Form5::Form5(QWidget* parent) : QWidget(parent) {}
void Form5::AggiungiDiagnostica(const QString&, const QString&, int) {}
void Form5::DebugOn() {}
void Form5::DebugOff() {}
void Form5::Timer1Tick() {}
void Form5::Form_Activate() {}

} // namespace opckvrn
