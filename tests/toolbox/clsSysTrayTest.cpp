/*
 * Tests clsSysTray, which shows an icon through QSystemTrayIcon. Add refuses until an icon and an
 * owner control are set, and it reports each refusal in a warning box that MessageRecorder
 * captures. The trayAvailable hook replaces the desktop's own check, so tests can force the tray
 * on or off. Other tests cover how the tooltip is cut and padded, and how activation reasons turn
 * into message numbers sent through the MouseEvent signal.
 */
#include "toolbox/clsSysTray.h"

#include "tests/toolbox/MessageRecorder.h"
#include "toolbox/InitDLL.h"

#include <QPixmap>
#include <QSignalSpy>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

using toolbox::clsSysTray;

// A filled pixmap gives a non-null icon, so SetIcon has something the tray can show.
QIcon RedIcon() {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::red);
    return QIcon(pixmap);
}

TEST(clsSysTray, AddNeedsIconAndOwnerAndRefusesASecondAdd) {
    MessageRecorder recorder;
    toolbox::InitDLL reset;
    QWidget owner;
    QWidget other;
    clsSysTray tray;
    // Forcing the tray to be available makes Add depend only on the icon and owner checks, not on
    // the test desktop.
    tray.trayAvailable = [] { return true; };
    EXPECT_FALSE(tray.Add());
    tray.SetIcon(RedIcon());
    EXPECT_FALSE(tray.Add());
    tray.SetOwnerControl(&owner);
    tray.SetToolTipText("OPC Server KVRN");
    EXPECT_TRUE(tray.Add());
    EXPECT_TRUE(tray.TrayIcon().isVisible());
    // A second Add while the icon is shown is refused and raises the third box.
    EXPECT_FALSE(tray.Add());
    // Changing the owner while the icon is shown is refused and raises the fourth box, and the
    // first owner is kept.
    tray.SetOwnerControl(&other);
    EXPECT_EQ(tray.OwnerControl(), &owner);
    EXPECT_TRUE(tray.Remove());
    EXPECT_FALSE(tray.TrayIcon().isVisible());
    // Remove on an icon that is already hidden still returns true and raises no box, since only
    // four boxes are expected. Add works again after it.
    EXPECT_TRUE(tray.Remove());
    EXPECT_TRUE(tray.Add());

    // The order of the expected boxes follows the refusals above: missing icon, missing owner,
    // icon already shown (the only one titled "Errore!") and owner change. All four are warnings.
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
TEST(clsSysTray, AddReportsWhetherTheDesktopCanShowTheIcon) {
    MessageRecorder recorder;
    QWidget owner;
    clsSysTray tray;
    tray.SetIcon(RedIcon());
    tray.SetOwnerControl(&owner);
    // The desktop as it is (offscreen in the test run: no notification area).
    EXPECT_EQ(tray.Add(), QSystemTrayIcon::isSystemTrayAvailable());
    EXPECT_EQ(tray.Shown(), QSystemTrayIcon::isSystemTrayAvailable());
    tray.Remove();
    // With the tray forced unavailable, Add fails without any box and the icon stays hidden.
    // Forcing it back on lets Add succeed.
    tray.trayAvailable = [] { return false; };
    EXPECT_FALSE(tray.Add());
    EXPECT_FALSE(tray.Shown());
    EXPECT_FALSE(tray.TrayIcon().isVisible());
    EXPECT_TRUE(recorder.boxes.empty());
    tray.trayAvailable = [] { return true; };
    EXPECT_TRUE(tray.Add());
    EXPECT_TRUE(tray.Shown());
}

TEST(clsSysTray, ToolTipIsCutBeforeTheBlanksAreAdded) {
    clsSysTray tray;
    const QString seventy(70, 'x');
    tray.SetToolTipText(seventy);
    // Seventy characters come back as one leading blank plus 62 characters, 63 in all. The
    // trailing blank that short texts get does not appear.
    EXPECT_EQ(tray.ToolTipText(), " " + QString(62, 'x'));
    EXPECT_EQ(tray.ToolTipText().size(), 63);
    tray.SetToolTipText("OPC");
    // Short text gets a blank on each side, while empty text stays empty with no blanks.
    EXPECT_EQ(tray.ToolTipText(), " OPC ");
    tray.SetToolTipText("");
    EXPECT_EQ(tray.ToolTipText(), "");
    tray.SetIcon(RedIcon());
    QWidget owner;
    tray.SetOwnerControl(&owner);
    tray.trayAvailable = [] { return true; };
    tray.SetToolTipText("Server");
    ASSERT_TRUE(tray.Add());
    // After Add, a new tooltip reaches the live QSystemTrayIcon at once, with the same padding.
    tray.SetToolTipText("Nuovo");
    EXPECT_EQ(tray.TrayIcon().toolTip(), " Nuovo ");
}

TEST(clsSysTray, MouseActionsBecomeMessageNumbers) {
    clsSysTray tray;
    QSignalSpy spy(&tray, &clsSysTray::MouseEvent);
    const struct {
        QSystemTrayIcon::ActivationReason reason;
        int message;
    } cases[] = {{QSystemTrayIcon::DoubleClick, toolbox::ST_LBUTTONDBLCLK},
                 {QSystemTrayIcon::Trigger, toolbox::ST_LBUTTONUP},
                 {QSystemTrayIcon::Context, toolbox::ST_RBUTTONUP},
                 {QSystemTrayIcon::MiddleClick, toolbox::ST_MBUTTONUP}};
    for (const auto& c : cases) {
        // Emitting activated on the wrapped icon stands in for a user click, so no real tray is
        // needed. Each reason must produce the matching message number as the first signal
        // argument.
        emit tray.TrayIcon().activated(c.reason);
        ASSERT_FALSE(spy.isEmpty());
        EXPECT_EQ(spy.takeLast().at(0).toInt(), c.message);
    }
    // GetMouseEvent rounds to the nearest integer: both 515.4 and 514.6 give 515, and 512 gives
    // ST_MOUSEMOVE.
    EXPECT_EQ(clsSysTray::GetMouseEvent(515.4), 515);
    EXPECT_EQ(clsSysTray::GetMouseEvent(514.6), 515);
    EXPECT_EQ(clsSysTray::GetMouseEvent(512), toolbox::ST_MOUSEMOVE);
}

} // namespace
