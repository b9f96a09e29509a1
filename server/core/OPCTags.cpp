#include "server/core/OPCTags.h"

#include "server/core/DataTypes.h"
#include "server/core/EventLog.h"
#include "server/core/ServerState.h"
#include "server/core/StringTable.h"

namespace opckvrn {

TagPtr OPCTags::add(const TagDefinition& definition) {
    if (definition.name.isEmpty()) {
        currentState().op().messageBox(Testo(Text::InvalidName), Testo(Text::Error),
                                       MessageIcon::Warning, MessageButtons::Ok);
        return nullptr;
    }
    auto tag = std::make_shared<OPCTag>();
    tag->setID(definition.name);
    tag->handle = definition.handle;
    tag->dataType = definition.type;
    tag->description = definition.description;
    tag->accessRights = definition.accessRights;
    tag->value = initialValue(definition.type, static_cast<std::int16_t>(definition.elements));
    tag->deviceAddress = definition.address;
    tag->deviceVariable = definition.variable;
    tag->group = static_cast<std::int16_t>(definition.group);
    tag->deviceName = definition.deviceName;
    tag->arrayOffset = static_cast<std::int16_t>(definition.arrayOffset);
    tag->ppp = static_cast<std::int16_t>(definition.ppp);
    if (!tags_.add(definition.name, tag)) {
        writeEventLog(QStringLiteral("Nome Tag già utilizzato"), kLogError);
        return nullptr;
    }
    return tag;
}

TagPtr OPCTags::item(const QString& name) {
    TagPtr tag = tags_.find(name);
    if (!tag) {
        writeEventLog(QStringLiteral("Sottoscritta una variabile non presente nel Server"),
                      kLogError);
    }
    return tag;
}

TagPtr OPCTags::item(long long position) {
    TagPtr tag = tags_.at(position);
    if (!tag) {
        writeEventLog(QStringLiteral("Errore nr 1006 contattare fornitore Function Item OPCtags"),
                      kLogError);
    }
    return tag;
}

TagPtr OPCTags::itemByHandle(std::int32_t handle) const {
    return tags_.findIf([handle](const OPCTag& tag) { return tag.handle == handle; });
}

} // namespace opckvrn
