/*
 * Keeps one Row per tag in a vector, with a QHash from ID to row index, and tells the attached
 * view about changes lazily. Updates record a per-row dirty level in dirty_ and dirtyRows_.
 * scheduleTurnEnd posts one queued call per event-loop turn, which clears the cached visible range
 * and runs flush. flush emits dataChanged only for dirty rows inside the range reported by the
 * visibleRows_ callback. Rows out of sight are flagged in behind_ or left on an older refresh
 * count, and shown() pulls them from currentState() when the view reads them. Batch mode replaces
 * per-row signals with one model reset.
 */
#include "server/ui/VariableListModel.h"

#include "server/core/DataTypes.h"
#include "server/core/OPCTags.h"
#include "server/core/ServerState.h"
#include "server/core/TagServer.h"
#include "server/resources/Resources.h"

#include <QBrush>
#include <QColor>
#include <QFont>

#include <algorithm>
#include <numeric>

namespace opckvrn {

namespace {

// Columns without their own case, including kDescriptionColumn, fall through to the description
// text.
const QString& columnText(const ListRow& row, int column) {
    switch (column) {
    case VariableListModel::kVariableColumn:
        return row.id;
    case VariableListModel::kValueColumn:
        return row.value;
    case VariableListModel::kTypeColumn:
        return row.type;
    case VariableListModel::kRightsColumn:
        return row.rights;
    case VariableListModel::kDeviceColumn:
        return row.device;
    case VariableListModel::kGroupColumn:
        return row.group;
    default:
        return row.description;
    }
}

// A row whose quality is not good: amber background, bold text.
const QColor kMarkedBackground(255, 222, 173);

} // namespace

// Both icons are loaded once here, and data() hands out these same objects for every row.
VariableListModel::VariableListModel(QObject* parent)
    : QAbstractTableModel(parent), green_(resourceIcon(QStringLiteral("verde"))),
      red_(resourceIcon(QStringLiteral("rosso"))) {}

int VariableListModel::rowCount(const QModelIndex& parent) const {
    // A flat table: a valid parent has no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int VariableListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant VariableListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    // Reading goes through shown(), so painting a row can pull that row from its tag and build its
    // value text.
    const ListRow& row = shown(static_cast<std::size_t>(index.row()));
    switch (role) {
    case Qt::DisplayRole:
        return columnText(row, index.column());
    case Qt::DecorationRole:
        if (index.column() == kVariableColumn) {
            // Any icon key other than "verde" shows the red icon.
            return row.icon == QLatin1String("verde") ? green_ : red_;
        }
        return {};
    case Qt::FontRole:
        if (row.marked) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        return {};
    case Qt::BackgroundRole:
        return row.marked ? QVariant(QBrush(kMarkedBackground)) : QVariant();
    case kIconKeyRole:
        return row.icon;
    case kMarkedRole:
        return row.marked;
    default:
        return {};
    }
}

QVariant VariableListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < headers_.size()) {
        return headers_[section];
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

void VariableListModel::setHeaders(const QStringList& headers) {
    headers_ = headers;
    // The signal covers every column even when fewer headers were given; headerData falls back to
    // the base class for those missing sections.
    emit headerDataChanged(Qt::Horizontal, 0, kColumnCount - 1);
}

void VariableListModel::addRow(const ListRow& row) {
    const int at = static_cast<int>(rows_.size());
    if (!batch_) {
        beginInsertRows({}, at, at);
    }
    // The row starts with its given text and no Variant. Its refresh count is the current one, so
    // it owes nothing until the next refreshFromTags.
    rows_.push_back({row, Variant(), false, false, refresh_});
    dirty_.push_back(kClean);
    behind_.push_back(0);
    // A duplicate ID points the index at the new row; the earlier row stays in rows_, but rowOf no
    // longer finds it.
    index_.insert(row.id, at);
    if (!batch_) {
        endInsertRows();
    }
}

bool VariableListModel::removeRow(const QString& id) {
    const int at = rowOf(id);
    if (at < 0) {
        return false;
    }
    if (!batch_) {
        beginRemoveRows({}, at, at);
    }
    // dirtyRows_ holds row numbers that the erase shifts, so those marks are dropped first. hints_
    // is cleared and reindexFrom renumbers the rows after the removed one.
    forgetDirty();
    index_.remove(id);
    rows_.erase(rows_.begin() + at);
    dirty_.erase(dirty_.begin() + at);
    behind_.erase(behind_.begin() + at);
    hints_.clear();
    reindexFrom(at);
    if (!batch_) {
        endRemoveRows();
    }
    return true;
}

void VariableListModel::clear() {
    if (!batch_) {
        beginResetModel();
    }
    rows_.clear();
    dirty_.clear();
    behind_.clear();
    hints_.clear();
    dirtyRows_.clear();
    index_.clear();
    if (!batch_) {
        endResetModel();
    }
}

// The pushed text becomes what the row shows. hasValue is cleared, so the next full catch-up
// compares the tag's value text with it rather than comparing Variants.
void VariableListModel::updateRow(const ListRow& update, bool valueOnly) {
    const int at = rowOf(update.id);
    if (at < 0) {
        return;
    }
    Row& entry = rows_[static_cast<std::size_t>(at)];
    ListRow& row = entry.shown;
    entry.hasValue = false;
    entry.stale = false;
    if (!valueOnly) {
        // Only a full update counts as the row's refresh; a value-only update leaves the row still
        // owing one.
        entry.refresh = refresh_;
    }
    // Only what changed is repainted: the value cell, or the whole row for the mark, the
    // icon and the other columns.
    Dirty dirty = kClean;
    if (row.value != update.value) {
        row.value = update.value;
        dirty = kValueCell;
    }
    if (row.marked != update.marked || row.icon != update.icon) {
        row.marked = update.marked;
        row.icon = update.icon;
        // Later checks overwrite the level, so a change of both value and icon ends as kWholeRow.
        dirty = kWholeRow;
    }
    if (!valueOnly &&
        (row.device != update.device || row.group != update.group || row.rights != update.rights)) {
        row.device = update.device;
        row.group = update.group;
        row.rights = update.rights;
        dirty = kWholeRow;
    }
    if (dirty != kClean) {
        markDirty(at, dirty);
    }
}

void VariableListModel::updateValue(const OPCTag& tag) {
    const int at = rowOfTag(tag);
    if (at < 0) {
        return;
    }
    // The range is asked of the view at most once per turn, however many tags update in that turn.
    const auto [first, last] = visibleNow();
    if (at < first || at > last) {
        // Out of sight the row is not touched: the view reads it, caught up, when it shows it.
        behind_[static_cast<std::size_t>(at)] = 1;
        return;
    }
    // Applied now, so the row no longer owes a value catch-up.
    behind_[static_cast<std::size_t>(at)] = 0;
    const Dirty dirty = applyValue(rows_[static_cast<std::size_t>(at)], tag);
    if (dirty != kClean) {
        markDirty(at, dirty);
    }
}

std::pair<int, int> VariableListModel::visibleNow() {
    if (!visibleKnown_) {
        // Without a callback every row counts as visible; with no rows this gives the empty range
        // (0, -1).
        visible_ = visibleRows_ ? visibleRows_() : std::pair<int, int>(0, rowCount() - 1);
        visibleKnown_ = true;
        // Ensures a queued turn-end call exists, because that call is what clears visibleKnown_
        // for the next turn.
        scheduleTurnEnd();
    }
    return visible_;
}

// Only the Variant is stored and the row is marked stale; shown() turns the value into text when
// the row is read. A changed value gives kValueCell, and a changed mark or link state gives
// kWholeRow.
VariableListModel::Dirty VariableListModel::applyValue(Row& row, const OPCTag& tag) {
    Dirty dirty = kClean;
    if (!row.hasValue || !(row.value == tag.value)) {
        row.value = tag.value;
        row.hasValue = true;
        row.stale = true;
        dirty = kValueCell;
    }
    const bool marked = tag.quality != kQualityGood;
    const bool green = row.shown.icon == QLatin1String("verde");
    // The row's link state is read from its icon key, so the whole row is repainted when quality
    // or link activity no longer matches what it shows.
    if (row.shown.marked != marked || green != tag.linkActive) {
        row.shown.marked = marked;
        row.shown.icon = connectionIcon(tag.linkActive);
        dirty = kWholeRow;
    }
    return dirty;
}

int VariableListModel::rowOfTag(const OPCTag& tag) {
    const QString& id = tag.ID();
    const auto handle = static_cast<std::size_t>(tag.handle);
    // Negative handles, and handles at or above 2^20, are never cached, which keeps hints_ at most
    // 1,048,576 entries.
    const bool hinted = tag.handle >= 0 && handle < kMaxHandles;
    // The hint holds while the tag keeps its ID text; it is never read from the row, which
    // stays out of the cache for rows out of sight.
    if (hinted && handle < hints_.size() && hints_[handle].id == id.constData() &&
        hints_[handle].row >= 0 && hints_[handle].row < rowCount()) {
        return hints_[handle].row;
    }
    const int at = rowOf(id);
    if (at >= 0 && hinted) {
        if (handle >= hints_.size()) {
            // The cache grows only to the handle in use; for example, handle 500 makes it 501
            // entries long.
            hints_.resize(handle + 1);
        }
        hints_[handle] = {at, id.constData()};
    }
    return at;
}

bool VariableListModel::refreshFromTags() {
    if (rows_.empty()) {
        return false;
    }
    // Bumping refresh_ makes every row owe a full refresh: rows in range are caught up below, and
    // the rest in shown() when read.
    ++refresh_;
    const auto [first, last] =
        visibleRows_ ? visibleRows_() : std::pair<int, int>(0, rowCount() - 1);
    // The range is clamped to existing rows; the hidden-list range (0, -1) runs no iterations.
    for (int at = std::max(first, 0); at <= std::min(last, rowCount() - 1); ++at) {
        const Dirty dirty = catchUp(static_cast<std::size_t>(at));
        if (dirty != kClean) {
            markDirty(at, dirty);
        }
    }
    return true;
}

VariableListModel::Dirty VariableListModel::catchUp(std::size_t at) {
    Row& entry = rows_[at];
    // A full catch-up is owed after refreshFromTags; otherwise only a value update that went by
    // while the row was out of sight is owed.
    const bool full = entry.refresh != refresh_;
    if (!full && behind_[at] == 0) {
        return kClean;
    }
    // Marked as caught up before the lookup, so a row whose tag is missing is not retried until
    // the next refresh.
    entry.refresh = refresh_;
    behind_[at] = 0;
    const TagPtr tag = currentState().allTags().item(entry.shown.id);
    if (!tag) {
        return kClean;
    }
    Dirty dirty = kClean;
    if (full && !entry.hasValue) {
        // The row came with its text: repainted only when the tag's value reads otherwise.
        const QString text = valueText(tag->value);
        entry.value = tag->value;
        entry.hasValue = true;
        entry.stale = false;
        if (entry.shown.value != text) {
            entry.shown.value = text;
            dirty = kValueCell;
        }
    }
    // The enum order kClean < kValueCell < kWholeRow lets max keep the stronger repaint.
    dirty = std::max(dirty, applyValue(entry, *tag));
    // A catch-up that is only behind on value leaves device, group and rights as they are.
    if (!full) {
        return dirty;
    }
    ListRow& row = entry.shown;
    const QString group = QString::number(tag->group);
    const QString rights = rightsText(tag->accessRights);
    if (row.device != tag->deviceAddress || row.group != group || row.rights != rights) {
        row.device = tag->deviceAddress;
        row.group = group;
        row.rights = rights;
        dirty = kWholeRow;
    }
    return dirty;
}

const ListRow& VariableListModel::rowAt(int row) const {
    return shown(static_cast<std::size_t>(row));
}

const ListRow& VariableListModel::shown(std::size_t row) const {
    // Reading a row is not a change of the model: only what it owes is made up.
    Row& entry = const_cast<Row&>(rows_[row]);
    if (entry.refresh != refresh_ || behind_[row] != 0) {
        const_cast<VariableListModel*>(this)->catchUp(row);
    }
    // Value text is built only when the row is read, so reads of rows never shown cost no
    // formatting.
    if (entry.stale) {
        entry.shown.value = valueText(entry.value);
        entry.stale = false;
    }
    return entry.shown;
}

void VariableListModel::setType(const QString& id, const QString& typeName) {
    const int at = rowOf(id);
    if (at < 0) {
        return;
    }
    rows_[static_cast<std::size_t>(at)].shown.type = typeName;
    // The type column has no separate cell signal, so the whole row is repainted.
    markDirty(at, kWholeRow);
}

void VariableListModel::setBatch(bool batch) {
    // Repeated calls with the same value are ignored, which keeps beginResetModel and
    // endResetModel paired.
    if (batch == batch_) {
        return;
    }
    if (batch) {
        // Whatever the view still has to be told goes out first.
        flush();
        beginResetModel();
        batch_ = true;
        return;
    }
    batch_ = false;
    // While batched, markDirty recorded nothing; the reset repaints everything anyway, so any
    // marks left are dropped.
    forgetDirty();
    endResetModel();
}

void VariableListModel::sortByColumn(int column, Qt::SortOrder order) {
    if (column < 0 || column >= kColumnCount) {
        return;
    }
    // Dirty marks hold old row numbers that the sort invalidates.
    forgetDirty();
    // Rows sort by what they show: those behind their tags catch up first, and none is behind
    // once the rows move.
    for (std::size_t at = 0; at < rows_.size(); ++at) {
        catchUp(at);
    }
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<int> permutation(rows_.size());
    std::iota(permutation.begin(), permutation.end(), 0);
    // A stable, case-insensitive compare keeps rows with equal text in their current relative
    // order. shown() here may build stale value text.
    std::stable_sort(permutation.begin(), permutation.end(), [&](int a, int b) {
        const int c = QString::compare(columnText(shown(static_cast<std::size_t>(a)), column),
                                       columnText(shown(static_cast<std::size_t>(b)), column),
                                       Qt::CaseInsensitive);
        return order == Qt::AscendingOrder ? c < 0 : c > 0;
    });
    // dirty_ and behind_ are not reordered: at this point both are all zero.
    std::vector<Row> sorted;
    sorted.reserve(rows_.size());
    std::vector<int> newRowOf(rows_.size());
    for (std::size_t i = 0; i < permutation.size(); ++i) {
        // Maps old row to new row. For example, permutation [2,0,1] gives newRowOf[2]=0,
        // newRowOf[0]=1 and newRowOf[1]=2.
        newRowOf[static_cast<std::size_t>(permutation[i])] = static_cast<int>(i);
        sorted.push_back(std::move(rows_[static_cast<std::size_t>(permutation[i])]));
    }
    rows_ = std::move(sorted);
    hints_.clear();
    reindexFrom(0);
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& index : before) {
        after.append(this->index(newRowOf[static_cast<std::size_t>(index.row())], index.column()));
    }
    // Moving the persistent indexes keeps the view's selection and current item on the same tags
    // after the sort.
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void VariableListModel::flush() {
    if (dirtyRows_.empty()) {
        return;
    }
    const auto [first, last] =
        visibleRows_ ? visibleRows_() : std::pair<int, int>(0, rowCount() - 1);
    // Taken first: a slot may mark rows again.
    std::vector<int> rows;
    rows.swap(dirtyRows_);
    for (const int row : rows) {
        const Dirty dirty = static_cast<Dirty>(dirty_[static_cast<std::size_t>(row)]);
        dirty_[static_cast<std::size_t>(row)] = kClean;
        // Dirty rows out of range are dropped without a signal; shown() brings them up to date
        // when the view scrolls to them.
        if (row < first || row > last) {
            continue;
        }
        // A value-only change repaints just the value cell's text; any other change repaints the
        // whole row for all roles.
        if (dirty == kValueCell) {
            const QModelIndex cell = index(row, kValueColumn);
            emit dataChanged(cell, cell, {Qt::DisplayRole});
        } else {
            emit dataChanged(index(row, 0), index(row, kColumnCount - 1));
        }
    }
}

void VariableListModel::forgetDirty() {
    for (const int row : dirtyRows_) {
        dirty_[static_cast<std::size_t>(row)] = kClean;
    }
    dirtyRows_.clear();
}

void VariableListModel::markDirty(int row, Dirty dirty) {
    if (batch_) {
        return;
    }
    // A row enters dirtyRows_ only on its first mark in a turn. max keeps the stronger level, so a
    // value mark followed by a whole-row mark stays whole-row.
    std::uint8_t& flag = dirty_[static_cast<std::size_t>(row)];
    if (flag == kClean) {
        dirtyRows_.push_back(row);
    }
    flag = std::max<std::uint8_t>(flag, dirty);
    scheduleTurnEnd();
}

void VariableListModel::scheduleTurnEnd() {
    // flushPosted_ limits the queue to one pending call, however many rows are marked in a turn.
    if (flushPosted_) {
        return;
    }
    // Posted: it runs once the events of this turn of the loop are handled.
    flushPosted_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            flushPosted_ = false;
            // The visible range is forgotten so that the next turn asks the view again, for
            // example after a scroll.
            visibleKnown_ = false;
            flush();
        },
        Qt::QueuedConnection);
}

void VariableListModel::reindexFrom(int first) {
    for (int i = first; i < static_cast<int>(rows_.size()); ++i) {
        index_[rows_[static_cast<std::size_t>(i)].shown.id] = i;
    }
}

} // namespace opckvrn
