#pragma once

class QWidget;

namespace toolbox {

// Adjustments of list views: the column header's font and look, the rows that fit, a column's
// width. Each does nothing when given something that is not a list view. Tree and table views
// are lists in report view; a QListView in list mode is a list view, in icon mode an icon view.
class TbLV {
public:
    // Special widths of setColumnWidth.
    static constexpr int kFitContents = -1;
    static constexpr int kFitHeader = -2;

    static void setHeaderFontStyle(QWidget* lv, bool Bold = true, bool Italic = false,
                                   bool Underline = false, bool StrikeOut = false);
    // Gives the header the flat look: its sections no longer react like buttons.
    static void flatHeaders(QWidget* lv);
    // Rows that fit fully in the visible area.
    static int visibleRows(QWidget* lv);
    // Report view: column lCol; list view: the one column. Icon view: nothing.
    static void setColumnWidth(QWidget* lv, int lWidth, int lCol = 0);
};

} // namespace toolbox
