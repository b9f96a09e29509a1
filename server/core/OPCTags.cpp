#include "server/core/OPCTags.h"

#include "server/core/DataTypes.h"
#include "server/core/EventLog.h"
#include "server/core/ServerState.h"
#include "server/core/StringTable.h"

namespace opckvrn {

namespace {
// One count for every collection, so that two collections never share a generation.
std::uint64_t nextGeneration() {
    static std::uint64_t last = 0;
    return ++last;
}
} // namespace

OPCTags::OPCTags() : generation_(nextGeneration()) {}

bool OPCTags::changed(bool removed) {
    if (removed) {
        generation_ = nextGeneration();
        handlesChanged();
    }
    return removed;
}

void OPCTags::handlesChanged() const {
    // Only once per batch of changes: clearing costs the whole table.
    if (handlesIndexed_) {
        handlesIndexed_ = false;
        byHandle_.clear();
    }
}

void OPCTags::indexHandles() const {
    byHandle_.clear();
    byHandle_.reserve(tags_.size());
    for (const TagPtr& tag : tags_.items()) {
        // The first of two sharing a handle keeps it.
        byHandle_.emplace(tag->handle, tag);
    }
    handlesIndexed_ = true;
}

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
    tag->itemType = tag->value.vtCode();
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
    changed(true);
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
    if (!handlesIndexed_) {
        indexHandles();
    }
    const auto found = byHandle_.find(handle);
    if (found != byHandle_.end()) {
        if (found->second->handle == handle) {
            return found->second;
        }
        // Handles are public fields: one changed by hand since is looked for in a fresh index.
        indexHandles();
        const auto again = byHandle_.find(handle);
        return again == byHandle_.end() ? nullptr : again->second;
    }
    // A handle no tag had when the index was made: the walk it spares, for one set by hand.
    return tags_.findIf([handle](const OPCTag& tag) { return tag.handle == handle; });
}

} // namespace opckvrn
