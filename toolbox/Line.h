#pragma once

#include <QPoint>
#include <QWidget>

namespace toolbox {

// A straight line between two points of its parent, as a control: Resize scales its end points
// rather than a box. The widget covers the line's bounding box.
class Line : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int X1 READ X1 WRITE setX1)
    Q_PROPERTY(int Y1 READ Y1 WRITE setY1)
    Q_PROPERTY(int X2 READ X2 WRITE setX2)
    Q_PROPERTY(int Y2 READ Y2 WRITE setY2)

public:
    explicit Line(QWidget* parent = nullptr);

    int X1() const { return p1_.x(); }
    int Y1() const { return p1_.y(); }
    int X2() const { return p2_.x(); }
    int Y2() const { return p2_.y(); }
    void setX1(int x);
    void setY1(int y);
    void setX2(int x);
    void setY2(int y);
    void setPoints(QPoint p1, QPoint p2);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void place();

    QPoint p1_;
    QPoint p2_;
};

} // namespace toolbox
