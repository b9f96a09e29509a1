#pragma once

#include "server/ui/VariableListModel.h"

#include <QPoint>
#include <QWidget>

class QTableView;

namespace opckvrn {

// The variable list: one row per tag with its live value.
class VariableListView : public QWidget {
    Q_OBJECT
public:
    explicit VariableListView(QWidget* parent = nullptr);

    // Column headers in the current language.
    void refresh();

    VariableListModel& model() { return model_; }
    QTableView& list() { return *list_; }
    // The list itself is hidden during project loads.
    void setListVisible(bool visible);
    // The selected row in the current order, -1 without one; its tag ID.
    int selectedRow() const;
    QString selectedId() const;
    void selectRow(int row);
    // A header click: sorts by that column, the direction alternating on each click.
    void headerClicked(int column);
    Qt::SortOrder sortOrder() const { return sortOrder_; }

signals:
    void deleteKeyPressed(int row);
    void propertiesRequested();
    // A right-button press; onSelectedRow when it lies within the selected row.
    void contextMenuRequested(const QPoint& globalPos, bool onSelectedRow);
    void tabPressed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    VariableListModel model_;
    QTableView* list_;
    Qt::SortOrder sortOrder_ = Qt::DescendingOrder;
    bool sorted_ = false;
};

} // namespace opckvrn
