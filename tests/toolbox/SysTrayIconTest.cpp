/*
 * Checks the tray icon wrapper through its public calls. add refuses to run until both an icon and
 * an owner widget are set, and each refusal raises a warning box that MessageRecorder collects
 * instead of showing. The tests replace the trayAvailable hook with a lambda, so the result does
 * not depend on whether the desktop has a notification area. The tests also check that tooltip
 * text is framed with blanks and that the icon's activation reasons become the message numbers
 * carried by the mouseEvent signal.
 */
#include "toolbox/SysTrayIcon.h"

#include "tests/toolbox/MessageRecorder.h"
#include "toolbox/InitDLL.h"

#include <QPixmap>
#include <QSignalSpy>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

using toolbox::SysTrayIcon;

// A plain 16 by 16 pixmap is enough to give add the icon it requires.
QIcon redIcon() {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::red);
    return QIcon(pixmap);
}

TEST(SysTrayIcon, AddNeedsIconAndOwnerAndRefusesASecondAdd) {
    MessageRecorder recorder;
    // Constructing an InitDLL puts the library back to its starting language, so the four messages
    // come out in the Italian wording compared below.
    toolbox::InitDLL reset;
    QWidget owner;
    QWidget other;
    SysTrayIcon tray;
    tray.trayAvailable = [] { return true; };
    EXPECT_FALSE(tray.add());
    tray.setIcon(redIcon());
    EXPECT_FALSE(tray.add());
    tray.setOwnerControl(&owner);
    tray.setToolTipText("OPC Server KVRN");
    EXPECT_TRUE(tray.add());
    EXPECT_TRUE(tray.trayIcon().isVisible());
    // A second add while the icon is shown raises the third box, the only one titled "Errore!".
    // The later setOwnerControl is refused with the fourth box and keeps the first owner.
    EXPECT_FALSE(tray.add());
    tray.setOwnerControl(&other);
    EXPECT_EQ(tray.ownerControl(), &owner);
    EXPECT_TRUE(tray.remove());
    EXPECT_FALSE(tray.trayIcon().isVisible());
    // Removing an icon that is already hidden still returns true and raises no box, and add works
    // again afterwards.
    EXPECT_TRUE(tray.remove());
    EXPECT_TRUE(tray.add());

    ASSERT_EQ(recorder.boxes.size(), 4u);
    const struct {
        const char* text;
        const char* title;
    } expected[] = {
        {"Impossibile procedere prima di impostare un'icona da visualizzare (proprietà Icon).", ""},
        {"Impossibile visualizzare l'icona prima di impostare un controllo (proprietà "
         "OwnerControl).",
         ""},
        {"Icona già visualizzata nella TrayArea.", "Errore!"},
        {"Impossibile cambiare il controllo quando l'icona è gia attiva.", ""},
    };
    for (std::size_t i = 0; i < recorder.boxes.size(); ++i) {
        EXPECT_EQ(recorder.boxes[i].text, QString::fromUtf8(expected[i].text)) << i;
        EXPECT_EQ(recorder.boxes[i].title, expected[i].title) << i;
        EXPECT_EQ(recorder.boxes[i].icon, toolbox::MessageIcon::Warning) << i;
    }
}

// Without a notification area nothing can be shown, and Add says so (silently, as a refused add).
TEST(SysTrayIcon, AddReportsWhetherTheDesktopCanShowTheIcon) {
    MessageRecorder recorder;
    QWidget owner;
    SysTrayIcon tray;
    tray.setIcon(redIcon());
    tray.setOwnerControl(&owner);
    // The desktop as it is (offscreen in the test run: no notification area).
    EXPECT_EQ(tray.add(), QSystemTrayIcon::isSystemTrayAvailable());
    EXPECT_EQ(tray.shown(), QSystemTrayIcon::isSystemTrayAvailable());
    tray.remove();
    tray.trayAvailable = [] { return false; };
    // A missing notification area makes add return false without any box, unlike the refusals for
    // a missing icon or owner.
    EXPECT_FALSE(tray.add());
    EXPECT_FALSE(tray.shown());
    EXPECT_FALSE(tray.trayIcon().isVisible());
    EXPECT_TRUE(recorder.boxes.empty());
    tray.trayAvailable = [] { return true; };
    EXPECT_TRUE(tray.add());
    EXPECT_TRUE(tray.shown());
}

TEST(SysTrayIcon, ToolTipIsCutBeforeTheBlanksAreAdded) {
    SysTrayIcon tray;
    const QString seventy(70, 'x');
    tray.setToolTipText(seventy);
    // A long text keeps a leading blank and its first 62 characters, 63 in all, with no trailing
    // blank. A short text like "OPC" gets a blank on each side, and an empty text stays empty.
    EXPECT_EQ(tray.toolTipText(), " " + QString(62, 'x'));
    EXPECT_EQ(tray.toolTipText().size(), 63);
    tray.setToolTipText("OPC");
    EXPECT_EQ(tray.toolTipText(), " OPC ");
    tray.setToolTipText("");
    EXPECT_EQ(tray.toolTipText(), "");
    tray.setIcon(redIcon());
    QWidget owner;
    tray.setOwnerControl(&owner);
    tray.trayAvailable = [] { return true; };
    tray.setToolTipText("Server");
    ASSERT_TRUE(tray.add());
    // Changing the text after add also updates the live QSystemTrayIcon.
    tray.setToolTipText("Nuovo");
    EXPECT_EQ(tray.trayIcon().toolTip(), " Nuovo ");
}

TEST(SysTrayIcon, MouseActionsBecomeMessageNumbers) {
    SysTrayIcon tray;
    QSignalSpy spy(&tray, &SysTrayIcon::mouseEvent);
    const struct {
        QSystemTrayIcon::ActivationReason reason;
        int message;
    } cases[] = {{QSystemTrayIcon::DoubleClick, toolbox::ST_LBUTTONDBLCLK},
                 {QSystemTrayIcon::Trigger, toolbox::ST_LBUTTONUP},
                 {QSystemTrayIcon::Context, toolbox::ST_RBUTTONUP},
                 {QSystemTrayIcon::MiddleClick, toolbox::ST_MBUTTONUP}};
    for (const auto& c : cases) {
        // Emitting activated by hand stands in for a click. takeLast removes the signal it checks,
        // so each case reads only its own.
        emit tray.trayIcon().activated(c.reason);
        ASSERT_FALSE(spy.isEmpty());
        EXPECT_EQ(spy.takeLast().at(0).toInt(), c.message);
    }
    // getMouseEvent rounds to the nearest integer, so 515.4 and 514.6 both give 515.
    EXPECT_EQ(SysTrayIcon::getMouseEvent(515.4), 515);
    EXPECT_EQ(SysTrayIcon::getMouseEvent(514.6), 515);
    EXPECT_EQ(SysTrayIcon::getMouseEvent(512), toolbox::ST_MOUSEMOVE);
}

} // namespace
