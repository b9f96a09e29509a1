/*
 * Static helpers that find the column header of a tree or table view and change its font or its
 * clickable look, count the rows that fit the viewport, or set a column's width. A QListView in
 * list mode has no header, so its one column width goes through the grid size instead. Every entry
 * point first casts the widget and returns quietly, or gives 0, when the cast fails.
 */
#include "toolbox/TbLV.h"

#include <QHeaderView>
#include <QListView>
#include <QTableView>
#include <QTreeView>

#include <algorithm>

namespace toolbox {

namespace {

// Only tree and table views give a header here. Any other widget, including a QListView or null,
// gives nullptr, which the callers take to mean "not a report view".
QHeaderView* headerOf(QWidget* lv) {
    if (auto* tree = qobject_cast<QTreeView*>(lv)) {
        return tree->header();
    }
    if (auto* table = qobject_cast<QTableView*>(lv)) {
        return table->horizontalHeader();
    }
    return nullptr;
}

// Columns out of range are ignored. The two special widths choose the sizing, and any other
// negative width does nothing. Example: width -2 sizes the column to its header section's size
// hint.
void setReportColumn(QAbstractItemView* view, QHeaderView* header, int width, int column) {
    if (column < 0 || column >= header->count()) {
        return;
    }
    if (width == TbLV::kFitContents) {
        if (auto* tree = qobject_cast<QTreeView*>(view)) {
            tree->resizeColumnToContents(column);
        } else if (auto* table = qobject_cast<QTableView*>(view)) {
            table->resizeColumnToContents(column);
        }
        return;
    }
    if (width == TbLV::kFitHeader) {
        header->resizeSection(column, header->sectionSizeHint(column));
        return;
    }
    if (width >= 0) {
        header->resizeSection(column, width);
    }
}

} // namespace

void TbLV::setHeaderFontStyle(QWidget* lv, bool Bold, bool Italic, bool Underline, bool StrikeOut) {
    QHeaderView* header = headerOf(lv);
    if (header == nullptr) {
        return;
    }
    QFont font = header->font();
    font.setWeight(Bold ? QFont::Bold : QFont::Normal);
    font.setItalic(Italic);
    font.setUnderline(Underline);
    font.setStrikeOut(StrikeOut);
    header->setFont(font);
    // Repainting the viewport shows the section text in the new font.
    header->viewport()->update();
}

void TbLV::flatHeaders(QWidget* lv) {
    if (QHeaderView* header = headerOf(lv)) {
        header->setSectionsClickable(false);
        header->setHighlightSections(false);
        header->update();
    }
}

int TbLV::visibleRows(QWidget* lv) {
    auto* view = qobject_cast<QAbstractItemView*>(lv);
    if (view == nullptr) {
        return 0;
    }
    int rowHeight = 0;
    // sizeHintForRow(0) needs a row under the root, so an empty or missing model falls back to the
    // font height. Example: a 200-pixel viewport with 18-pixel rows gives 11, because integer
    // division counts only whole rows.
    if (view->model() != nullptr && view->model()->rowCount(view->rootIndex()) > 0) {
        rowHeight = view->sizeHintForRow(0);
    }
    if (rowHeight <= 0) {
        rowHeight = view->fontMetrics().height();
    }
    return rowHeight > 0 ? view->viewport()->height() / rowHeight : 0;
}

void TbLV::setColumnWidth(QWidget* lv, int lWidth, int lCol) {
    if (lv == nullptr) {
        return;
    }
    if (auto* view = qobject_cast<QAbstractItemView*>(lv); view != nullptr) {
        if (QHeaderView* header = headerOf(lv)) {
            setReportColumn(view, header, lWidth, lCol);
            return;
        }
    }
    auto* list = qobject_cast<QListView*>(lv);
    // Icon mode has no single column, so the width is left as it is.
    if (list == nullptr || list->viewMode() != QListView::ListMode) {
        return;
    }
    int width = lWidth;
    if (lWidth == kFitContents || lWidth == kFitHeader) {
        // Both fit widths become the width of column 0's content, at least 1.
        width = std::max(list->sizeHintForColumn(0), 1);
    }
    if (width > 0) {
        // The grid height is the first row's height or the font height, whichever is taller, so
        // changing only the width does not squash the rows.
        const int height = std::max(list->sizeHintForRow(0), list->fontMetrics().height());
        list->setGridSize(QSize(width, height));
    }
}

} // namespace toolbox
