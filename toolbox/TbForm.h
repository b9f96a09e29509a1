#pragma once

class QWidget;

namespace toolbox {

class TbForm {
public:
    // Raises a window's height and width to at least these (pixels); a minimised window, or
    // anything that is not a window, is left alone.
    static void setFormMinSize(QWidget* frm, int Height, int Width);
};

} // namespace toolbox
