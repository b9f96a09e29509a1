/*
 * Backs the tag properties dialog. open() records the tag's name and a snapshot of its properties
 * and of the PPP flag of every tag on the same device. Each setter looks the tag up again by that
 * name, so it acts on the project's current tag and does nothing once the tag is gone. The dialog
 * ends with keep() or revert(), and then close().
 */
#include "server/app/TagProperties.h"

#include "server/comm/DeviceEngine.h"
#include "server/core/ServerState.h"
#include "server/core/StringTable.h"
#include "server/core/TagServer.h"

namespace opckvrn {

namespace {

// Text, date and the arrays: their values would not survive the change.
bool typeRefused(int code) {
    return code == 30 || code == 31 || code == 32 || code == 8 || code == 7;
}

} // namespace

TagProperties::TagProperties(DeviceEngine& engine) : engine_(engine) {}

bool TagProperties::open(const QString& id) {
    ServerState& state = currentState();
    const TagPtr tag = state.allTags().item(id);
    if (!tag) {
        return false;
    }
    // Server tags are refused only in edit mode; outside it they open.
    if (tag->group == kGroupServer && state.editMode) {
        state.op().messageBox(Testo(Text::SystemVariablesNotEditable), Testo(Text::DeleteError),
                              MessageIcon::Warning, MessageButtons::Ok);
        return false;
    }
    id_ = tag->ID();
    // The snapshot holds the tag pointer itself, so revert can tell whether the project still has
    // the same object.
    opened_ = {tag, tag->accessRights, tag->group, tag->dataType, tag->deviceVariable, {}};
    // Includes the tag itself, and every tag whose device name is equal, empty names included.
    for (const TagPtr& other : state.allTags().all()) {
        if (other->deviceName == tag->deviceName) {
            opened_.ppp.emplace_back(other, other->ppp);
        }
    }
    return true;
}

TagPtr TagProperties::tag() const {
    return allTags().item(id_);
}

void TagProperties::setRights(int rights) {
    if (const TagPtr current = tag()) {
        current->accessRights = rights;
    }
}

void TagProperties::setGroup(int group) {
    const TagPtr current = tag();
    if (!current) {
        return;
    }
    current->group = static_cast<std::int16_t>(group);
    // Group 1 leaves the row as it is; any other group refreshes it.
    if (group != 1) {
        refreshView(current->ID(), QString());
    }
}

bool TagProperties::setType(int code) {
    const TagPtr current = tag();
    if (!current) {
        return false;
    }
    if (typeRefused(code)) {
        currentState().view().setStatusText(Testo(Text::TypeChangeForbidden));
        return false;
    }
    current->dataType = code;
    return true;
}

void TagProperties::setPpp(bool enabled) {
    const TagPtr current = tag();
    if (!current) {
        return;
    }
    const std::int16_t ppp = enabled ? 1 : 0;
    const QString device = current->deviceName;
    for (const TagPtr& other : allTags().all()) {
        if (other->deviceName == device) {
            // Each tag with the same device name takes the flag, so it stays one value per device.
            other->ppp = ppp;
        }
    }
}

void TagProperties::setVariableName(const QString& name) {
    if (name.isEmpty()) {
        return;
    }
    if (const TagPtr current = tag()) {
        current->deviceVariable = name;
    }
}

void TagProperties::keep(const QString& variableName) {
    ServerState& state = currentState();
    if (state.editMode) {
        // An empty name is ignored by setVariableName, so an emptied field keeps the current name.
        setVariableName(variableName);
        refreshView(id_, QString());
        ++state.changeCount;
    }
}

std::optional<int> TagProperties::revert() {
    const TagPtr& opened = opened_.tag;
    // A reload while the tag was open has replaced the tags: nothing of theirs to undo.
    if (!currentState().editMode || !opened || allTags().item(opened->ID()) != opened) {
        return std::nullopt;
    }
    std::optional<int> typeBack;
    opened->accessRights = opened_.rights;
    opened->group = opened_.group;
    // The type is returned only when it actually changed, so the caller updates the list only
    // then.
    if (opened->dataType != opened_.type) {
        opened->dataType = opened_.type;
        typeBack = opened_.type;
    }
    opened->deviceVariable = opened_.variable;
    for (const auto& [other, ppp] : opened_.ppp) {
        other->ppp = ppp;
    }
    return typeBack;
}

void TagProperties::close() {
    // Runs after keep or revert alike, whether or not edit mode is on.
    engine_.setReadCycleInterval(100);
    refreshView(id_, QString());
}

} // namespace opckvrn
