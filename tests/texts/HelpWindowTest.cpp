/*
 * Tests the help window and the about dialog against the fixture's server state. In these tests,
 * languageCode and languageOffset pick the help folder and the language of the texts. Help opens
 * in one shared window that is reused for later topics. The about dialog is checked for its
 * version line, fixed size, centring over its owner, and closing.
 */
#include "server/core/StringTable.h"
#include "server/ui/AboutDialog.h"
#include "server/ui/Help.h"
#include "tests/support/ServerFixture.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <QToolButton>
#include <QWindow>

using namespace opckvrn;

namespace {

// Returns null when no help window is open or when it has no text browser.
QTextBrowser* helpBrowser() {
    QWidget* window = currentHelpWindow();
    return window ? window->findChild<QTextBrowser*>() : nullptr;
}

} // namespace

class HelpWindowTest : public ServerFixture {};

TEST_F(HelpWindowTest, OpensTheTopicOfTheCurrentLanguageInOneWindow) {
    // These values are expected to select the "OPC Server KVRN_E" help folder.
    state.languageCode = 1105;
    state.languageOffset = 10000;
    openHelp(QStringLiteral("opcua"));
    QWidget* window = currentHelpWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    QTextBrowser* browser = helpBrowser();
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->source().path(), QStringLiteral("/help/OPC Server KVRN_E/opcua.html"));
    EXPECT_TRUE(browser->toPlainText().contains(QStringLiteral("opc.tcp://")));
    EXPECT_TRUE(window->windowTitle().startsWith(browser->documentTitle()));
    EXPECT_FALSE(browser->documentTitle().isEmpty());

    // A link inside the page opens its target in the same window.
    browser->setSource(browser->source().resolved(QUrl(QStringLiteral("commandline.html"))));
    EXPECT_EQ(browser->source().path(), QStringLiteral("/help/OPC Server KVRN_E/commandline.html"));
    EXPECT_TRUE(browser->toPlainText().contains(QStringLiteral("--app-dir")));
    EXPECT_TRUE(browser->isBackwardAvailable());
    // The shared stylesheet is found from the pages.
    EXPECT_TRUE(browser
                    ->loadResource(QTextDocument::StyleSheetResource,
                                   browser->source().resolved(QUrl("../style.css")))
                    .isValid());

    state.languageCode = 0;
    state.languageOffset = 0;
    // An unknown topic falls back to index.html of the folder for the current settings, in the
    // same window. Changing folder is expected to clear the history.
    openHelp(QStringLiteral("no such topic"));
    EXPECT_EQ(currentHelpWindow(), window);
    EXPECT_EQ(browser->source().path(), QStringLiteral("/help/OPC Server KVRN/index.html"));
    EXPECT_FALSE(browser->isBackwardAvailable()); // the history of the other language is gone
    // A second page in the same language adds to the history, so going back becomes possible
    // again.
    openHelp(QStringLiteral("diagnostics"));
    EXPECT_EQ(browser->source().path(), QStringLiteral("/help/OPC Server KVRN/diagnostics.html"));
    EXPECT_TRUE(browser->isBackwardAvailable());
    window->close();
}

class AboutBoxTest : public ServerFixture {};

TEST_F(AboutBoxTest, VersionLineHasTheFixedLayout) {
    struct Case {
        int offset;
        int major, minor, revision;
        const char* expected;
    };
    // The minor number is padded to two digits, three spaces come before "Rev.", and the revision
    // is not padded: (1, 5, 3) gives "1.05   Rev. 3". Offset 0 gives "Versione" and 10000 gives
    // "Version".
    const Case cases[] = {{0, 1, 5, 3, "Versione 1.05   Rev. 3"},
                          {0, 0, 1, 0, "Versione 0.01   Rev. 0"},
                          {10000, 2, 12, 40, "Version 2.12   Rev. 40"},
                          {10000, 3, 0, 7, "Version 3.00   Rev. 7"}};
    for (const Case& c : cases) {
        state.languageOffset = c.offset;
        EXPECT_EQ(AboutDialog::versionLine(c.major, c.minor, c.revision),
                  QString::fromUtf8(c.expected));
    }
}

TEST_F(AboutBoxTest, ShowsCaptionVersionAndClosesWithOkOrEscape) {
    QWidget owner;
    owner.setGeometry(100, 80, 900, 700);
    owner.show();
    for (const int offset : {0, 10000}) {
        state.languageOffset = offset;
        AboutDialog about(&owner);
        about.show();
        // The dialog centre must be within a Manhattan distance of 2 pixels from the owner's
        // centre.
        EXPECT_LE(
            (about.frameGeometry().center() - owner.frameGeometry().center()).manhattanLength(), 2);
        EXPECT_EQ(about.windowTitle(), Testo(Text::AboutTitle));
        auto* version = about.findChild<QLabel*>(QStringLiteral("lblVersion"));
        ASSERT_NE(version, nullptr);
        EXPECT_EQ(version->text(),
                  AboutDialog::versionLine(OPCKVRN_VERSION_MAJOR, OPCKVRN_VERSION_MINOR,
                                           OPCKVRN_VERSION_REVISION));
        auto* logo = about.findChild<QLabel*>(QStringLiteral("picIcon"));
        ASSERT_NE(logo, nullptr);
        EXPECT_FALSE(logo->pixmap().isNull());
        EXPECT_EQ(about.minimumSize(), about.maximumSize()); // fixed size
        auto* ok = about.findChild<QPushButton*>(QStringLiteral("cmdOK"));
        ASSERT_NE(ok, nullptr);
        EXPECT_TRUE(ok->isDefault());

        // Escape and a click on OK must both hide the dialog; it is shown again in between so the
        // second check is meaningful.
        QTest::keyClick(&about, Qt::Key_Escape);
        EXPECT_FALSE(about.isVisible());
        about.show();
        ok->click();
        EXPECT_FALSE(about.isVisible());
    }
}

TEST_F(HelpWindowTest, CanBeUsedFromAModalDialog) {
    QWidget mainWindow;
    mainWindow.show();
    openHelp(QStringLiteral("main"), &mainWindow);
    QDialog dialog(&mainWindow);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.show();
    ASSERT_EQ(QApplication::activeModalWidget(), &dialog);
    // Help is opened a second time while an application-modal dialog is active.
    openHelp(QStringLiteral("grouptimes"), &dialog);
    QTextBrowser* browser = helpBrowser();
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->source().fileName(), QStringLiteral("grouptimes.html"));
    // The operator can still click in the help window while the dialog waits.
    auto* contents = currentHelpWindow()->findChildren<QToolButton*>().value(2);
    ASSERT_NE(contents, nullptr);
    // Through the window system, where a modal dialog blocks the windows it does not own.
    QWindow* window = currentHelpWindow()->windowHandle();
    ASSERT_NE(window, nullptr);
    const QPoint centre = contents->mapTo(currentHelpWindow(), contents->rect().center());
    // The click is sent through the QWindow, where modal blocking applies, instead of straight to
    // the widget, which would skip that check.
    QTest::mouseClick(window, Qt::LeftButton, {}, centre);
    EXPECT_EQ(browser->source().fileName(), QStringLiteral("index.html"));
    dialog.close();
    currentHelpWindow()->close();
}
