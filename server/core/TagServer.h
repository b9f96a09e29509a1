#pragma once

#include "server/core/OPCTags.h"

#include <QString>

namespace opckvrn {

// Brings a tag already in the collection into service: toolkit item (suspended, quality 64)
// and list row. Past the capacity the tag stays without either.
void createServerTags(const TagPtr& tag);
// Takes a tag out of the toolkit, the list and the collection; false when it was not in the
// collection.
bool removeServerTags(const TagPtr& tag);
// The one way to refresh a tag's list row from what the tag holds. Kind "v" is a value update;
// any other kind refreshes the whole row.
void refreshView(const QString& id, const QString& kind);
// The same for a tag in the collection, already at hand.
void refreshView(const OPCTag& tag, const QString& kind);
// One Boolean "PPP_Enable_" + device name per device with PPP variables.
void createPppVariables();
// The name of a device's PPP enable tag.
inline QString pppEnableName(const QString& deviceName) {
    return QStringLiteral("PPP_Enable_") + deviceName;
}
// "verde" when a client holds the item, else "rosso".
QString connectionIcon(bool connected);
// The value as the list shows it.
QString valueText(const Variant& value);

} // namespace opckvrn
