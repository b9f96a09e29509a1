/*
 * Holds View's default value refresh, which sends a row with only id, icon, value and mark set,
 * plus the headless event pump.
 */
#include "server/core/View.h"

#include "server/core/OPCTag.h"
#include "server/core/TagServer.h"

#include <QCoreApplication>

namespace opckvrn {

void View::updateListValue(const OPCTag& tag) {
    ListRow row;
    row.id = tag.ID();
    row.icon = connectionIcon(tag.linkActive);
    row.value = valueText(tag.value);
    row.marked = tag.quality != kQualityGood;
    updateListRow(row, true);
}

void HeadlessView::processEvents() {
    // Events are only run when an application object exists.
    if (QCoreApplication::instance()) {
        QCoreApplication::processEvents();
    }
}

} // namespace opckvrn
