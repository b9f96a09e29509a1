/*
 * Wraps a QTableView over a VariableListModel that it owns, set up for read-only, single-row
 * selection. It gives the model a callback that reports which rows are on screen. Key presses and
 * right-button presses are intercepted and turned into signals. Header clicks sort through the
 * model and update the sort indicator. Resizing spreads the column widths as fortieths of the
 * widget's width.
 */
#include "server/ui/VariableListView.h"

#include "server/core/StringTable.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace opckvrn {

VariableListView::VariableListView(QWidget* parent) : QWidget(parent), list_(new QTableView(this)) {
    setWindowTitle(QStringLiteral("Form4"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(list_);
    list_->setModel(&model_);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setShowGrid(false);
    list_->setWordWrap(false);
    list_->setTabKeyNavigation(false);
    list_->verticalHeader()->hide();
    // Uniform rows: the view never measures 8000 rows.
    list_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    list_->verticalHeader()->setDefaultSectionSize(list_->fontMetrics().height() + 6);
    list_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    list_->horizontalHeader()->setHighlightSections(false);
    list_->horizontalHeader()->setSectionsClickable(true);
    list_->horizontalHeader()->setStretchLastSection(false);
    list_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setIconSize(QSize(16, 16));
    list_->installEventFilter(this);
    list_->viewport()->installEventFilter(this);
    // A hidden or empty list reports the empty range (0, -1), so flush signals nothing. rowAt
    // returns -1 when the viewport's last pixel lies below the last row; the range then runs to
    // the last row, so five rows in a tall view give (0, 4).
    model_.setVisibleRows([this] {
        if (!list_->isVisible() || model_.rowCount() == 0) {
            return std::pair<int, int>(0, -1);
        }
        const int top = std::max(list_->rowAt(0), 0);
        const int bottom = list_->rowAt(list_->viewport()->height() - 1);
        return std::pair<int, int>(top, bottom < 0 ? model_.rowCount() - 1 : bottom);
    });
    connect(list_->horizontalHeader(), &QHeaderView::sectionClicked, this,
            &VariableListView::headerClicked);
    connect(list_, &QTableView::doubleClicked, this, [this] { emit propertiesRequested(); });
    // Sets the column headers once at construction; callers run refresh again when the language
    // changes.
    refresh();
}

void VariableListView::refresh() {
    model_.setHeaders({Testo(Text::VariableAddressCaption), Testo(Text::ValueHeader),
                       Testo(Text::TypeCaption), Testo(Text::RightsHeader),
                       Testo(Text::DeviceHeader), Testo(Text::GroupHeader),
                       Testo(Text::DescriptionHeader)});
}

void VariableListView::setListVisible(bool visible) {
    // When hiding, setBatch flushes pending changes while the list is still visible, then starts
    // the reset. When showing, the reset ends before the list appears.
    model_.setBatch(!visible);
    list_->setVisible(visible);
}

int VariableListView::selectedRow() const {
    const QModelIndexList rows = list_->selectionModel()->selectedRows();
    // Single selection, so the first selected row is the only one.
    return rows.isEmpty() ? -1 : rows.first().row();
}

QString VariableListView::selectedId() const {
    const int row = selectedRow();
    // rowAt goes through the model's shown(), so the row is brought up to its tag before its ID is
    // read.
    return row < 0 ? QString() : model_.rowAt(row).id;
}

void VariableListView::selectRow(int row) {
    list_->selectRow(row);
}

void VariableListView::headerClicked(int column) {
    // The first click sorts ascending; after that the direction alternates whichever column is
    // clicked. Clicking column 2 then column 5 gives ascending, then descending.
    sortOrder_ =
        sorted_ && sortOrder_ == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    sorted_ = true;
    model_.sortByColumn(column, sortOrder_);
    list_->horizontalHeader()->setSortIndicatorShown(true);
    list_->horizontalHeader()->setSortIndicator(column, sortOrder_);
}

bool VariableListView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab) {
            emit tabPressed();
            return true;
        }
        if (key->key() == Qt::Key_Delete) {
            const int row = selectedRow();
            if (row >= 0) {
                emit deleteKeyPressed(row);
            }
            // Delete is consumed even with no selection, so the table never handles it itself.
            return true;
        }
    }
    if (watched == list_->viewport() && event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::RightButton) {
            const int row = selectedRow();
            bool onSelected = false;
            if (row >= 0) {
                const int top = list_->rowViewportPosition(row);
                const int y = mouse->position().toPoint().y();
                // Both coordinates are in viewport space. The strict comparisons count a press on
                // the row's top pixel line, or on the line just below it, as outside the row.
                onSelected = y > top && y < top + list_->rowHeight(row);
            }
            emit contextMenuRequested(mouse->globalPosition().toPoint(), onSelected);
            // Consumed so the press does not move the selection before the menu opens.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void VariableListView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int w = event->size().width();
    // The shares add up to 48 fortieths, so the columns together are wider than the widget. At a
    // width of 800 they come to 200, 60, 80, 80, 160, 60 and 313, the last after subtracting 7.
    static constexpr int kFortieths[] = {10, 3, 4, 4, 8, 3, 16};
    for (int c = 0; c < VariableListModel::kColumnCount; ++c) {
        int width = w * kFortieths[c] / 40;
        if (c == VariableListModel::kDescriptionColumn) {
            width -= 7; // 100 twips
        }
        if (c == VariableListModel::kValueColumn) {
            // A 32-bit number or a float with its digits stays readable on narrow windows.
            width = std::max(
                width, list_->fontMetrics().horizontalAdvance(QStringLiteral("-2147483648,000")));
        }
        // No column ends narrower than 30 pixels.
        list_->setColumnWidth(c, std::max(width, 30));
    }
}

} // namespace opckvrn
