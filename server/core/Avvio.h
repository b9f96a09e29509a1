#pragma once

#include <QString>

namespace opckvrn {

class F_Comunica;

// The communication engine made by Main; nullptr before start-up and after the final close.
F_Comunica* Comunicazione();

// Start-up after the single-instance check: settings, toolkit, last project, communication.
void Main();
// The close request of the main window; true when the server may end now.
bool RichiestaChiusura();
// The final close: items removed, communication stopped, timers off.
void ChiusuraFinale();

} // namespace opckvrn
