#pragma once

#include "server/core/View.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QIcon>
#include <QStringList>

#include <vector>

namespace opckvrn {

// The rows of the variable list, one per tag, keyed by the tag's ID. Value updates mark their
// row and reach the view once per event-loop turn, so a burst of reads costs one repaint.
class VariableListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { kVar, kValore, kTipo, kDirit, kDisp, kGruppo, kDescr, kColumnCount };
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
    // While the list is hidden rows change without notifying the view; showing it again
    // resets the view once.
    void setBatch(bool batch);
    // Sorts by the text of a column; later rows are appended at the end.
    void sortByColumn(int column, Qt::SortOrder order);

    int rowOf(const QString& id) const { return index_.value(id, -1); }
    const ListRow& rowAt(int row) const { return rows_[static_cast<std::size_t>(row)]; }
    // Emits the pending change of the rows marked since the last turn.
    void flush();

private:
    void markDirty(int row);
    void reindexFrom(int first);

    std::vector<ListRow> rows_;
    QHash<QString, int> index_;
    QStringList headers_;
    QIcon green_;
    QIcon red_;
    bool batch_ = false;
    int dirtyFirst_ = -1;
    int dirtyLast_ = -1;
    bool flushPosted_ = false;
};

} // namespace opckvrn
