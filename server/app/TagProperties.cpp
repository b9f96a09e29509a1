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
    ServerState& state = CurrentState();
    const TagPtr tag = state.Tags().Item(id);
    if (!tag) {
        return false;
    }
    if (tag->Gruppo == kGroupServer && state.ModificaParametri) {
        state.op().messageBox(Testo(Text::SystemVariablesNotEditable), Testo(Text::DeleteError),
                              MessageIcon::Warning, MessageButtons::Ok);
        return false;
    }
    id_ = tag->ID();
    opened_ = {tag, tag->DirittiAccesso, tag->Gruppo, tag->TipoDati, tag->NomeVar, {}};
    for (const TagPtr& other : state.Tags().all()) {
        if (other->NomeDispositivo == tag->NomeDispositivo) {
            opened_.ppp.emplace_back(other, other->PPP);
        }
    }
    return true;
}

TagPtr TagProperties::tag() const {
    return Tags().Item(id_);
}

void TagProperties::setRights(int rights) {
    if (const TagPtr current = tag()) {
        current->DirittiAccesso = rights;
    }
}

void TagProperties::setGroup(int group) {
    const TagPtr current = tag();
    if (!current) {
        return;
    }
    current->Gruppo = static_cast<std::int16_t>(group);
    if (group != 1) {
        AggiornaVista(current->ID(), QString());
    }
}

bool TagProperties::setType(int code) {
    const TagPtr current = tag();
    if (!current) {
        return false;
    }
    if (typeRefused(code)) {
        CurrentState().view().setStatusText(Testo(Text::TypeChangeForbidden));
        return false;
    }
    current->TipoDati = code;
    return true;
}

void TagProperties::setPpp(bool enabled) {
    const TagPtr current = tag();
    if (!current) {
        return;
    }
    const std::int16_t ppp = enabled ? 1 : 0;
    const QString device = current->NomeDispositivo;
    for (const TagPtr& other : Tags().all()) {
        if (other->NomeDispositivo == device) {
            other->PPP = ppp;
        }
    }
}

void TagProperties::setVariableName(const QString& name) {
    if (name.isEmpty()) {
        return;
    }
    if (const TagPtr current = tag()) {
        current->NomeVar = name;
    }
}

void TagProperties::keep(const QString& variableName) {
    ServerState& state = CurrentState();
    if (state.ModificaParametri) {
        setVariableName(variableName);
        AggiornaVista(id_, QString());
        ++state.NumeroModifiche;
    }
}

std::optional<int> TagProperties::revert() {
    const TagPtr& opened = opened_.tag;
    // A reload while the tag was open has replaced the tags: nothing of theirs to undo.
    if (!CurrentState().ModificaParametri || !opened || Tags().Item(opened->ID()) != opened) {
        return std::nullopt;
    }
    std::optional<int> typeBack;
    opened->DirittiAccesso = opened_.rights;
    opened->Gruppo = opened_.group;
    if (opened->TipoDati != opened_.type) {
        opened->TipoDati = opened_.type;
        typeBack = opened_.type;
    }
    opened->NomeVar = opened_.variable;
    for (const auto& [other, ppp] : opened_.ppp) {
        other->PPP = ppp;
    }
    return typeBack;
}

void TagProperties::close() {
    engine_.setReadCycleInterval(100);
    AggiornaVista(id_, QString());
}

} // namespace opckvrn
