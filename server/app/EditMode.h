#pragma once

namespace opckvrn {

// What a request to enter or leave edit mode came to.
enum class EditModeResult {
    Entered,
    Left,
    // Not entered: clients are connected (the operator has been told).
    RefusedClientsConnected,
    // Not left: the save failed (the operator has been told); the changes stay in memory and
    // edit mode with them, nothing is reloaded.
    SaveFailed,
};

// Edit mode (ServerState::editMode) stops polling so the operator can change the tags.
// Entering needs no client connected. Leaving saves the project and loads it again when
// something changed, then asks for the restart; clients are not sent away, as their
// subscriptions outlive the reload.
EditModeResult enterEditMode();
EditModeResult leaveEditMode();
// Enters edit mode, or leaves it when it is on.
EditModeResult toggleEditMode();

} // namespace opckvrn
