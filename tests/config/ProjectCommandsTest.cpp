#include "server/config/ProjectCommands.h"

#include "server/config/ProjectReader.h"
#include "server/config/SetupFile.h"
#include "server/core/TagServer.h"
#include "tests/support/ServerFixture.h"

#include <QDir>

using namespace opckvrn;

// Drives the open, save-as, recent-project and save-and-reload commands through the fixture.
// Scripted answers supply the path a dialog would return, with std::nullopt standing for cancel,
// and view records the caption, the recent menu and the event hook. project() builds and saves a
// one-tag project, leaving it loaded, and recentProjects grows with every load. The tests then
// check the tag table, the state flags, the dialog folder and the caption.
class ProjectCommandsTest : public ServerFixture {
protected:
    void SetUp() override {
        // The C locale is the default for every test, and Progetti/sub exists for the dialogs and
        // the saved files.
        QLocale::setDefault(QLocale::c());
        QDir().mkpath(appPath(QStringLiteral("Progetti/sub")));
    }
    // A project file with one variable named `tag`.
    QString project(const QString& name, const QString& tag) {
        // Loading a new project first empties the table, so the saved file holds exactly the one
        // tag.
        QString fresh = state.newProjectFile();
        loadProjectFile(fresh);
        createServerTags(allTags().add({.name = tag,
                                        .type = 3,
                                        .accessRights = 1,
                                        .address = QStringLiteral("10.0.0.5"),
                                        .variable = QStringLiteral("V"),
                                        .group = 1,
                                        .deviceName = QStringLiteral("D")}));
        const QString path = appPath(name);
        // The count written is the table's full count.
        saveProjectFile(static_cast<int>(allTags().count()), path);
        return path;
    }
};

TEST_F(ProjectCommandsTest, OpenLoadsTheChosenFileAndCancelOnlyAsksForARestart) {
    const QString path = project(QStringLiteral("Progetti/sub/a.cnf"), QStringLiteral("D.A"));
    QString fresh = state.newProjectFile();
    loadProjectFile(fresh);
    state.projectFolderPath = appPath(QStringLiteral("Progetti"));

    scripted.texts = {path};
    state.communicationActive = true;
    // Opening stops communication, asks for a restart and moves the dialog folder to the chosen
    // file's folder, with no trailing slash. Save-as, below, stores it with one.
    openConfiguration();
    EXPECT_EQ(scripted.questions.back().kind, QStringLiteral("open"));
    EXPECT_EQ(scripted.questions.back().folder, appPath(QStringLiteral("Progetti")));
    EXPECT_TRUE(allTags().check(QStringLiteral("D.A")));
    EXPECT_FALSE(state.communicationActive);
    EXPECT_TRUE(state.restartRequested);
    EXPECT_FALSE(state.saving);
    EXPECT_EQ(state.projectFolderPath, appPath(QStringLiteral("Progetti/sub")));
    EXPECT_EQ(view.caption, QStringLiteral("OPC Server [") + path + QStringLiteral("]"));

    // Cancelled: the restart is still asked for, nothing else changes.
    state.restartRequested = false;
    view.caption = QStringLiteral("unchanged");
    const long long tags = allTags().count();
    // A null answer is a cancelled dialog: only the restart request is set, and the active project
    // and the tags stay as they were.
    scripted.texts = {std::nullopt};
    openConfiguration();
    EXPECT_TRUE(state.restartRequested);
    EXPECT_EQ(view.caption, QStringLiteral("unchanged"));
    EXPECT_EQ(state.activeProject, path);
    EXPECT_EQ(allTags().count(), tags);
}

TEST_F(ProjectCommandsTest, SaveAsWritesTheChosenFileAndMovesTheDialogFolder) {
    project(QStringLiteral("Progetti/a.cnf"), QStringLiteral("D.A"));
    const QString target = appPath(QStringLiteral("Progetti/sub/b.cnf"));
    scripted.texts = {target};
    saveConfigurationAs();
    EXPECT_EQ(scripted.questions.back().kind, QStringLiteral("save"));
    EXPECT_TRUE(QFile::exists(target));
    EXPECT_EQ(state.activeProject, target);
    EXPECT_EQ(state.projectFolderPath, appPath(QStringLiteral("Progetti/sub/")));
    EXPECT_EQ(view.caption, QStringLiteral("OPC Server [") + target + QStringLiteral("]"));
    EXPECT_FALSE(state.saving);

    // Cancelled: nothing is saved.
    QFile::remove(target);
    scripted.texts = {std::nullopt};
    saveConfigurationAs();
    EXPECT_FALSE(QFile::exists(target));
}

TEST_F(ProjectCommandsTest, RecentEntriesLoadTheirProjectWithoutTouchingTheCaption) {
    const QString a = project(QStringLiteral("Progetti/a.cnf"), QStringLiteral("D.A"));
    const QString b = project(QStringLiteral("Progetti/b.cnf"), QStringLiteral("D.B"));
    // Each project was made from a new one: the list is b, NuovoProgetto, a, NuovoProgetto.
    ASSERT_EQ(state.recentProjects[0], b);
    ASSERT_EQ(state.recentProjects[2], a);
    view.caption = QStringLiteral("unchanged");
    state.communicationActive = true;
    // Index 2 is a. Opening it moves a to the top of the recent list, so the menu reads a then b.
    // Only the first entry carries the '&' accelerator.
    openRecentProject(2);
    EXPECT_TRUE(allTags().check(QStringLiteral("D.A")));
    EXPECT_FALSE(allTags().check(QStringLiteral("D.B")));
    EXPECT_EQ(state.activeProject, a);
    EXPECT_FALSE(state.communicationActive);
    EXPECT_TRUE(state.restartRequested);
    EXPECT_EQ(view.caption, QStringLiteral("unchanged"));
    EXPECT_EQ(view.recent[0].caption, QStringLiteral("&1 ") + a);
    EXPECT_EQ(view.recent[1].caption, QStringLiteral("2 ") + b);
}

// A save and reload started from an event that runs in the loops of another (a timer, a
// signal) is refused: it would save the project as far as the load had come.
TEST_F(ProjectCommandsTest, SaveAndReloadRefusesToRunInsideItself) {
    // Fifty tags make the reload long enough for the hook to catch it half-way.
    constexpr int kTags = 50;
    QString fresh = state.newProjectFile();
    loadProjectFile(fresh);
    for (int i = 0; i < kTags; ++i) {
        createServerTags(allTags().add({.name = QStringLiteral("D.V%1").arg(i),
                                        .type = 3,
                                        .accessRights = 1,
                                        .address = QStringLiteral("10.0.0.5"),
                                        .variable = QStringLiteral("V"),
                                        .group = 1,
                                        .deviceName = QStringLiteral("D")}));
    }
    const QString path = appPath(QStringLiteral("Progetti/p.cnf"));
    ASSERT_TRUE(saveProjectFile(static_cast<int>(allTags().count()), path));
    // The full count after loading, which the reload must restore.
    const auto all = allTags().count();
    std::optional<bool> inner;
    // Half-way through the reload, when only part of the tags is back.
    view.onProcessEvents = [&] {
        // The first hook call with fewer than half the tags back makes one nested attempt. inner
        // keeps it from repeating.
        if (!inner && allTags().count() < all / 2) {
            inner = saveAndReload();
        }
    };
    // The outer save and reload must still succeed and save all fifty tags, as the file read below
    // shows.
    EXPECT_TRUE(saveAndReload());
    // The hook captures locals, so it is removed before anything else processes events.
    view.onProcessEvents = nullptr;
    ASSERT_TRUE(inner.has_value());
    EXPECT_FALSE(*inner);
    const ProjectFile file = readProjectFile(path);
    EXPECT_EQ(file.count.value, kTags);
    EXPECT_EQ(file.records.size(), static_cast<std::size_t>(kTags));
    EXPECT_EQ(allTags().count(), all);
}
