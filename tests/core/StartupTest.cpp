/*
 * Runs server startup against the fixture and checks what it derives from the settings file and
 * the project it names: the language code and text offset, the logging, server time and folders it
 * sets up, and the retry counts and timers. Each case removes or rewrites the settings file before
 * calling runStartup again, so no case sees another's settings. Status texts are collected by the
 * fixture's view and cleared before each run.
 */
#include "server/app/Startup.h"

#include "server/core/DataTypes.h"
#include "tests/support/ServerFixture.h"
#include "tests/support/TestFiles.h"

#include <QDir>

using namespace opckvrn;

// Startup runs several times on the same fixture state; logging starts off so the check after the
// loop shows that startup itself turns it on.
class StartupTest : public ServerFixture {
protected:
    StartupTest() { state.logEnabled = false; } // Main enables it
};

TEST_F(StartupTest, TheLanguageCodeChoosesTheTextOffset) {
    // Each case gives the settings line, the code and offset startup must derive, and a status
    // text only that language produces; code 1040 shows that a nonzero code other than 1105 still
    // leaves offset 0.
    const struct {
        const char* settings; // section "Gestione Progetti", or nothing
        std::int16_t code;
        std::int32_t offset;
        const char* status; // text 610 in the chosen language
    } cases[] = {
        {nullptr, 0, 0, "Inizializzazione Corretta"},
        {"lingua=0", 0, 0, "Inizializzazione Corretta"},
        {"lingua=1105", 1105, 10000, "Correct Initalisation"},
        {"lingua=1040", 1040, 0, "Inizializzazione Corretta"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings ? c.settings : "no settings file");
        // Removed first so the no-settings case really runs without a file left by the case
        // before.
        QFile::remove(state.settingsFile());
        if (c.settings) {
            writeFile(state.settingsFile(),
                      QByteArray("[Gestione Progetti]\r\n") + c.settings + "\r\n");
        }
        // Cleared so contains() below sees only this run's status texts, not the previous
        // language's.
        view.statusTexts.clear();
        runStartup();
        EXPECT_EQ(state.languageCode, c.code);
        EXPECT_EQ(state.languageOffset, c.offset);
        EXPECT_TRUE(view.statusTexts.contains(QString::fromUtf8(c.status)))
            << view.statusTexts.join(QLatin1Char('|')).toStdString();
    }
    // Checked once after the loop because these hold after every run, whatever the language.
    EXPECT_TRUE(state.logEnabled);
    EXPECT_EQ(state.serverTime, 250);
    EXPECT_TRUE(logText().contains(QStringLiteral("Evento=Avvio del Server")));
    EXPECT_TRUE(QDir(state.projectsFolder()).exists());
    EXPECT_TRUE(QDir(state.memoryFolder()).exists());
}

TEST_F(StartupTest, RetryCountsAreFiveUntilAProjectHasLoaded) {
    QDir().mkpath(state.projectsFolder());
    const QString project = appPath(QStringLiteral("Progetti/p.cnf"));
    // RetrySingolo=7 is the only [timerOPC] key, so every other parameter shows its default once
    // the project loads.
    writeFile(state.settingsFile(), "[Gestione Progetti]\r\nprogatt=" + project.toUtf8() +
                                        "\r\n[timerOPC]\r\nRetrySingolo=7\r\n");
    // A project that stops loading at its first entry: the settings are never read.
    writeFile(project, "[Sezione1 NumeroTag]\r\nNumeroTag=1\r\n");
    runStartup();
    // Before a project has loaded, both retry counts stay at 5 despite RetrySingolo=7, and the
    // group timer at 0.
    EXPECT_EQ(state.parameters.singleRetries, 5);
    EXPECT_EQ(state.parameters.readRetries, 5);
    EXPECT_EQ(state.parameters.group1TimerMs, 0);
    EXPECT_EQ(toolkit.updateRate(), 1000u); // "timersistema" unread: its default

    // A project that loads replaces them with the settings (default 3).
    writeFile(project, "[Sezione1 NumeroTag]\r\nNumeroTag=0\r\n");
    runStartup();
    EXPECT_EQ(state.parameters.singleRetries, 7);
    EXPECT_EQ(state.parameters.readRetries, 3);
    // The settings file holds no timer key, so the 1000 here also comes from a default.
    EXPECT_EQ(state.parameters.group1TimerMs, 1000);
}
