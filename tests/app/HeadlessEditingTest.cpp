// The operator's editing procedures with no window at all: edit mode, a tag's properties and
// new timing parameters, on a project loaded from a real file.
#include "server/app/EditMode.h"
#include "server/app/TagProperties.h"
#include "server/app/TimingParameters.h"
#include "server/comm/DeviceEngine.h"
#include "server/config/ProjectReader.h"
#include "server/config/SetupFile.h"
#include "server/core/SettingsKeys.h"
#include "server/core/TagServer.h"
#include "tests/support/DeviceEngineTestAccess.h"
#include "tests/support/ServerFixture.h"
#include "tests/support/TestFiles.h"
#include "toolbox/Ini.h"

#include <QDir>

#include <cerrno>
#include <optional>
#include <vector>

using namespace opckvrn;

// Each test starts from a project file that SetUp writes to the Progetti folder and loads with
// loadProjectFile, so edits and saves go through the same reader and writer the program uses.
class HeadlessEditingTest : public ServerFixture {
protected:
    // "Dev.V1", "Dev.V10" and "Dev.V2" of device "Dev", group 1, read-write, "I2", no PPP;
    // "Other.V1" of device "Other".
    void SetUp() override {
        // "Dev.V10" sits beside "Dev.V1", so a match on the shorter name as a prefix would also
        // hit it; "Other.V1" belongs to a second device.
        const QStringList names = {"Dev.V1", "Dev.V10", "Dev.V2", "Other.V1"};
        // The file is INI-like text with CRLF line ends; the count section says how many indexed
        // keys each following section holds, here 4.
        QByteArray text = "[Sezione1 NumeroTag]\r\nNumeroTag=" + QByteArray::number(names.size());
        // Each row gives a section, a key stem and a function deriving the value from one tag
        // name; NomeVar takes the part after the first dot ("Dev.V10" gives "V10") and
        // NomeDispositivo the part before it ("Dev").
        const struct {
            const char* section;
            const char* key;
            QByteArray (*value)(const QString& name);
        } fields[] = {
            {"Sezione1 Tag Create", "Nome", [](const QString& n) { return n.toLatin1(); }},
            {"Sezione1 Tag Tipo", "Tipo", [](const QString&) { return QByteArray("2"); }},
            {"Sezione1 DirittiAccesso", "DA", [](const QString&) { return QByteArray("1"); }},
            {"Dispositivo", "Dis", [](const QString&) { return QByteArray("127.0.0.1"); }},
            {"NomeVar", "NV", [](const QString& n) { return n.section('.', 1).toLatin1(); }},
            {"Gruppo", "GR", [](const QString&) { return QByteArray("1"); }},
            {"NomeDispositivo", "ND",
             [](const QString& n) { return n.section('.', 0, 0).toLatin1(); }},
            {"PPP", "PPP", [](const QString&) { return QByteArray("0"); }},
        };
        // One section per field, with key i describing names[i]: for NomeVar and i = 1 the line is
        // "NV1=V10".
        for (const auto& field : fields) {
            text += QByteArray("\r\n[") + field.section + ']';
            for (qsizetype i = 0; i < names.size(); ++i) {
                text += "\r\n" + QByteArray(field.key) + QByteArray::number(i) + '=' +
                        field.value(names[i]);
            }
        }
        // The folder is created first so the write works on a fresh application folder.
        QDir().mkpath(appPath(QStringLiteral("Progetti")));
        projectPath = appPath(QStringLiteral("Progetti/P.cnf"));
        // The final CRLF closes the last key line.
        writeFile(projectPath, text + "\r\n");
        // loadProjectFile gets a local copy, so projectPath keeps the name written above whatever
        // the call does with its argument.
        QString path = projectPath;
        ASSERT_TRUE(loadProjectFile(path));
        // Questions raised while loading are cleared, so each test counts only the ones its own
        // steps raise.
        scripted.questions.clear();
    }

    // Reads the file back from disk, not from memory, so a test can tell whether a save really
    // happened.
    QStringList savedNames() const {
        QStringList saved;
        for (const ProjectRecord& record : readProjectFile(projectPath).records) {
            saved << record.name;
        }
        return saved;
    }

    // The full path written in SetUp, which savedNames reads back.
    QString projectPath;
    // The engine that the editing objects in the tests are given.
    DeviceEngine engine;
};

// A save that fails keeps edit mode and the change in memory and reloads nothing; the next try
// saves and leaves.
TEST_F(HeadlessEditingTest, LeavingEditModeWhenTheSaveFailsKeepsItAndItsChanges) {
    // With a client connected, entering edit mode is refused with a message and no change of
    // state.
    toolkit.setClientCount(1);
    EXPECT_EQ(toggleEditMode(), EditModeResult::RefusedClientsConnected);
    EXPECT_EQ(scripted.messageTexts(),
              QStringList{"Non è possibile modificare configurazione con client collegati"});
    EXPECT_FALSE(state.editMode);
    toolkit.setClientCount(0);

    // Entering stops communication and marks the root node not good.
    ASSERT_EQ(toggleEditMode(), EditModeResult::Entered);
    EXPECT_TRUE(state.editMode);
    EXPECT_FALSE(state.communicationActive);
    EXPECT_FALSE(view.rootGood);
    // One change in memory: Dev.V2 is removed and the change counter is raised by hand, as an edit
    // would raise it.
    removeServerTags(allTags().item(QStringLiteral("Dev.V2")));
    ++state.changeCount;

    scripted.questions.clear();
    // Every project write now fails with ENOSPC, so leaving edit mode has to save and fail.
    setProjectWriteForTesting([](int, const void*, std::size_t) -> ssize_t {
        errno = ENOSPC;
        return -1;
    });
    // The disconnect count is taken here to check that the failed leave asks for no disconnect.
    const int disconnects = toolkit.disconnectRequests();
    state.restartRequested = false;
    EXPECT_EQ(toggleEditMode(), EditModeResult::SaveFailed);
    // Writes are restored before the retry below.
    setProjectWriteForTesting(nullptr);
    EXPECT_EQ(scripted.questions.size(), 1u); // the save failure is told
    EXPECT_TRUE(state.editMode);
    EXPECT_EQ(state.changeCount, 1);
    EXPECT_FALSE(state.restartRequested);
    // The tag stays removed in memory while the file still lists it: nothing was saved or
    // reloaded.
    EXPECT_FALSE(allTags().check(QStringLiteral("Dev.V2")));
    EXPECT_TRUE(savedNames().contains(QStringLiteral("Dev.V2")));
    EXPECT_EQ(toolkit.disconnectRequests(), disconnects);

    // The retry saves the three remaining names, resets the change count to 0, asks for a restart
    // and marks the root good again.
    EXPECT_EQ(toggleEditMode(), EditModeResult::Left);
    EXPECT_FALSE(state.editMode);
    EXPECT_EQ(state.changeCount, 0);
    EXPECT_TRUE(state.restartRequested);
    EXPECT_TRUE(view.rootGood);
    EXPECT_EQ(savedNames(), (QStringList{"Dev.V1", "Dev.V10", "Other.V1"}));
}

// The edit reaches the tag it was opened for, never the one with the longer name beside it;
// cancelling puts back what it held.
TEST_F(HeadlessEditingTest, PropertiesActOnTheTagTheyWereOpenedFor) {
    // Properties are edited in edit mode, entered once for both passes.
    ASSERT_EQ(enterEditMode(), EditModeResult::Entered);
    // The first pass reverts the edits, the second keeps them; each check below picks its expected
    // value from kept.
    for (const bool kept : {false, true}) {
        SCOPED_TRACE(kept);
        TagProperties properties(engine);
        // Opened with a lowercase name, yet id() gives the stored "Dev.V1", so the lookup ignores
        // case.
        ASSERT_TRUE(properties.open(QStringLiteral("dev.v1")));
        EXPECT_EQ(properties.id(), QStringLiteral("Dev.V1"));
        properties.setGroup(3);
        properties.setRights(0);
        EXPECT_FALSE(properties.setType(8)); // text: refused
        EXPECT_TRUE(properties.setType(3));
        properties.setPpp(true);
        properties.setVariableName(QStringLiteral("NEW"));
        if (kept) {
            // keep takes the variable name to store, so "NEW8" wins over the "NEW" set above.
            properties.keep(QStringLiteral("NEW8"));
        } else {
            // revert returns 2, the same number as the data type the tag was loaded with.
            EXPECT_EQ(properties.revert(), std::optional<int>(2));
        }
        properties.close();

        // Read back from the shared tags after close, so these checks see only what reached the
        // server.
        const TagPtr tag = allTags().item(QStringLiteral("Dev.V1"));
        EXPECT_EQ(tag->group, kept ? 3 : 1);
        EXPECT_EQ(tag->accessRights, kept ? 0 : 1);
        EXPECT_EQ(tag->dataType, kept ? 3 : 2);
        EXPECT_EQ(tag->deviceVariable, kept ? QStringLiteral("NEW8") : QStringLiteral("V1"));
        // PPP belongs to the device: its other tags follow, another device's do not.
        EXPECT_EQ(allTags().item(QStringLiteral("Dev.V2"))->ppp, kept ? 1 : 0);
        EXPECT_EQ(allTags().item(QStringLiteral("Other.V1"))->ppp, 0);
        // Dev.V10 shares the prefix "Dev.V1" and must come through untouched in both passes.
        const TagPtr beside = allTags().item(QStringLiteral("Dev.V10"));
        EXPECT_EQ(beside->group, 1);
        EXPECT_EQ(beside->accessRights, 1);
        EXPECT_EQ(beside->dataType, 2);
        EXPECT_EQ(beside->deviceVariable, QStringLiteral("V10"));
        // Keeping counts one change; reverting leaves the count at 0.
        EXPECT_EQ(state.changeCount, kept ? 1 : 0);
        EXPECT_EQ(engine.readCycleTimer().interval(), 100);
    }
}

// New timings are kept, reach the engine's running timers at once and are announced while
// communication is paused.
TEST_F(HeadlessEditingTest, TimingsAppliedReachTheEngineAndAreAnnounced) {
    // The timers run before apply, so the checks show whether apply changes the intervals of
    // running timers and leaves them running.
    for (int group = 1; group <= 3; ++group) {
        DeviceEngineTestAccess::groupTimer(engine, group).start(1000);
    }
    DeviceEngineTestAccess::writePassTimer(engine).start(500);
    // The applied handler checks that communication is paused while the signal is emitted;
    // afterwards it must be active again.
    state.communicationActive = true;
    TimingParameters timings(engine);
    int announced = 0;
    QObject::connect(&timings, &TimingParameters::applied, [&] {
        EXPECT_FALSE(state.communicationActive);
        ++announced;
    });

    timings.apply({.group1Ms = 1500,
                   .group2Ms = 2500,
                   .group3Ms = 3500,
                   .writePassMs = 700,
                   .readTimeoutMs = 4000,
                   .writeTimeoutMs = 4500,
                   .packetSize = 25});

    // applied is emitted exactly once per apply.
    EXPECT_EQ(announced, 1);
    EXPECT_TRUE(state.communicationActive);
    const std::vector<int> intervals = {
        engine.groupTimer(1).interval(), engine.groupTimer(2).interval(),
        engine.groupTimer(3).interval(), engine.writePassTimer().interval()};
    EXPECT_EQ(intervals, (std::vector<int>{1500, 2500, 3500, 700}));
    EXPECT_TRUE(engine.groupTimer(3).isActive());
    EXPECT_TRUE(engine.writePassTimer().isActive());
    // The read timeout reaches TimingParameters::current and the packet size the shared
    // parameters.
    EXPECT_EQ(TimingParameters::current().readTimeoutMs, 4000);
    EXPECT_EQ(state.parameters.packetSize, 25);
    // The settings file is read back directly to check the values were written under the timers
    // section.
    toolbox::Ini settings;
    settings.setFile(state.settingsFile());
    settings.setSection(kSectionTimers);
    EXPECT_EQ(settings.readKey(kKeyGroup3Timer), QStringLiteral("3500"));
    EXPECT_EQ(settings.readKey(kKeyWriteTimeout), QStringLiteral("4500"));
    EXPECT_EQ(settings.readKey(kKeyPacketSize), QStringLiteral("25"));
}

// timeCorrection returns nullopt for an accepted value and otherwise the nearest limit: 499.9 with
// minimum 500 becomes 500, 60000.5 becomes the upper limit 60000 and -1 with minimum 50 becomes
// 50.
TEST(TimingCorrections, OutOfRangeValuesGoBackToTheNearestLimit) {
    const struct {
        double value;
        int minimum;
        std::optional<int> corrected;
    } cases[] = {{499.9, 500, 500},
                 {500, 500, std::nullopt},
                 {60000, 50, std::nullopt},
                 {60000.5, 50, 60000},
                 {-1, 50, 50}};
    for (const auto& c : cases) {
        EXPECT_EQ(TimingParameters::timeCorrection(c.value, c.minimum), c.corrected) << c.value;
    }
    // Packet sizes are held to 1..70: 0 becomes 1, 71 becomes 70, 70 is kept.
    EXPECT_EQ(TimingParameters::packetSizeCorrection(0), std::optional<int>(1));
    EXPECT_EQ(TimingParameters::packetSizeCorrection(71), std::optional<int>(70));
    EXPECT_EQ(TimingParameters::packetSizeCorrection(70), std::nullopt);
}
