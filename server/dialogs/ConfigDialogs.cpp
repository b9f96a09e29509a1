#include "server/dialogs/ConfigDialogs.h"

#include "server/dialogs/AggiungiDispositivo.h"
#include "server/dialogs/Dialog3.h"
#include "server/dialogs/Dialog5.h"

namespace opckvrn {

void ApriAggiungiDispositivo(QWidget* parent) {
    AggiungiDispositivo dialog(parent);
    dialog.exec();
}

void ApriImportaMemoria(QWidget* parent) {
    Dialog5 dialog(parent);
    dialog.exec();
}

void ApriVariabileManuale(QWidget* parent) {
    Dialog3 dialog(parent);
    dialog.exec();
}

} // namespace opckvrn
