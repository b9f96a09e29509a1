/*
 * Tests Resize. It records each control's geometry at the window size seen on the first
 * resizeControls call after a source form is set, and later scales controls by the ratio of the
 * current window size to that size. The "Tag" property changes how a control is handled: "@lt"
 * scales only its position and "@" leaves it fixed. A plain frame's children are scaled too, and
 * so are Line end points. Also tests TbForm::setFormMinSize.
 */
#include "toolbox/Resize.h"

#include "toolbox/Line.h"
#include "toolbox/TbForm.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

using toolbox::Resize;

// A 400 x 300 window holding one control of each kind: a plain button, controls tagged "@lt" and
// "@", a frame with a child, a tree, a Line, and a timer that is not a widget.
struct Form {
    QWidget window;
    QPushButton* button = new QPushButton("ok", &window);
    QLabel* movesOnly = new QLabel("label", &window);
    QLineEdit* fixed = new QLineEdit(&window);
    QFrame* other = new QFrame(&window);
    QLabel* inFrame = new QLabel("inner", other);
    QTreeWidget* list = new QTreeWidget(&window);
    toolbox::Line* line = new toolbox::Line(&window);
    QTimer* timer = new QTimer(&window);

    Form() {
        window.resize(400, 300);
        button->setGeometry(10, 20, 100, 30);
        movesOnly->setGeometry(40, 60, 80, 20);
        movesOnly->setProperty("Tag", "@lt");
        fixed->setGeometry(50, 100, 120, 24);
        fixed->setProperty("Tag", "@");
        other->setGeometry(200, 100, 150, 100);
        other->setProperty("Tag", "xyz");
        inFrame->setGeometry(10, 10, 50, 20);
        list->setGeometry(10, 150, 180, 100);
        line->setPoints({10, 280}, {110, 290});
    }
};

// Both ratios are 2 from the recorded 800 x 300: the button (10,20,100,30) becomes (20,40,200,60),
// and the line (10,280)-(110,290) becomes (20,560)-(220,580).
TEST(Resize, FirstCallRecordsThenControlsFollowTheWindow) {
    Form form;
    Resize resize;
    resize.setSourceForm(&form.window);
    EXPECT_EQ(resize.sourceForm(), &form.window);
    form.window.resize(800, 300);
    resize.resizeControls(); // records the 800 x 300 layout
    EXPECT_EQ(form.button->geometry(), QRect(10, 20, 100, 30));

    form.window.resize(1600, 600);
    resize.resizeControls();
    EXPECT_EQ(form.button->geometry(), QRect(20, 40, 200, 60));
    EXPECT_EQ(form.movesOnly->geometry(), QRect(80, 120, 80, 20));
    EXPECT_EQ(form.fixed->geometry(), QRect(50, 100, 120, 24));
    EXPECT_EQ(form.other->geometry(), QRect(400, 200, 300, 200));
    EXPECT_EQ(form.inFrame->geometry(), QRect(20, 20, 100, 40));
    EXPECT_EQ(form.list->geometry(), QRect(20, 300, 360, 200));
    EXPECT_EQ(form.line->X1(), 20);
    EXPECT_EQ(form.line->X2(), 220);
    EXPECT_EQ(form.line->Y1(), 560);
    EXPECT_EQ(form.line->Y2(), 580);

    // Back to the reference size: back to the recorded places, nothing lost to rounding.
    form.window.resize(800, 300);
    resize.resizeControls();
    EXPECT_EQ(form.button->geometry(), QRect(10, 20, 100, 30));
    EXPECT_EQ(form.line->X2(), 110);
}

// The tree's own inner widgets, such as its viewport, do not count, while the frame's child does:
// button, label, edit, frame, its child, tree and line make seven.
TEST(Resize, OnlyTheInnerControlsOfPlainContainersAreScaled) {
    Form form;
    const std::vector<QWidget*> controls = Resize::controls(&form.window);
    EXPECT_NE(std::find(controls.begin(), controls.end(), form.inFrame), controls.end());
    for (QWidget* control : controls) {
        EXPECT_TRUE(control->parentWidget() == &form.window ||
                    control->parentWidget() == form.other);
    }
    EXPECT_EQ(controls.size(), 7u); // the timer is no control
}

TEST(Resize, MinimisedWindowsAndNonWindowsAreLeftAlone) {
    Form form;
    Resize resize;
    resize.setSourceForm(form.button); // not a window: ignored
    EXPECT_EQ(resize.sourceForm(), nullptr);
    resize.resizeControls();
    resize.setSourceForm(&form.window);
    // reInitialise records at the current 400 x 300. No calls are made while the window is
    // minimised, so once it is restored the 800 x 600 window doubles everything.
    resize.reInitialise();
    form.window.setWindowState(Qt::WindowMinimized);
    form.window.resize(800, 600);
    resize.resizeControls();
    EXPECT_EQ(form.button->geometry(), QRect(10, 20, 100, 30));
    form.window.setWindowState(Qt::WindowNoState);
    resize.resizeControls();
    EXPECT_EQ(form.button->geometry(), QRect(20, 40, 200, 60));
}

TEST(Resize, SizeFormToScreenCentresAtAPercentOfTheScreen) {
    Form form;
    Resize resize;
    resize.setSourceForm(&form.window);
    // At 50 percent, width and height are halved with integer division and the leftover space is
    // split on each side: on a 1920-wide screen that gives width 960 and x offset 480.
    resize.sizeFormToScreen(50);
    const QRect screen = form.window.screen()->geometry();
    EXPECT_EQ(form.window.width(), screen.width() / 2);
    EXPECT_EQ(form.window.height(), screen.height() / 2);
    EXPECT_EQ(form.window.x(), screen.x() + (screen.width() - screen.width() / 2) / 2);
    EXPECT_EQ(form.window.y(), screen.y() + (screen.height() - screen.height() / 2) / 2);
    // Recorded at 400 x 300 before sizing, so the controls follow the new size.
    EXPECT_EQ(form.button->width(), qRound(100.0 * form.window.width() / 400));
}

// The first number bounds height and the second width: 150 is below the height of 200, so only the
// width grows from 300 to 400. Smaller requests, minimised windows and non-windows change nothing.
TEST(TbForm, SetFormMinSize) {
    QWidget window;
    window.resize(300, 200);
    toolbox::TbForm::setFormMinSize(&window, 150, 400);
    EXPECT_EQ(window.size(), QSize(400, 200));
    toolbox::TbForm::setFormMinSize(&window, 100, 100);
    EXPECT_EQ(window.size(), QSize(400, 200));
    window.setWindowState(Qt::WindowMinimized);
    toolbox::TbForm::setFormMinSize(&window, 900, 900);
    EXPECT_EQ(window.size(), QSize(400, 200));
    QLabel child("x", &window);
    child.resize(10, 10);
    toolbox::TbForm::setFormMinSize(&child, 50, 50);
    EXPECT_EQ(child.size(), QSize(10, 10));
}

} // namespace
