/*
 * Tests how loading a project reads the settings file, using ServerFixture. Each test calls
 * readParameters or writeEventLog, then checks the fixture's state, the recorded view and the
 * scripted message boxes. The write helper edits the settings file directly between loads, so a
 * test can plant values that the next readParameters call must pick up. The checks cover default
 * timers, the recent-projects list and its menu captions, a timer key that is not a number, the
 * tray icon flag, and when the event log stays unwritten.
 */
#include "server/config/SetupFile.h"
#include "server/core/EventLog.h"
#include "tests/support/ServerFixture.h"
#include "toolbox/Ini.h"

#include <QFile>

using namespace opckvrn;

class SettingsTest : public ServerFixture {
protected:
    // Fixes the default locale to C so any locale-aware conversion in the code under test behaves
    // the same on every machine.
    void SetUp() override { QLocale::setDefault(QLocale::c()); }

    // Writes one key through toolbox::Ini into the fixture's settings file, so the next
    // readParameters call sees that value.
    void write(const QString& section, const QString& key, const QString& value) {
        toolbox::Ini ini;
        ini.setFile(state.settingsFile());
        ini.setSection(section);
        ini.writeKey(key, value);
    }
};

// With no settings file present, readParameters fills in these defaults, writes a settings file,
// puts the project path in the status bar and asks nothing.
TEST_F(SettingsTest, DefaultsWithoutASettingsFile) {
    readParameters(QStringLiteral("/p/A.cnf"));
    const ServerParameters& p = state.parameters;
    EXPECT_EQ(p.systemTimerMs, 1000);
    EXPECT_EQ(p.packetSize, 5);
    EXPECT_EQ(p.group1TimerMs, 1000);
    EXPECT_EQ(p.group3TimerMs, 1000);
    EXPECT_EQ(p.writeTimeoutMs, 1000);
    EXPECT_EQ(p.singleRetries, 3);
    EXPECT_EQ(p.readRetries, 3);
    EXPECT_TRUE(QFile::exists(state.settingsFile()));
    EXPECT_EQ(view.statusTexts.back(), QStringLiteral("Progetto  /p/A.cnf"));
    EXPECT_TRUE(scripted.questions.empty());
}

// The recent list shifts without searching. Loading A, B, A leaves A, B, A rather than moving A to
// the front, so duplicates stay, and only the first caption carries the & accelerator.
TEST_F(SettingsTest, RecentListShiftsWithoutSearchingAndNumbersWithoutGaps) {
    readParameters(QStringLiteral("A"));
    readParameters(QStringLiteral("B"));
    readParameters(QStringLiteral("A"));
    EXPECT_EQ(state.recentProjects[0], QStringLiteral("A"));
    EXPECT_EQ(state.recentProjects[1], QStringLiteral("B"));
    EXPECT_EQ(state.recentProjects[2], QStringLiteral("A"));
    EXPECT_EQ(view.recent[0].caption, QStringLiteral("&1 A"));
    EXPECT_EQ(view.recent[1].caption, QStringLiteral("2 B"));
    EXPECT_EQ(view.recent[2].caption, QStringLiteral("3 A"));
    EXPECT_FALSE(view.recent[3].visible);

    // Loading the current project again writes nothing.
    const QByteArray before = [&] {
        QFile f(state.settingsFile());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    readParameters(QStringLiteral("A"));
    QFile f(state.settingsFile());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);

    // Loading A again while A is current writes nothing, so the blanked prog1 stays in place. The
    // reload hides that empty entry and numbers the next visible one 2, not 3, so captions count
    // visible entries only.
    write(QStringLiteral("Gestione Progetti"), QStringLiteral("prog1"), QString());
    readParameters(QStringLiteral("A"));
    EXPECT_TRUE(view.recent[0].visible);
    EXPECT_FALSE(view.recent[1].visible);
    EXPECT_EQ(view.recent[2].caption, QStringLiteral("2 A"));
}

// Reading timerOPC stops at the first key that is not a number. DimPacchetto=9 comes before it and
// is taken, while timergruppo1=abc and every later key, such as timergruppo2=2000, are not
// applied, and one error box is shown.
TEST_F(SettingsTest, ABadTimerValueStopsAtThatKey) {
    readParameters(QStringLiteral("A"));
    write(QStringLiteral("timerOPC"), QStringLiteral("DimPacchetto"), QStringLiteral("9"));
    write(QStringLiteral("timerOPC"), QStringLiteral("timergruppo1"), QStringLiteral("abc"));
    write(QStringLiteral("timerOPC"), QStringLiteral("timergruppo2"), QStringLiteral("2000"));
    // These sentinel values show that the keys after the bad one were skipped rather than reset to
    // defaults.
    state.parameters.group1TimerMs = 11;
    state.parameters.group2TimerMs = 22;
    readParameters(QStringLiteral("A"));
    EXPECT_EQ(state.parameters.packetSize, 9);
    EXPECT_EQ(state.parameters.group1TimerMs, 11);
    EXPECT_EQ(state.parameters.group2TimerMs, 22);
    EXPECT_EQ(scripted.messageTexts(), QStringList{QStringLiteral("Errore nel file OPCTKVRN.ini")});
    EXPECT_EQ(scripted.questions[0].title, QStringLiteral("Errore Server"));
}

// With minimizzato=1 the setting reaches the view in both runs, but the tray icon is shown only
// when state.saving is false.
TEST_F(SettingsTest, TrayIconOnlyWhenNotSaving) {
    write(QStringLiteral("Gestione Progetti"), QStringLiteral("minimizzato"), QStringLiteral("1"));
    state.saving = true;
    readParameters(QStringLiteral("A"));
    EXPECT_EQ(view.trayIconShown, 0);
    EXPECT_EQ(view.minimisedSetting, 1);
    state.saving = false;
    readParameters(QStringLiteral("A"));
    EXPECT_EQ(view.trayIconShown, 1);
}

// writeEventLog writes nothing while logEnabled is false or while closing is set, so the log file
// never appears.
TEST_F(SettingsTest, NothingIsLoggedBeforeStartOrWhileClosing) {
    state.logEnabled = false;
    writeEventLog(QStringLiteral("early"), QStringLiteral("Evento"));
    state.logEnabled = true;
    state.closing = true;
    writeEventLog(QStringLiteral("late"), QStringLiteral("Evento"));
    EXPECT_FALSE(QFile::exists(state.logFile()));
}

// [Polling] is read with every project load: a value out of its range keeps the default.
TEST_F(SettingsTest, PollingSettingsAreReadAtEveryLoad) {
    // A null text leaves that key out of the file, so the first case checks the defaults 1, 0 and
    // 10000.
    struct Case {
        const char* parallel;
        const char* after;
        const char* forMs;
        std::int32_t wantParallel, wantAfter, wantForMs;
    };
    // In the last case, 0, -1 and x are each rejected and fall back to the same defaults as the
    // empty file.
    const Case cases[] = {
        {nullptr, nullptr, nullptr, 1, 0, 10000},
        {"8", "3", "2500", 8, 3, 2500},
        {"0", "-1", "x", 1, 0, 10000},
    };
    for (const Case& c : cases) {
        // Each case starts with no settings file, so keys from the previous case cannot carry
        // over.
        QFile::remove(state.settingsFile());
        const auto put = [&](const char* key, const char* value) {
            if (value != nullptr) {
                write(QStringLiteral("Polling"), QString::fromLatin1(key),
                      QString::fromLatin1(value));
            }
        };
        put("ParallelDevices", c.parallel);
        put("DemoteAfter", c.after);
        put("DemoteForMs", c.forMs);
        readParameters(QStringLiteral("A"));
        EXPECT_EQ(state.parameters.parallelDevices, c.wantParallel) << c.parallel;
        EXPECT_EQ(state.parameters.demoteAfter, c.wantAfter) << c.after;
        EXPECT_EQ(state.parameters.demoteForMs, c.wantForMs) << c.forMs;
    }
}
