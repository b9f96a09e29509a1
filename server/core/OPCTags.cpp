#include "server/core/OPCTags.h"

#include "server/core/DataTypes.h"
#include "server/core/EventLog.h"
#include "server/core/ServerState.h"
#include "server/core/StringTable.h"

namespace opckvrn {

TagPtr OPCTags::Add(const TagDefinition& definition) {
    if (definition.name.isEmpty()) {
        CurrentState().op().messageBox(Testo(Text::InvalidName), Testo(Text::Error),
                                       MessageIcon::Warning, MessageButtons::Ok);
        return nullptr;
    }
    auto tag = std::make_shared<OPCTag>();
    tag->setID(definition.name);
    tag->Handle = definition.handle;
    tag->TipoDati = definition.type;
    tag->Descrizione = definition.description;
    tag->DirittiAccesso = definition.accessRights;
    tag->Valore = ValoreIniziale(definition.type, static_cast<std::int16_t>(definition.elements));
    tag->Dispositivo = definition.address;
    tag->NomeVar = definition.variable;
    tag->Gruppo = static_cast<std::int16_t>(definition.group);
    tag->NomeDispositivo = definition.deviceName;
    tag->OffsetArray = static_cast<std::int16_t>(definition.arrayOffset);
    tag->PPP = static_cast<std::int16_t>(definition.ppp);
    if (!tags_.add(definition.name, tag)) {
        ScriviLog(QStringLiteral("Nome Tag già utilizzato"), kLogError);
        return nullptr;
    }
    return tag;
}

TagPtr OPCTags::Item(const QString& name) {
    TagPtr tag = tags_.find(name);
    if (!tag) {
        ScriviLog(QStringLiteral("Sottoscritta una variabile non presente nel Server"), kLogError);
    }
    return tag;
}

TagPtr OPCTags::Item(long long position) {
    TagPtr tag = tags_.at(position);
    if (!tag) {
        ScriviLog(QStringLiteral("Errore nr 1006 contattare fornitore Function Item OPCtags"),
                  kLogError);
    }
    return tag;
}

TagPtr OPCTags::ItemByHandle(std::int32_t handle) const {
    return tags_.findIf([handle](const OPCTag& tag) { return tag.Handle == handle; });
}

} // namespace opckvrn
