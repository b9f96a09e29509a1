/*
 * Implements the row operations of the recording view over its rows vector. Rows are matched by
 * id, and the first row with that id is the one found, removed or updated.
 */
#include "tests/support/RecordingView.h"

#include <algorithm>

namespace opckvrn {

bool RecordingView::removeListRow(const QString& id) {
    const auto it =
        std::find_if(rows.begin(), rows.end(), [&](const ListRow& r) { return r.id == id; });
    if (it == rows.end()) {
        return false;
    }
    rows.erase(it);
    return true;
}

// An unknown id is ignored. A value-only update copies value, icon and marked; a full update
// replaces the row but puts the old type and description back.
void RecordingView::updateListRow(const ListRow& row, bool valueOnly) {
    const auto it =
        std::find_if(rows.begin(), rows.end(), [&](const ListRow& r) { return r.id == row.id; });
    if (it == rows.end()) {
        return;
    }
    if (valueOnly) {
        it->value = row.value;
        it->icon = row.icon;
        it->marked = row.marked;
    } else {
        const QString type = it->type;
        const QString description = it->description;
        *it = row;
        it->type = type; // type and description change only through the properties dialog
        it->description = description;
    }
}

const ListRow* RecordingView::row(const QString& id) const {
    const auto it =
        std::find_if(rows.begin(), rows.end(), [&](const ListRow& r) { return r.id == id; });
    return it == rows.end() ? nullptr : &*it;
}

} // namespace opckvrn
