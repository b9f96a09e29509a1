// The main window's commands on the in-memory toolkit: edit mode, delete, language, recent
// projects, the close questions and the minimised window.
#include "UiFixture.h"
#include "server/config/SetupFile.h"
#include "server/core/SettingsKeys.h"
#include "server/core/SystemTags.h"
#include "server/ui/DiagnosticsPanel.h"
#include "server/ui/ParametersPanel.h"
#include "server/ui/ServerTree.h"
#include "tests/support/TestFiles.h"
#include "toolbox/Ini.h"

#include <QMenuBar>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QTest>
#include <QTreeWidgetItem>

using namespace opckvrn;

namespace {

// This is the edit item's caption outside edit mode; kEditOff is its caption while edit mode is
// on.
const QString kEditOn = QStringLiteral("&Abilita Modifica Parametri");
const QString kEditOff = QStringLiteral("&Attiva la modifica dei parametri");

} // namespace

class WindowTest : public UiFixture {
protected:
    // The system tags and two "Dev" tags fill the list. The Progetti folder is created so that
    // leaving edit mode after a change has a folder for the project file.
    void SetUp() override {
        state.systemTags().createSystemTags();
        addTag(QStringLiteral("Dev.A"));
        addTag(QStringLiteral("Dev.B"));
        QDir().mkpath(appPath(QStringLiteral("Progetti")));
        // The current project, as a load leaves it in the settings.
        readParameters(appPath(QStringLiteral("Progetti/P.cnf")));
    }
};

TEST_F(WindowTest, EditModeEnablesDeleteAndPropertiesAndLeavingRestarts) {
    struct Case {
        int changes;
        bool saved;
    };
    // Leaving edit mode writes the project only when there were changes, so whether the project
    // file exists tells which case ran: 0 changes write nothing, 1 change writes it.
    for (const Case c : {Case{0, false}, Case{1, true}}) {
        SCOPED_TRACE(c.changes);
        toolkit.clearCalls();
        // Disconnect requests add up across the loop, so each case compares against the count
        // taken at its own start.
        const int disconnects = toolkit.disconnectRequests();
        EXPECT_EQ(window->editModeAction()->text(), kEditOn);
        EXPECT_FALSE(window->deleteVariableAction()->isEnabled());
        EXPECT_FALSE(window->propertiesAction()->isEnabled());

        window->toggleEditMode();
        EXPECT_TRUE(state.editMode);
        EXPECT_FALSE(state.communicationActive);
        EXPECT_EQ(window->editModeAction()->text(), kEditOff);
        EXPECT_TRUE(window->deleteVariableAction()->isEnabled());
        EXPECT_TRUE(window->propertiesAction()->isEnabled());
        // The root node's image marks the mode: "rosso" while editing, "verde" after leaving edit
        // mode.
        EXPECT_EQ(window->tree().imageOf(ServerTree::kRoot), QStringLiteral("rosso"));

        // These are set between the two toggles so that leaving edit mode sees the changes;
        // restartRequested is cleared first, so only the second toggle can set it.
        state.changeCount = c.changes;
        state.restartRequested = false;
        window->toggleEditMode();
        EXPECT_FALSE(state.editMode);
        EXPECT_TRUE(state.restartRequested);
        EXPECT_EQ(window->editModeAction()->text(), kEditOn);
        EXPECT_FALSE(window->deleteVariableAction()->isEnabled());
        EXPECT_EQ(window->tree().imageOf(ServerTree::kRoot), QStringLiteral("verde"));
        // Clients keep their subscriptions across the reload: none is sent away.
        EXPECT_EQ(toolkit.disconnectRequests() - disconnects, 0);
        EXPECT_EQ(QFile::exists(state.activeProject), c.saved);
    }
}

TEST_F(WindowTest, RefusedCommandsTellWhy) {
    // Edit mode with a client connected, then adding a device in edit mode.
    toolkit.setClientCount(1);
    window->toggleEditMode();
    // A connected client makes the toggle refuse and leave the mode off; the second toggle, with
    // no clients, succeeds, and addDevice is then refused in edit mode.
    EXPECT_FALSE(state.editMode);
    toolkit.setClientCount(0);
    window->toggleEditMode();
    window->addDevice();
    // The scripted operator collects messages in order: first the refused edit mode, then the
    // refused addDevice.
    EXPECT_EQ(scripted.messageTexts(),
              (QStringList{QStringLiteral("Non è possibile modificare configurazione con client "
                                          "collegati"),
                           QStringLiteral("Operazione non ammessa durante modifica variabili")}));
}

TEST_F(WindowTest, DeleteAsksFirstAndRefusesServerTags) {
    window->toggleEditMode();
    struct Case {
        const char* tag;
        MessageAnswer answer;
        bool removed;
        const char* message;
    };
    // A system tag is refused before any question is asked. Cancel keeps the tag. Only Ok removes
    // the tag and its row, and counts exactly one change. The double space belongs to the expected
    // confirmation text.
    const Case cases[] = {
        {"PC_Server.CPU%", MessageAnswer::Ok, false,
         "Variabili di sistema parametri non modificabili"},
        {"Dev.A", MessageAnswer::Cancel, false,
         "Confermare la cancellazione della variabile  Dev.A"},
        {"Dev.A", MessageAnswer::Ok, true, "Confermare la cancellazione della variabile  Dev.A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        // Questions are cleared for each case, so messageTexts() holds this case's single message
        // only.
        scripted.questions.clear();
        scripted.answers = {c.answer};
        const int changes = state.changeCount;
        select(QLatin1String(c.tag));
        window->deleteSelectedVariable();
        EXPECT_EQ(scripted.messageTexts(), QStringList{QLatin1String(c.message)});
        EXPECT_EQ(allTags().check(QLatin1String(c.tag)), !c.removed);
        EXPECT_EQ(model().rowOf(QLatin1String(c.tag)) >= 0, !c.removed);
        EXPECT_EQ(state.changeCount - changes, c.removed ? 1 : 0);
    }
}

TEST_F(WindowTest, DeleteKeyLeavesTheFirstTwoRowsAlone) {
    window->toggleEditMode();
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        scripted.questions.clear();
        window->list().selectRow(row);
        window->list().list().setFocus();
        QTest::keyClick(&window->list().list(), Qt::Key_Delete);
        // Delete asks its question only from the third row on; rows 0 and 1 give no question at
        // all.
        EXPECT_EQ(scripted.questions.size(), row > 1 ? 1u : 0u);
    }
}

// Each read puts its project at the top of the recent list: reading Second and then First gives
// First, Second, and then P from SetUp. Only entry 1 carries the '&' accelerator, and the fourth
// entry stays hidden.
TEST_F(WindowTest, RecentProjectsAreMenuEntriesThatOpenTheirProject) {
    const QString first = appPath(QStringLiteral("Progetti/First.cnf"));
    const QString second = appPath(QStringLiteral("Progetti/Second.cnf"));
    writeFile(second, "[Sezione1 NumeroTag]\r\nNumeroTag=0\r\n");
    readParameters(second);
    readParameters(first);
    EXPECT_EQ(window->recentProjectAction(0)->text(), QStringLiteral("&1 ") + first);
    EXPECT_EQ(window->recentProjectAction(1)->text(), QStringLiteral("2 ") + second);
    EXPECT_TRUE(window->recentProjectAction(0)->isVisible());
    EXPECT_TRUE(window->recentProjectAction(1)->isVisible());
    EXPECT_EQ(window->recentProjectAction(2)->text(),
              QStringLiteral("3 ") + appPath(QStringLiteral("Progetti/P.cnf")));
    EXPECT_FALSE(window->recentProjectAction(3)->isVisible());
    // Triggering the second entry makes Second.cnf the active project and requests a restart.
    window->recentProjectAction(1)->trigger();
    EXPECT_EQ(state.activeProject, second);
    EXPECT_TRUE(state.restartRequested);
}

TEST_F(WindowTest, LanguageSwitchReachesEveryOpenWindow) {
    struct Case {
        int code;
        const char* menu;
        const char* header;
        const char* node;
        const char* mp;
    };
    const Case cases[] = {
        {1105, "&Projects", "Variable Address", "Variables", "&Activate parameters edit"},
        {0, "&Progetti", "Indirizzo Variabile", "Variabili", "&Attiva la modifica dei parametri"},
    };
    // In edit mode the edit item keeps the caption of the mode, in the new language.
    window->toggleEditMode();
    // Each switch must reach the window that is already open: the menu, the list header, the tree
    // node, the edit caption and the language checks. The title keeps the project path, and the
    // code is stored in the settings file.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        window->selectLanguage(c.code);
        EXPECT_EQ(window->menuBar()->actions().first()->text(), QLatin1String(c.menu));
        EXPECT_EQ(model().headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(),
                  QLatin1String(c.header));
        EXPECT_EQ(window->tree().node(ServerTree::kVarAg)->text(0), QLatin1String(c.node));
        EXPECT_EQ(window->editModeAction()->text(), QLatin1String(c.mp));
        EXPECT_EQ(window->windowTitle(),
                  QStringLiteral("OPC Server KVRN [") + state.activeProject + ']');
        EXPECT_EQ(window->italianAction()->isChecked(), c.code == 0);
        EXPECT_EQ(window->englishAction()->isChecked(), c.code == 1105);
        toolbox::Ini settings;
        settings.setFile(state.settingsFile());
        settings.setSection(kSectionProjects);
        // The language code is stored as decimal text under the projects section.
        EXPECT_EQ(settings.readKey(kKeyLanguage), QString::number(c.code));
    }
}

TEST_F(WindowTest, MenuHelpTextGoesToTheStatusLine) {
    // Hovering an enabled action puts its help text in the status line.
    window->newProjectAction()->hover();
    EXPECT_EQ(window->statusText(), QStringLiteral("Nuova Configurazione"));
    window->deleteVariableAction()->hover(); // disabled: the line is cleared
    EXPECT_EQ(window->statusText(), QString());
}

TEST_F(WindowTest, TreeNodesChooseTheRightHandWindow) {
    window->showNodePanel(ServerTree::kRoot);
    // The panel is held through a QPointer: if showing the root again deletes it, first becomes
    // null instead of dangling, and the comparison still holds.
    const QPointer<ParametersPanel> first = window->parameters();
    ASSERT_TRUE(first);
    window->showNodePanel(ServerTree::kRoot);
    EXPECT_NE(window->parameters(), first.data()); // unloaded and loaded again
    window->showNodePanel(ServerTree::kDiagn);
    EXPECT_EQ(window->rightPanel(), MainWindow::Panel::Diagnostics);
    // Once the diagnostics node is shown, no parameters panel is left.
    EXPECT_FALSE(window->parameters());
    window->showNodePanel(ServerTree::kVarAg);
    EXPECT_EQ(window->rightPanel(), MainWindow::Panel::List);
    EXPECT_EQ(window->helpTopic(), QStringLiteral("variables"));
}

TEST_F(WindowTest, TabInTheRightHandWindowsGoesBackToTheTree) {
    window->show();
    window->activateWindow();
    // Focus and key events need an active window, so the test stops here rather than send Tab into
    // a window without focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    const ServerTree::Node nodes[] = {ServerTree::kRoot, ServerTree::kDiagn};
    for (const ServerTree::Node node : nodes) {
        SCOPED_TRACE(node);
        window->showNodePanel(node);
        // The root shows the parameters panel and the diagnostics node shows the diagnostics
        // panel; Tab in either must give focus back to the tree.
        QWidget* panel = window->parameters();
        if (node == ServerTree::kDiagn) {
            panel = &window->diagnostics();
        }
        ASSERT_TRUE(panel);
        panel->setFocus();
        QTest::keyClick(panel, Qt::Key_Tab);
        EXPECT_TRUE(window->tree().tree().hasFocus());
    }
}

TEST_F(WindowTest, CloseAsksOnlyWithClientsConnected) {
    struct Case {
        int clients;
        bool closes;
        QStringList messages;
    };
    // "No" keeps the server; without clients the window closes without a question.
    const Case cases[] = {
        {1, false, {QStringLiteral("Ci sono dei client connessi, verranno disconnessi")}},
        {0, true, {}},
    };
    // The spy counts over both cases: 0 after the refused close, then 1 after the close with no
    // clients.
    QSignalSpy closed(window.get(), &MainWindow::closed);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clients);
        scripted.questions.clear();
        // "No" is scripted in both cases; with no clients it is never used, because no question is
        // asked.
        scripted.answers = {MessageAnswer::No};
        toolkit.setClientCount(c.clients);
        window->close();
        EXPECT_EQ(closed.count(), c.closes ? 1 : 0);
        EXPECT_EQ(window->isVisible(), !c.closes);
        EXPECT_EQ(scripted.messageTexts(), c.messages);
    }
    // After the final close the toolkit holds no items.
    EXPECT_TRUE(toolkit.items().empty());
}

// With "Yes" and a client that never disconnects, the close is retried; at the fourth attempt the
// user is told to close the client by hand and the window closes anyway. The wait allows up to 5 s
// for the retries.
TEST_F(WindowTest, ClientsThatNeverLeaveCloseTheWindowAtTheFourthAttempt) {
    toolkit.setClientCount(1);
    scripted.answers = {MessageAnswer::Yes};
    QSignalSpy closed(window.get(), &MainWindow::closed);
    window->close();
    ASSERT_TRUE(closed.wait(5000));
    EXPECT_EQ(closeProtocol.closeAttempts, 4);
    EXPECT_EQ(scripted.messageTexts().last(),
              QStringLiteral("OPC Client non si sconnette, chiuderlo manualmente"));
    EXPECT_FALSE(window->isVisible());
}

// Minimising hides the window only where a tray icon can bring it back.
TEST_F(WindowTest, MinimisedWindowStaysReachableWithoutTrayIcon) {
    struct Case {
        int setting;
        bool trayAvailable;
        bool hidden;
    };
    // Setting 0 never hides the window; setting 1 hides it only when a tray is available. The
    // trace packs both values, so 11 means setting 1 with a tray.
    for (const Case c : {Case{0, true, false}, Case{1, false, false}, Case{1, true, true}}) {
        SCOPED_TRACE(c.setting * 10 + c.trayAvailable);
        // The tray check is replaced, so the test chooses whether a tray exists, whatever the
        // desktop offers.
        window->trayAvailable = [c] { return c.trayAvailable; };
        window->setMinimisedSetting(c.setting);
        if (c.setting == 1) {
            window->showTrayIcon();
        }
        window->showMinimized();
        // The hide, when it comes, is posted after the state change.
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(window->isVisible(), !c.hidden);
        // The view reports the window as minimised both when it is hidden and when it is only
        // minimised.
        EXPECT_TRUE(qtView.isMinimised());
        // The window comes back through the tray icon's double click when an icon exists, and
        // through showNormal otherwise; either way it must end up visible and not minimised.
        if (window->trayIcon()) {
            emit window->trayIcon()->activated(QSystemTrayIcon::DoubleClick);
        } else {
            window->showNormal();
        }
        EXPECT_TRUE(window->isVisible());
        EXPECT_FALSE(qtView.isMinimised());
    }
}
