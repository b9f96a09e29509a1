// The operator's changes reach the project file whole: keys pressed while it is saved and
// loaded, a save that fails when edit mode is left, a language switch in edit mode, and clients
// that connect while edit mode is on.
#include "UiFixture.h"
#include "server/config/ProjectReader.h"
#include "server/config/SetupFile.h"
#include "server/core/SystemTags.h"
#include "server/dialogs/ManualVariableDialog.h"
#include "server/ui/QtOperator.h"
#include "tests/support/TestFiles.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <cerrno>

using namespace opckvrn;

class ProjectSafetyTest : public UiFixture {
protected:
    void SetUp() override {
        QLocale::setDefault(QLocale::c());
        state.systemTags().createSystemTags();
        QDir().mkpath(appPath(QStringLiteral("Progetti")));
        projectPath = appPath(QStringLiteral("Progetti/P.cnf"));
    }
    void TearDown() override { setProjectWriteForTesting(nullptr); }

    // Variables "Dev.V0" ... of device "Dev" at 127.0.0.1, saved as the current project.
    void project(int count) {
        for (int i = 0; i < count; ++i) {
            addTag(QStringLiteral("Dev.V%1").arg(i));
        }
        ASSERT_TRUE(saveProjectFile(static_cast<int>(allTags().count()), projectPath));
        scripted.questions.clear();
    }
    QStringList savedNames() const {
        QStringList names;
        for (const ProjectRecord& record : readProjectFile(projectPath).records) {
            names << record.name;
        }
        return names;
    }
    void deleteTag(const QString& id) {
        select(id);
        scripted.answers = {MessageAnswer::Ok};
        window->deleteSelectedVariable();
        ASSERT_FALSE(allTags().check(id));
    }

    QString projectPath;
};

// Enter held on "Aggiungi variabile": the presses queued while the project is saved and loaded
// again reach no window, so the file keeps every tag.
TEST_F(ProjectSafetyTest, KeysPressedWhileTheProjectIsSavedAndLoadedReachNoWindow) {
    constexpr int kTags = 3000;
    project(kTags);
    ManualVariableDialog dialog(window.get());
    dialog.nameEdit()->setText(QStringLiteral("Nuova"));
    dialog.addressEdit()->setText(QStringLiteral("VX"));
    dialog.typeCombo()->setCurrentText(QStringLiteral("I4"));
    dialog.deviceCombo()->setEditText(QStringLiteral("127.0.0.1"));
    dialog.show();
    // A key press queued at every turn of the event loop, as a held key repeats, and a right
    // click on the list for its context menu.
    int queued = 0;
    QTimer repeat;
    repeat.setInterval(0);
    QWidget* rows = window->list().list().viewport();
    QObject::connect(&repeat, &QTimer::timeout, [&] {
        QCoreApplication::postEvent(
            &dialog, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
        QCoreApplication::postEvent(rows, new QMouseEvent(QEvent::MouseButtonPress, QPointF(5, 5),
                                                          rows->mapToGlobal(QPointF(5, 5)),
                                                          Qt::RightButton, Qt::RightButton,
                                                          Qt::NoModifier));
        ++queued;
    });
    int menusDuringWork = 0;
    QObject::connect(&window->list(), &VariableListView::contextMenuRequested,
                     [&] { menusDuringWork += state.saving ? 1 : 0; });
    repeat.start();
    QTest::keyClick(&dialog, Qt::Key_Return);
    repeat.stop();
    QCoreApplication::sendPostedEvents();

    EXPECT_GT(queued, kTags); // the save and the load each let events run once per tag
    EXPECT_EQ(menusDuringWork, 0);
    EXPECT_FALSE(dialog.isVisible());
    const ProjectFile file = readProjectFile(projectPath);
    EXPECT_EQ(file.count.value, kTags + 1);
    EXPECT_EQ(file.records.size(), static_cast<std::size_t>(kTags + 1));
    EXPECT_EQ(allTags().count(), kTags + 3);
    EXPECT_TRUE(allTags().check(QStringLiteral("Dev.VX")));
    EXPECT_TRUE(window->editModeAction()->isEnabled());
}

// A save that fails keeps edit mode and the change in memory; the next try saves it.
TEST_F(ProjectSafetyTest, LeavingEditModeKeepsItWhenTheSaveFails) {
    project(3);
    window->toggleEditMode();
    deleteTag(QStringLiteral("Dev.V1"));
    scripted.questions.clear();
    setProjectWriteForTesting([](int, const void*, std::size_t) -> ssize_t {
        errno = ENOSPC;
        return -1;
    });
    state.restartRequested = false;
    window->toggleEditMode();
    EXPECT_EQ(scripted.questions.size(), 1u); // the failure is told
    EXPECT_TRUE(state.editMode);
    EXPECT_EQ(window->editModeAction()->property("resource").toInt(), 130);
    EXPECT_TRUE(window->deleteVariableAction()->isEnabled());
    EXPECT_FALSE(allTags().check(QStringLiteral("Dev.V1")));
    EXPECT_TRUE(savedNames().contains(QStringLiteral("Dev.V1")));
    EXPECT_EQ(toolkit.disconnectRequests(), 0);

    setProjectWriteForTesting(nullptr);
    window->toggleEditMode();
    EXPECT_FALSE(state.editMode);
    EXPECT_TRUE(state.restartRequested);
    EXPECT_EQ(savedNames(), (QStringList{"Dev.V0", "Dev.V2"}));
    EXPECT_FALSE(allTags().check(QStringLiteral("Dev.V1")));
}

// Switching the language keeps edit mode, its caption and the deletion made before it.
TEST_F(ProjectSafetyTest, LanguageSwitchKeepsEditModeAndItsChanges) {
    project(3);
    window->toggleEditMode();
    deleteTag(QStringLiteral("Dev.V0"));
    window->selectLanguage(1105);
    EXPECT_TRUE(state.editMode);
    EXPECT_EQ(window->editModeAction()->text(), QStringLiteral("&Activate parameters edit"));
    EXPECT_TRUE(window->deleteVariableAction()->isEnabled());
    window->selectLanguage(0);
    EXPECT_EQ(window->editModeAction()->text(),
              QStringLiteral("&Attiva la modifica dei parametri"));
    window->toggleEditMode();
    EXPECT_FALSE(state.editMode);
    EXPECT_EQ(window->editModeAction()->text(), QStringLiteral("&Abilita Modifica Parametri"));
    EXPECT_EQ(savedNames(), (QStringList{"Dev.V1", "Dev.V2"}));
}

// A client that connects while edit mode is on neither blocks leaving it nor keeps polling
// stopped; it is not sent away either, as its subscriptions outlive the reload.
TEST_F(ProjectSafetyTest, ClientsConnectedMeanwhileDoNotHoldEditMode) {
    project(3);
    for (const bool changed : {false, true}) {
        SCOPED_TRACE(changed);
        scripted.questions.clear();
        window->toggleEditMode();
        ASSERT_TRUE(state.editMode);
        toolkit.setClientCount(1);
        if (changed) {
            deleteTag(QStringLiteral("Dev.V2"));
            scripted.questions.clear();
        }
        state.restartRequested = false;
        window->toggleEditMode();
        EXPECT_TRUE(scripted.questions.empty());
        EXPECT_FALSE(state.editMode);
        EXPECT_TRUE(state.restartRequested);
        EXPECT_EQ(savedNames().contains(QStringLiteral("Dev.V2")), !changed);
        EXPECT_EQ(toolkit.disconnectRequests(), 0);
        toolkit.setClientCount(0);
    }
}

// The block keeps nothing from the operator but the running work: a question asked during a
// load (a file cut short) still takes its answer from the keyboard.
TEST_F(ProjectSafetyTest, AQuestionAskedDuringALoadTakesItsAnswer) {
    writeFile(projectPath, "[Sezione1 NumeroTag]\r\nNumeroTag=1\r\n");
    QtOperator questions;
    questions.setParent(window.get());
    state.setOperator(questions);
    int answeredByKey = 0;
    int forced = 0;
    QTimer poll;
    poll.setInterval(0);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) {
            return;
        }
        QTest::keyClick(box, Qt::Key_Return);
        if (box->isVisible()) {
            ++forced; // the key did not reach it
            box->done(QMessageBox::Ok);
        } else {
            ++answeredByKey;
        }
    });
    poll.start();
    QString path = projectPath;
    EXPECT_FALSE(loadProjectFile(path));
    poll.stop();
    state.setOperator(scripted);
    EXPECT_EQ(answeredByKey, 1);
    EXPECT_EQ(forced, 0);
}
