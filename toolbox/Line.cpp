/*
 * Draws a line between two points in parent coordinates; each change of an end point refits the
 * widget to the line's bounding box and repaints it.
 */
#include "toolbox/Line.h"

#include <QPainter>

#include <algorithm>

namespace toolbox {

Line::Line(QWidget* parent) : QWidget(parent) {
    // The box covers more than the line, so clicks pass through to the widgets beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    place();
}

void Line::setX1(int x) {
    setPoints({x, p1_.y()}, p2_);
}
void Line::setY1(int y) {
    setPoints({p1_.x(), y}, p2_);
}
void Line::setX2(int x) {
    setPoints(p1_, {x, p2_.y()});
}
void Line::setY2(int y) {
    setPoints(p1_, {p2_.x(), y});
}

void Line::setPoints(QPoint p1, QPoint p2) {
    p1_ = p1;
    p2_ = p2;
    place();
    update();
}

void Line::place() {
    const int left = std::min(p1_.x(), p2_.x());
    const int top = std::min(p1_.y(), p2_.y());
    // The +1 keeps a vertical or horizontal line one pixel thick: (10,5) to (10,20) gives a 1x16
    // box at (10,5).
    setGeometry(left, top, std::abs(p2_.x() - p1_.x()) + 1, std::abs(p2_.y() - p1_.y()) + 1);
}

void Line::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    // The end points are parent coordinates; subtracting the box's corner maps them into the
    // widget.
    const QPoint origin = geometry().topLeft();
    painter.drawLine(p1_ - origin, p2_ - origin);
}

} // namespace toolbox
