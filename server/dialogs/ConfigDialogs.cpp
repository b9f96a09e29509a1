#include "server/dialogs/ConfigDialogs.h"

namespace opckvrn {

void ApriAggiungiDispositivo(QWidget*) {}
void ApriImportaMemoria(QWidget*) {}
void ApriVariabileManuale(QWidget*) {}

} // namespace opckvrn
