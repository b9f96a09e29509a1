#pragma once

#include "server/core/OPCTag.h"
#include "server/core/View.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QIcon>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace opckvrn {

// The rows of the variable list, one per tag, keyed by the tag's ID. Updates mark their row;
// once per turn of the event loop the marked rows the view shows are announced (the value cell
// alone when only the value changed), so a burst of reads costs one repaint of what changed on
// screen. A row out of sight is only noted as behind its tag; it takes the tag's state when the
// view reads it.
class VariableListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        kVariableColumn,
        kValueColumn,
        kTypeColumn,
        kRightsColumn,
        kDeviceColumn,
        kGroupColumn,
        kDescriptionColumn,
        kColumnCount
    };
    static constexpr int kIconKeyRole = Qt::UserRole + 1; // "verde" or "rosso"
    static constexpr int kMarkedRole = Qt::UserRole + 2;  // quality not good

    explicit VariableListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void setHeaders(const QStringList& headers);
    void addRow(const ListRow& row);
    bool removeRow(const QString& id);
    void clear();
    // Value only: value, mark and, when it changed, the icon; otherwise also device, group and
    // rights. Type and description are set when the row is made and by the properties dialog.
    void updateRow(const ListRow& row, bool valueOnly);
    void setType(const QString& id, const QString& typeName);
    // A value update straight from the tag: its text is made only when the row is shown.
    void updateValue(const OPCTag& tag);
    // Every row shows its tag afresh as a full update would (not type and description): the
    // rows on screen at once, the others when the view next shows them. False without rows.
    bool refreshFromTags();
    // While the list is hidden rows change without notifying the view; showing it again
    // resets the view once.
    void setBatch(bool batch);
    // Sorts by the text of a column; later rows are appended at the end.
    void sortByColumn(int column, Qt::SortOrder order);

    int rowOf(const QString& id) const { return index_.value(id, -1); }
    // The row as shown (its value text made now if a value update left it to be made).
    const ListRow& rowAt(int row) const;
    // Emits the pending change of the rows marked since the last turn.
    void flush();
    // The rows [first, last] the view shows; an empty range (last < first) while it shows none.
    void setVisibleRows(std::function<std::pair<int, int>()> visibleRows) {
        visibleRows_ = std::move(visibleRows);
    }

private:
    enum Dirty : std::uint8_t { kClean, kValueCell, kWholeRow };
    void markDirty(int row, Dirty dirty);
    struct Row;
    static Dirty applyValue(Row& entry, const OPCTag& tag);
    // The row of the tag: first where its handle last found it, else by its ID.
    int rowOfTag(const OPCTag& tag);
    // Brings the row up to its tag if it is behind; says what changed.
    Dirty catchUp(std::size_t row);
    // The rows on screen, asked once per turn of the event loop.
    std::pair<int, int> visibleNow();
    void scheduleTurnEnd();
    // Structural changes repaint the view anyway.
    void forgetDirty();
    void reindexFrom(int first);

    struct Row {
        // What the row shows; the value text is remade from value when stale.
        ListRow shown;
        Variant value;
        bool hasValue = false;
        bool stale = false;
        // The full refresh it last took; behind refresh_ while it owes one.
        std::uint32_t refresh = 0;
    };
    const ListRow& shown(std::size_t row) const;

    std::vector<Row> rows_;
    QHash<QString, int> index_;
    QStringList headers_;
    QIcon green_;
    QIcon red_;
    bool batch_ = false;
    std::vector<std::uint8_t> dirty_; // per row
    std::vector<int> dirtyRows_;
    bool flushPosted_ = false;
    std::function<std::pair<int, int>()> visibleRows_;
    std::uint32_t refresh_ = 0;
    // Per row: a value update went by while the row was out of sight.
    std::vector<std::uint8_t> behind_;
    std::pair<int, int> visible_{0, -1};
    bool visibleKnown_ = false;
    // Tag handle -> where the tag's row was found, with the ID text it had; cleared when rows
    // move.
    struct Hint {
        int row = -1;
        const QChar* id = nullptr;
    };
    std::vector<Hint> hints_;
    static constexpr std::size_t kMaxHandles = std::size_t{1} << 20;
};

} // namespace opckvrn
