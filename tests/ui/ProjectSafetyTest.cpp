// The operator's changes reach the project file whole: keys pressed while it is saved and
// loaded, a save that fails when edit mode is left, a language switch in edit mode, and clients
// that connect while edit mode is on.
#include "UiFixture.h"

#include "server/config/ProjectReader.h"
#include "server/config/SetupFile.h"
#include "server/core/SystemTags.h"
#include "server/dialogs/Dialog3.h"

#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <cerrno>

using namespace opckvrn;

class ProjectSafetyTest : public UiFixture {
protected:
    void SetUp() override {
        QLocale::setDefault(QLocale::c());
        state.systemTags().CreaTagSistema();
        QDir().mkpath(appPath(QStringLiteral("Progetti")));
        projectPath = appPath(QStringLiteral("Progetti/P.cnf"));
    }
    void TearDown() override { setProjectWriteForTesting(nullptr); }

    // Variables "Dev.V0" ... of device "Dev" at 127.0.0.1, saved as the current project.
    void project(int count) {
        for (int i = 0; i < count; ++i) {
            addTag(QStringLiteral("Dev.V%1").arg(i));
        }
        ASSERT_TRUE(ScriviSetup(static_cast<int>(Tags().Count()), projectPath));
        scripted.questions.clear();
    }
    QStringList savedNames() const {
        QStringList names;
        for (const ProjectRecord& record : ReadProjectFile(projectPath).records) {
            names << record.name;
        }
        return names;
    }
    void deleteTag(const QString& id) {
        select(id);
        scripted.answers = {MessageAnswer::Ok};
        window->CancellaClick();
        ASSERT_FALSE(Tags().Check(id));
    }

    QString projectPath;
};

// Enter held on "Aggiungi variabile": the presses queued while the project is saved and loaded
// again reach no window, so the file keeps every tag.
TEST_F(ProjectSafetyTest, KeysPressedWhileTheProjectIsSavedAndLoadedReachNoWindow) {
    constexpr int kTags = 3000;
    project(kTags);
    Dialog3 dialog(window.get());
    dialog.Text4->setText(QStringLiteral("Nuova"));
    dialog.Text1->setText(QStringLiteral("VX"));
    dialog.Combo4->setCurrentText(QStringLiteral("I4"));
    dialog.Combo3->setEditText(QStringLiteral("127.0.0.1"));
    dialog.show();
    // A key press queued at every turn of the event loop, as a held key repeats.
    int queued = 0;
    QTimer repeat;
    repeat.setInterval(0);
    QObject::connect(&repeat, &QTimer::timeout, [&] {
        QCoreApplication::postEvent(
            &dialog, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
        ++queued;
    });
    repeat.start();
    QTest::keyClick(&dialog, Qt::Key_Return);
    repeat.stop();
    QCoreApplication::sendPostedEvents();

    EXPECT_GT(queued, kTags); // the save and the load each let events run once per tag
    EXPECT_FALSE(dialog.isVisible());
    const ProjectFile file = ReadProjectFile(projectPath);
    EXPECT_EQ(file.count.value, kTags + 1);
    EXPECT_EQ(file.records.size(), static_cast<std::size_t>(kTags + 1));
    EXPECT_EQ(Tags().Count(), kTags + 3);
    EXPECT_TRUE(Tags().Check(QStringLiteral("Dev.VX")));
    EXPECT_TRUE(window->action(QStringLiteral("mp"))->isEnabled());
}
