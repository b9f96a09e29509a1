/*
 * Scales a window's controls in proportion to the window's size. record stores the window's size
 * and, for each control that collect finds, either its geometry or a Line's end points.
 * resizeControls multiplies those stored values by the ratio of the current size to the stored
 * one, reading each control's Tag on every call. setSourceForm only marks the table as stale, so
 * the next resizeControls records instead of scaling.
 */
#include "toolbox/Resize.h"

#include "toolbox/Line.h"

#include <QFrame>
#include <QGroupBox>
#include <QScreen>

#include <cmath>

namespace toolbox {

namespace {

// Containers whose own children are controls placed by the caller; the children of any other
// widget (a list's viewport and scroll bars) are its own business.
bool isPlainContainer(const QWidget* widget) {
    // The class must match exactly: a QFrame subclass such as a label or a list view is moved as
    // one control and its children are not searched.
    const QMetaObject* meta = widget->metaObject();
    return meta == &QWidget::staticMetaObject || meta == &QFrame::staticMetaObject ||
           meta == &QGroupBox::staticMetaObject;
}

void collect(QWidget* parent, std::vector<QWidget*>& out) {
    for (QObject* child : parent->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        // Windows parented here, such as dialogs, are left alone.
        if (widget == nullptr || widget->isWindow()) {
            continue;
        }
        // Each container is stored before its children, so the table runs parent first, in child
        // order.
        out.push_back(widget);
        if (isPlainContainer(widget)) {
            collect(widget, out);
        }
    }
}

struct TagRule {
    bool scales[4] = {true, true, true, true};
};

TagRule readTag(const QWidget* control) {
    // Upper-cased, so "@lt" works like "@LT"; read on every resize, so a Tag changed at run time
    // applies without recording again.
    const QString tag = control->property("Tag").toString().toUpper();
    TagRule rule;
    // "@LT" moves the control but keeps its size.
    if (tag.startsWith(QLatin1Char('@'))) {
        rule.scales[0] = tag.contains(QLatin1Char('L'));
        rule.scales[1] = tag.contains(QLatin1Char('T'));
        rule.scales[2] = tag.contains(QLatin1Char('W'));
        rule.scales[3] = tag.contains(QLatin1Char('H'));
    }
    return rule;
}

} // namespace

std::vector<QWidget*> Resize::controls(QWidget* form) {
    std::vector<QWidget*> controls;
    if (form != nullptr) {
        collect(form, controls);
    }
    return controls;
}

void Resize::setSourceForm(QWidget* form) {
    // Anything that is not a window is ignored, and the previous form stays set.
    if (form == nullptr || !form->isWindow()) {
        return;
    }
    form_ = form;
    needsRecording_ = true;
}

void Resize::reInitialise() {
    record();
}

void Resize::record() {
    // Cleared even when there is no form, so a deleted form leaves nothing to scale.
    table_.clear();
    needsRecording_ = false;
    if (form_.isNull()) {
        return;
    }
    referenceWidth_ = form_->width();
    referenceHeight_ = form_->height();
    // Geometry is relative to each control's own parent, so children of a plain container scale
    // inside it.
    for (QWidget* control : controls(form_)) {
        Entry entry;
        entry.control = control;
        if (auto* line = qobject_cast<Line*>(control)) {
            entry.line = true;
            entry.values[0] = line->X1();
            entry.values[1] = line->Y1();
            entry.values[2] = line->X2();
            entry.values[3] = line->Y2();
        } else {
            const QRect g = control->geometry();
            entry.values[0] = g.x();
            entry.values[1] = g.y();
            entry.values[2] = g.width();
            entry.values[3] = g.height();
        }
        table_.push_back(entry);
    }
}

void Resize::resizeControls() {
    // A minimized window is skipped, which leaves the controls as they were.
    if (form_.isNull() || controls(form_).empty() || form_->isMinimized()) {
        return;
    }
    if (needsRecording_) {
        record();
        // The first call after setSourceForm only records: the size at this moment becomes the
        // reference.
        return;
    }
    // Stops a division by a zero reference size.
    if (referenceWidth_ <= 0 || referenceHeight_ <= 0) {
        return;
    }
    const double ratioX = static_cast<double>(form_->width()) / referenceWidth_;
    const double ratioY = static_cast<double>(form_->height()) / referenceHeight_;
    // Lined up with values: the x ratio goes with left and width (X1, X2), the y ratio with top
    // and height (Y1, Y2).
    const double ratios[4] = {ratioX, ratioY, ratioX, ratioY};
    // Repainting is held back while every control moves and is turned back on once all are placed.
    form_->setUpdatesEnabled(false);
    for (const Entry& entry : table_) {
        // QPointer becomes null for controls deleted since recording; those are skipped.
        if (entry.control.isNull()) {
            continue;
        }
        const TagRule rule = readTag(entry.control);
        // Starting from the current values lets a part the Tag excludes keep what it has now.
        int current[4];
        auto* line = qobject_cast<Line*>(entry.control);
        if (entry.line && line != nullptr) {
            current[0] = line->X1();
            current[1] = line->Y1();
            current[2] = line->X2();
            current[3] = line->Y2();
        } else {
            const QRect g = entry.control->geometry();
            current[0] = g.x();
            current[1] = g.y();
            current[2] = g.width();
            current[3] = g.height();
        }
        for (int i = 0; i < 4; ++i) {
            if (rule.scales[i]) {
                // Example: a width recorded as 100, with the window grown from 400 to 600 wide,
                // gives 1.5 and 150. The result always comes from the recorded value, so rounding
                // errors never add up.
                current[i] = static_cast<int>(std::lround(entry.values[i] * ratios[i]));
            }
        }
        if (entry.line && line != nullptr) {
            line->setPoints({current[0], current[1]}, {current[2], current[3]});
        } else {
            entry.control->setGeometry(current[0], current[1], current[2], current[3]);
        }
    }
    form_->setUpdatesEnabled(true);
}

void Resize::sizeFormToScreen(int percent) {
    if (form_.isNull()) {
        return;
    }
    if (needsRecording_) {
        // Records first so the reference is the size before this resize; the scaling below then
        // works from it.
        record();
    }
    const QScreen* screen = form_->screen();
    if (screen == nullptr) {
        return;
    }
    const QRect area = screen->geometry();
    // Example: 50 percent of a 1920x1080 screen gives 960x540, placed 480 right and 270 down from
    // the screen's origin.
    const int h = static_cast<int>(percent / 100.0 * area.height());
    const int w = static_cast<int>(percent / 100.0 * area.width());
    form_->move(area.x() + (area.width() - w) / 2, area.y() + (area.height() - h) / 2);
    form_->resize(w, h);
    // Called directly, so the controls follow even if no resize event handler calls it.
    resizeControls();
}

} // namespace toolbox
