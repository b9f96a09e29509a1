#include "server/app/EditMode.h"

#include "server/config/SetupFile.h"
#include "server/core/ServerState.h"
#include "server/core/StringTable.h"

namespace opckvrn {

EditModeResult enterEditMode() {
    ServerState& state = CurrentState();
    if (state.toolkit().NumbrClientConnections() > 0) {
        state.op().messageBox(Testo(Text::NoEditWithClientsConnected),
                              Testo(Text::EditConfigurationTitle), MessageIcon::Warning,
                              MessageButtons::Ok);
        return EditModeResult::RefusedClientsConnected;
    }
    state.NumeroModifiche = 0;
    state.ComunicazioneAttiva = false;
    state.view().setRootNodeState(false);
    state.ModificaParametri = true;
    return EditModeResult::Entered;
}

EditModeResult leaveEditMode() {
    ServerState& state = CurrentState();
    // Leaving does not wait for clients: they keep their subscriptions across the reload, and
    // polling must not stay stopped for a session that connected meanwhile.
    if (state.NumeroModifiche > 0) {
        const ProjectFileScope scope;
        state.SalvataggioInCorso = true;
        // A failed save has been reported; the changes stay in memory, and edit mode with
        // them, rather than the old file coming back.
        if (!ScriviSetup(static_cast<int>(state.Tags().Count()), state.ProgettoAttivo)) {
            state.SalvataggioInCorso = false;
            return EditModeResult::SaveFailed;
        }
        QString last = QStringLiteral("*****");
        LeggiSetup(last);
        state.SalvataggioInCorso = false;
    }
    state.view().setRootNodeState(true);
    state.ModificaParametri = false;
    state.NumeroModifiche = 0;
    state.RiavvioRichiesto = true;
    return EditModeResult::Left;
}

EditModeResult toggleEditMode() {
    return CurrentState().ModificaParametri ? leaveEditMode() : enterEditMode();
}

} // namespace opckvrn
