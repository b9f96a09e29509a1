#include "toolbox/Line.h"

#include <QPainter>

#include <algorithm>

namespace toolbox {

Line::Line(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    Place();
}

void Line::SetX1(int x) {
    SetPoints({x, p1_.y()}, p2_);
}
void Line::SetY1(int y) {
    SetPoints({p1_.x(), y}, p2_);
}
void Line::SetX2(int x) {
    SetPoints(p1_, {x, p2_.y()});
}
void Line::SetY2(int y) {
    SetPoints(p1_, {p2_.x(), y});
}

void Line::SetPoints(QPoint p1, QPoint p2) {
    p1_ = p1;
    p2_ = p2;
    Place();
    update();
}

void Line::Place() {
    const int left = std::min(p1_.x(), p2_.x());
    const int top = std::min(p1_.y(), p2_.y());
    setGeometry(left, top, std::abs(p2_.x() - p1_.x()) + 1, std::abs(p2_.y() - p1_.y()) + 1);
}

void Line::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    const QPoint origin = geometry().topLeft();
    painter.drawLine(p1_ - origin, p2_ - origin);
}

} // namespace toolbox
