/*
 * Builds and retires the server's tags. createServerTags gives a tag already in the collection its
 * toolkit item and, when a list is shown, its list row; removeServerTags takes it back out of the
 * toolkit, the list and the collection. refreshView redraws a row from the tag's own fields. rowOf
 * and valueText make the row texts, and View::updateListValue uses them as well.
 * createPppVariables first removes the existing PPP enable tags, then makes one per device through
 * createServerTags. All of it works on the ServerState returned by currentState().
 */
#include "server/core/TagServer.h"

#include "server/core/DataTypes.h"
#include "server/core/ServerState.h"
#include "server/core/StringTable.h"

#include <QDateTime>
#include <QLocale>

namespace opckvrn {

namespace {

// Fills every column from the tag; the row is marked whenever the quality is anything but good.
ListRow rowOf(const OPCTag& tag, const QString& valueText) {
    ListRow row;
    row.id = tag.ID();
    row.icon = connectionIcon(tag.linkActive);
    row.device = tag.deviceAddress;
    row.type = typeName(tag.dataType);
    row.value = valueText;
    row.description = tag.description;
    row.rights = rightsText(tag.accessRights);
    row.group = QString::number(tag.group);
    row.marked = tag.quality != kQualityGood;
    return row;
}

// The local date and time as a day count; the zone offset is looked up once a minute, as
// thousands of tags are created in one load.
double currentOleDate() {
    // Minute number of the cached offset; −1 forces a lookup on the first call.
    static qint64 offsetMinute = -1;
    static qint64 offsetSeconds = 0;
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    if (ms / 60000 != offsetMinute) {
        offsetMinute = ms / 60000;
        offsetSeconds = QDateTime::currentDateTime().offsetFromUtc();
    }
    constexpr double kUnixEpochOle = 25569.0; // 1970-01-01
    // Example: at ms 0 with an offset of 3600 s this gives 25569 + 3 600 000 ÷ 86 400 000 ≈
    // 25569.0417.
    return kUnixEpochOle + static_cast<double>(ms + offsetSeconds * 1000) / 86400000.0;
}

} // namespace

QString connectionIcon(bool connected) {
    return connected ? QStringLiteral("verde") : QStringLiteral("rosso");
}

QString valueText(const Variant& value) {
    return value.display(QLocale::system());
}

void createServerTags(const TagPtr& tag) {
    if (!tag) {
        return;
    }
    ServerState& state = currentState();
    // The tag is already in the collection, so its count includes it; past the limit the tag gets
    // neither an item nor a row.
    if (state.allTags().count() > CapacitaTag) {
        state.op().messageBox(Testo(Text::VariableCapacityReached), Testo(Text::ServerErrorTitle),
                              MessageIcon::Warning, MessageButtons::Ok);
        return;
    }
    tag->handle = -1;
    const QByteArray name = stringToBytes(tag->ID());
    std::uint64_t fileTime = 0;
    const double now = currentOleDate();
    // serverRegistered records whether the conversion succeeded; fileTime is not used further
    // here.
    state.serverRegistered = state.toolkit().convertVBDateToFileTime1(now, &fileTime);
    tag->createItem(name, tag->value, kQualityUncertain, tag->accessRights);
    // Read after createItem, so it matches the value the item was created with.
    tag->itemType = tag->value.vtCode();
    state.allTags().handlesChanged();
    // The item starts suspended, after the handle change has been announced.
    tag->suspendUpdates();
    if (state.view().showsList()) {
        state.view().addListRow(rowOf(*tag, valueText(tag->value)));
    }
}

bool removeServerTags(const TagPtr& tag) {
    if (!tag) {
        return false;
    }
    ServerState& state = currentState();
    // The item is set to bad quality before its handle is removed from the toolkit.
    tag->update(tag->value, kQualityBad);
    // A tag past the capacity never got a row; it must still leave the toolkit and the
    // collection, or no project could be loaded after it.
    state.view().removeListRow(tag->ID());
    state.toolkit().removeTag(tag->handle);
    // Only the collection decides the result; the row and toolkit removals are attempted either
    // way.
    return state.allTags().remove(tag->ID());
}

void refreshView(const QString& id, const QString& kind) {
    ServerState& state = currentState();
    if (state.closing) {
        return;
    }
    const bool valueOnly = kind == QLatin1String("v");
    // When minimised, value updates still pass and whole-row refreshes are dropped; checking here
    // skips the lookup when nothing would be shown.
    if (state.view().isMinimised() && !valueOnly) {
        return;
    }
    // An id that is not in the collection refreshes nothing.
    const TagPtr tag = state.allTags().item(id);
    if (tag) {
        refreshView(*tag, kind);
    }
}

void refreshView(const OPCTag& tag, const QString& kind) {
    ServerState& state = currentState();
    if (state.closing) {
        return;
    }
    const bool valueOnly = kind == QLatin1String("v");
    if (state.view().isMinimised() && !valueOnly) {
        return;
    }
    if (state.view().showsList()) {
        if (valueOnly) {
            // The view makes the value text itself, so an implementation can skip rows it does not
            // show.
            state.view().updateListValue(tag);
        } else {
            state.view().updateListRow(rowOf(tag, valueText(tag.value)), false);
        }
    }
    if (!valueOnly) {
        // Whole-row refreshes also set the clients node from the connection count.
        state.view().setClientsNodeState(state.connectedClients > 0);
    }
}

void createPppVariables() {
    OPCTags& tags = allTags();
    for (const TagPtr& tag : tags.all()) {
        // Removing the old enable tags first means a repeated call leaves none from earlier
        // devices.
        if (tag->ID().startsWith(QLatin1String("PPP_Enable"))) {
            removeServerTags(tag);
        }
    }
    // Tags added by this loop are not visited.
    for (const TagPtr& tag : tags.all()) {
        if (tag->deviceAddress.isEmpty() || tag->ppp != 1) {
            continue;
        }
        const QString name = pppEnableName(tag->deviceName);
        // A name already present is skipped, so devices that share a name get one enable tag.
        if (tags.check(name)) {
            continue;
        }
        const TagPtr enable = tags.add({
            .name = name,
            .type = TypeCode::Bool,
            .description = QStringLiteral("PPP VAR"),
            .accessRights = 1,
            .group = kGroupServer,
        });
        createServerTags(enable);
        // createServerTags returns early for a null tag; this check keeps the quality write from
        // reaching a null one.
        if (enable) {
            enable->quality = kQualityGood;
        }
    }
}

} // namespace opckvrn
