#include "server/app/EditMode.h"

#include "server/config/SetupFile.h"
#include "server/core/ServerState.h"
#include "server/core/StringTable.h"

namespace opckvrn {

EditModeResult enterEditMode() {
    ServerState& state = currentState();
    if (state.toolkit().numbrClientConnections() > 0) {
        state.op().messageBox(Testo(Text::NoEditWithClientsConnected),
                              Testo(Text::EditConfigurationTitle), MessageIcon::Warning,
                              MessageButtons::Ok);
        return EditModeResult::RefusedClientsConnected;
    }
    state.changeCount = 0;
    state.communicationActive = false;
    state.view().setRootNodeState(false);
    state.editMode = true;
    return EditModeResult::Entered;
}

EditModeResult leaveEditMode() {
    ServerState& state = currentState();
    // Leaving does not wait for clients: they keep their subscriptions across the reload, and
    // polling must not stay stopped for a session that connected meanwhile.
    if (state.changeCount > 0) {
        const ProjectFileScope scope;
        state.saving = true;
        // A failed save has been reported; the changes stay in memory, and edit mode with
        // them, rather than the old file coming back.
        if (!saveProjectFile(static_cast<int>(state.allTags().count()), state.activeProject)) {
            state.saving = false;
            return EditModeResult::SaveFailed;
        }
        QString last = QStringLiteral("*****");
        loadProjectFile(last);
        state.saving = false;
    }
    state.view().setRootNodeState(true);
    state.editMode = false;
    state.changeCount = 0;
    state.restartRequested = true;
    return EditModeResult::Left;
}

EditModeResult toggleEditMode() {
    return currentState().editMode ? leaveEditMode() : enterEditMode();
}

} // namespace opckvrn
