/*
 * Enlarges a top-level, non-minimised widget to at least the given height and width, and calls
 * resize only when one side actually grows.
 */
#include "toolbox/TbForm.h"

#include <QWidget>

#include <algorithm>

namespace toolbox {

void TbForm::setFormMinSize(QWidget* frm, int Height, int Width) {
    if (frm == nullptr || !frm->isWindow() || frm->isMinimized()) {
        return;
    }
    const int height = std::max(frm->height(), Height);
    const int width = std::max(frm->width(), Width);
    if (height != frm->height() || width != frm->width()) {
        frm->resize(width, height);
    }
}

} // namespace toolbox
