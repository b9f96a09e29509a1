#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <vector>

namespace toolbox {

// Makes the controls of a window follow its size. The window's size and every control's
// position and size are recorded once; from then on each control is scaled by the ratio of the
// window's size to the recorded one. A control's dynamic property "Tag" chooses what follows:
// "@" followed by any of L (left), T (top), W (width), H (height); "@" alone keeps the control
// where it is; no tag, or one not starting with "@", scales all four. A Line scales its end
// points. Meant for windows that place their controls themselves, not through layouts.
class Resize {
public:
    QWidget* sourceForm() const { return form_; }
    // Accepts only a window; anything else is ignored.
    void setSourceForm(QWidget* form);

    // Records the reference again (after adding or removing controls, or a new layout).
    void reInitialise();
    // Sizes the window to Percent of the screen, centred, and scales the controls.
    void sizeFormToScreen(int percent = 100);
    // From the window's resize event. The first call only records.
    void resizeControls();

    // The controls scaled, in the order they are recorded.
    static std::vector<QWidget*> controls(QWidget* form);

private:
    struct Entry {
        QPointer<QWidget> control;
        int values[4] = {0, 0, 0, 0}; // left, top, width, height, or X1, Y1, X2, Y2
        bool line = false;
    };

    void record();

    QPointer<QWidget> form_;
    int referenceWidth_ = 0;
    int referenceHeight_ = 0;
    std::vector<Entry> table_;
    bool needsRecording_ = true;
};

} // namespace toolbox
