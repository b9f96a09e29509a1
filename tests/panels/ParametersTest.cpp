/*
 * Tests ParametersPanel, which shows the timing and device parameters held in state.parameters,
 * and GroupTimesDialog, which edits them and applies them through TimingParameters to the
 * DeviceEngine timers. The fixture gives every parameter a distinct value, so each shown field can
 * be matched to its source. Settings are checked by reading state.settingsFile back through
 * toolbox::Ini, and leave() stands in for the operator tabbing out of a field. Both windows take
 * the same engine and timings, so what the dialog applies reaches the panel and the engine timers.
 */
#include "server/app/TimingParameters.h"
#include "server/comm/DeviceEngine.h"
#include "server/core/SettingsKeys.h"
#include "server/ui/GroupTimesDialog.h"
#include "server/ui/ParametersPanel.h"
#include "tests/support/DeviceEngineTestAccess.h"
#include "tests/support/ServerFixture.h"
#include "toolbox/Ini.h"

#include <QCheckBox>
#include <QFile>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace opckvrn;

class ParametersTest : public ServerFixture {
protected:
    ParametersTest() {
        ServerParameters& p = state.parameters;
        // Distinct values, such as 1000, 2000 and 3000 for the three groups, make a swapped field
        // show up in the comparison of shown texts.
        p.group1TimerMs = 1000;
        p.group2TimerMs = 2000;
        p.group3TimerMs = 3000;
        p.writePassTimerMs = 500;
        p.readTimeoutMs = 4000;
        p.writeTimeoutMs = 5000;
        p.packetSize = 40;
        p.parallelDevices = 8;
        p.demoteAfter = 3;
        p.demoteForMs = 20000;
        state.serverTime = 250;
    }

    // Returns <missing> when the file or the key is absent, so a test can tell a key never written
    // from one written empty.
    QString setting(const QString& section, const QString& key) const {
        toolbox::Ini ini;
        ini.setFile(state.settingsFile());
        ini.setSection(section);
        return ini.readKey(key, QStringLiteral("<missing>"));
    }

    // Sends the FocusOut event straight to the field, so its range correction runs without a shown
    // window or real keyboard focus.
    static void leave(QLineEdit* edit) {
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QCoreApplication::sendEvent(edit, &out);
    }

    DeviceEngine engine;
    // Members are built in declaration order, so engine exists before timings takes it.
    TimingParameters timings{engine};
};

TEST_F(ParametersTest, ParametersWindowShowsValuesAndCaptionsInBothLanguages) {
    struct Case {
        int offset;
        const char* readTimeout;
        const char* writeTimeout;
        const char* frame;
        const char* parallel;
        const char* demoteAfter;
        const char* demoteFor;
    };
    const Case cases[] = {
        {0, "Timer Lettura", "Timeout Scrittura", "Parametri Server", "Dispositivi letti insieme",
         "Letture fallite prima della sospensione", "Durata sospensione (ms)"},
        {10000, "Read Timeout", "Write Timeout", "Server Parameters", "Devices read at once",
         "Failed reads before demotion", "Demotion time (ms)"}};
    // Each language offset gets a fresh panel, and refresh reads the captions for the offset then
    // in force: 0 gives Italian, 10000 English.
    for (const Case& c : cases) {
        state.languageOffset = c.offset;
        ParametersPanel form(engine, timings);
        form.refresh();
        EXPECT_EQ(form.readTimeoutCaption()->text(), QString::fromUtf8(c.readTimeout));
        EXPECT_EQ(form.writeTimeoutCaption()->text(), QString::fromUtf8(c.writeTimeout));
        EXPECT_EQ(form.timesBox()->title(), QString::fromUtf8(c.frame));
        EXPECT_EQ(form.parallelDevicesCaption()->text(), QString::fromUtf8(c.parallel));
        EXPECT_EQ(form.demoteAfterCaption()->text(), QString::fromUtf8(c.demoteAfter));
        EXPECT_EQ(form.demoteForCaption()->text(), QString::fromUtf8(c.demoteFor));
    }
    state.languageOffset = 0;
    state.activeProject = QStringLiteral("/srv/Progetti/Impianto.cnf");
    // Showing the panel puts the active project path into the status bar after a fixed Italian
    // caption.
    ParametersPanel form(engine, timings);
    form.show();
    EXPECT_EQ(view.statusTexts.last(), QStringLiteral("Progetto    /srv/Progetti/Impianto.cnf"));
    const QStringList shown = {
        form.serverUpdateValue()->text(), form.group1Value()->text(),
        form.group2Value()->text(),       form.group3Value()->text(),
        form.writeTimerValue()->text(),   form.readTimeoutValue()->text(),
        form.writeTimeoutValue()->text(), form.parallelDevicesValue()->text(),
        form.demoteAfterValue()->text(),  form.demoteForValue()->text()};
    // In order: server update time, the three group timers, write timer, read and write time-outs,
    // parallel devices and the two demotion values.
    EXPECT_EQ(shown, QStringList({"250", "1000", "2000", "3000", "500", "4000", "5000", "8", "3",
                                  "20000"}));
    EXPECT_EQ(form.runtimeNote()->text(),
              QStringLiteral("Richiesto Runtime RTU per questa funzionalità"));
    // The runtime box cannot be edited in this panel, and the note says the feature needs the RTU
    // runtime.
    EXPECT_FALSE(form.runtimeCheck()->isEnabled());
}

TEST_F(ParametersTest, StartMinimisedIsWrittenAtOnce) {
    ParametersPanel form(engine, timings);
    EXPECT_FALSE(form.minimisedCheck()->isChecked());
    // The fixture starts with no such key in the settings.
    EXPECT_EQ(setting(kSectionProjects, kKeyMinimised), QStringLiteral("<missing>"));
    QSignalSpy told(&form, &ParametersPanel::minimisedChanged);
    // Each click writes the key at once, 1 for checked and 0 for unchecked, and emits
    // minimisedChanged with the same number.
    form.minimisedCheck()->click();
    EXPECT_EQ(setting(kSectionProjects, kKeyMinimised), QStringLiteral("1"));
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told.at(0).at(0).toInt(), 1);
    form.minimisedCheck()->click();
    EXPECT_EQ(setting(kSectionProjects, kKeyMinimised), QStringLiteral("0"));

    // A new window shows what the file holds.
    form.minimisedCheck()->click();
    // The third click left 1 in the file, which a panel built afterwards reads into its box.
    ParametersPanel again(engine, timings);
    EXPECT_TRUE(again.minimisedCheck()->isChecked());
}

// A refresh only shows: the box set from the settings and the runtime box set from the engine
// write nothing to the settings file; only the operator's click does.
TEST_F(ParametersTest, ARefreshShowsAndWritesNothing) {
    engine.setRuntimeCheck(true);
    // With the file removed, any write by setMinimised or refresh would create it again.
    QFile::remove(state.settingsFile());
    ParametersPanel form(engine, timings);
    QSignalSpy told(&form, &ParametersPanel::minimisedChanged);
    // Sets the box from code, which must not count as the operator's click.
    form.setMinimised(1);
    form.refresh();
    EXPECT_TRUE(form.minimisedCheck()->isChecked());
    EXPECT_TRUE(form.runtimeCheck()->isChecked());
    EXPECT_TRUE(told.isEmpty());
    EXPECT_FALSE(QFile::exists(state.settingsFile()));
}

TEST_F(ParametersTest, RuntimeBoxFollowsTheEngine) {
    ParametersPanel form(engine, timings);
    // The box follows the engine at once, without a refresh.
    engine.setRuntimeCheck(true);
    EXPECT_TRUE(form.runtimeCheck()->isChecked());
    engine.setRuntimeCheck(false);
    EXPECT_FALSE(form.runtimeCheck()->isChecked());
    EXPECT_EQ(setting(kSectionProjects, kKeyPppEnable), QStringLiteral("0"));
}

TEST_F(ParametersTest, LeavingATimeFieldCorrectsItsRange) {
    struct Case {
        int field; // index in the six time fields, group 1 to write time-out
        const char* typed;
        const char* corrected;
    };
    // The cases hold the three group fields to at least 500 and the other three to at least 50,
    // and cap fields 0, 3 and 5 at 60000. The leading number is read, so text with no number, such
    // as abc or an empty field, becomes the minimum, and 12x reads as 12 and becomes 50; a value
    // in range is left as typed.
    const Case cases[] = {
        {0, "200", "500"},   {0, "70000", "60000"}, {1, "abc", "500"}, {2, "", "500"},
        {2, "500", "500"},   {3, "10", "50"},       {4, "49.9", "50"}, {5, "60001", "60000"},
        {5, "1500", "1500"}, {3, "60000", "60000"}, {4, "12x", "50"},
    };
    // One dialog serves all cases; each case sets its text first, so an earlier correction does
    // not leak into the next.
    GroupTimesDialog dialog(timings);
    QLineEdit* fields[] = {dialog.group1Edit(),      dialog.group2Edit(),
                           dialog.group3Edit(),      dialog.writeTimerEdit(),
                           dialog.readTimeoutEdit(), dialog.writeTimeoutEdit()};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("field ") + std::to_string(c.field) + " typed " + c.typed);
        fields[c.field]->setText(QString::fromLatin1(c.typed));
        leave(fields[c.field]);
        EXPECT_EQ(fields[c.field]->text(), QString::fromLatin1(c.corrected));
    }
}

TEST_F(ParametersTest, PacketSizeIsCorrectedOnEveryChange) {
    // Packet size is held to 1..70 on each text change, with no need to leave the field: 100 and
    // 71 become 70, and 0, empty and -5 become 1.
    const char* const cases[][2] = {{"0", "1"},  {"100", "70"}, {"35", "35"}, {"", "1"},
                                    {"-5", "1"}, {"70", "70"},  {"71", "70"}};
    GroupTimesDialog dialog(timings);
    for (const auto& c : cases) {
        dialog.packetSizeEdit()->setText(QString::fromLatin1(c[0]));
        EXPECT_EQ(dialog.packetSizeEdit()->text(), QString::fromLatin1(c[1])) << c[0];
    }
}

TEST_F(ParametersTest, OkStoresAppliesToRunningTimersAndRefreshesTheWindow) {
    // Starting the engine's timers through the test access lets the test see that applying
    // restarts them with the new intervals and leaves them running.
    DeviceEngineTestAccess::groupTimer(engine, 1).start(1000);
    DeviceEngineTestAccess::groupTimer(engine, 2).start(2000);
    DeviceEngineTestAccess::groupTimer(engine, 3).start(3000);
    DeviceEngineTestAccess::writePassTimer(engine).start(500);
    state.communicationActive = true;

    // As the main window holds them: the parameters window beside the tree, the dialog owned.
    QWidget owner;
    // The window has owner as its parent, so Qt deletes it with owner at the end of the test.
    auto* window = new ParametersPanel(engine, timings, &owner);
    GroupTimesDialog dialog(timings, &owner);
    bool pausedWhileApplying = false;
    // Records whether communication was paused at the moment applied is emitted; after OK it must
    // be active again.
    QObject::connect(&timings, &TimingParameters::applied,
                     [&] { pausedWhileApplying = !state.communicationActive; });

    dialog.group1Edit()->setText(QStringLiteral("1500"));
    dialog.group2Edit()->setText(QStringLiteral("2500"));
    // Corrected at OK, as leaving the field does.
    dialog.group3Edit()->setText(QStringLiteral("200"));
    dialog.writeTimerEdit()->setText(QStringLiteral("2000"));
    dialog.readTimeoutEdit()->setText(QStringLiteral("3500"));
    dialog.writeTimeoutEdit()->setText(QStringLiteral("4500"));
    dialog.packetSizeEdit()->setText(QStringLiteral("25"));
    // OK corrects group 3's 200 up to 500, then stores the values, applies them and accepts the
    // dialog.
    dialog.okButton()->click();

    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(state.communicationActive);
    EXPECT_TRUE(pausedWhileApplying);

    const QStringList keys = {kKeyGroup1Timer,    kKeyGroup2Timer, kKeyGroup3Timer,
                              kKeyWritePassTimer, kKeyReadTimeout, kKeyWriteTimeout,
                              kKeyPacketSize};
    const QStringList expected = {"1500", "2500", "500", "2000", "3500", "4500", "25"};
    QFile file(state.settingsFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromLatin1(file.readAll());
    // Each key must come after the section header and after the key before it, so the keys are
    // written in this order under [timerOPC].
    qsizetype previous = text.indexOf(QStringLiteral("[timerOPC]"));
    ASSERT_GE(previous, 0);
    for (qsizetype i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(setting(kSectionTimers, keys[i]), expected[i]) << keys[i].toStdString();
        const qsizetype at = text.indexOf(keys[i] + '=');
        EXPECT_GT(at, previous) << keys[i].toStdString() << " out of order";
        previous = at;
    }

    // The same values reach state.parameters, the engine timer intervals and the panel, whose
    // write-timer and group 3 fields show them.
    const ServerParameters& p = state.parameters;
    EXPECT_EQ(p.group1TimerMs, 1500);
    EXPECT_EQ(p.group3TimerMs, 500);
    EXPECT_EQ(p.writeTimeoutMs, 4500);
    EXPECT_EQ(p.packetSize, 25);

    EXPECT_EQ(engine.groupTimer(1).interval(), 1500);
    EXPECT_EQ(engine.groupTimer(2).interval(), 2500);
    EXPECT_EQ(engine.groupTimer(3).interval(), 500);
    EXPECT_EQ(engine.writePassTimer().interval(), 2000);
    for (const QTimer* timer : {&engine.groupTimer(1), &engine.groupTimer(2), &engine.groupTimer(3),
                                &engine.writePassTimer()}) {
        EXPECT_TRUE(timer->isActive());
    }
    EXPECT_EQ(window->writeTimerValue()->text(), QStringLiteral("2000"));
    EXPECT_EQ(window->group3Value()->text(), QStringLiteral("500"));
}

TEST_F(ParametersTest, CancelAndUnreadableNumbersStoreNothing) {
    state.communicationActive = true;
    {
        // Cancel rejects the dialog and stores nothing, though group 1 was changed.
        GroupTimesDialog dialog(timings);
        dialog.group1Edit()->setText(QStringLiteral("1500"));
        dialog.cancelButton()->click();
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
    }
    {
        // The correction reads the leading number and leaves "2000x" as typed.
        GroupTimesDialog dialog(timings);
        dialog.group2Edit()->setText(QStringLiteral("1500"));
        dialog.writeTimerEdit()->setText(QStringLiteral("2000x"));
        leave(dialog.writeTimerEdit());
        EXPECT_EQ(dialog.writeTimerEdit()->text(), QStringLiteral("2000x"));
        // store refuses 2000x as a number. It returns false, shows one scripted message naming the
        // field's Italian caption and the typed text, and keeps nothing, not even the valid 1500
        // in group 2.
        EXPECT_FALSE(dialog.store());
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        ASSERT_EQ(scripted.questions.size(), 1u);
        EXPECT_TRUE(scripted.questions[0].text.contains(QStringLiteral("Timer Scrittura: 2000x")));
        EXPECT_EQ(scripted.questions[0].title, QStringLiteral("Errore di configurazione"));
    }
    // No settings file was created, and the parameters, the engine timer and the communication
    // flag are as the fixture left them.
    EXPECT_FALSE(QFile::exists(state.settingsFile()));
    EXPECT_EQ(state.parameters.group1TimerMs, 1000);
    EXPECT_EQ(state.parameters.group2TimerMs, 2000);
    EXPECT_TRUE(state.communicationActive);
    EXPECT_EQ(engine.groupTimer(1).interval(), 1000);
}

TEST_F(ParametersTest, DialogCaptionsInEnglish) {
    // The offset is set before the dialog is built, so no refresh is needed for English captions.
    state.languageOffset = 10000;
    GroupTimesDialog dialog(timings);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Time Groups Edit"));
    EXPECT_EQ(dialog.readTimeoutCaption()->text(), QStringLiteral("Read Timeout"));
    EXPECT_EQ(dialog.writeTimeoutCaption()->text(), QStringLiteral("Write Timeout"));
    EXPECT_EQ(dialog.cancelButton()->text(), QStringLiteral("Cancel"));
}

TEST_F(ParametersTest, TabGoesBackToTheTree) {
    ParametersPanel form(engine, timings);
    QSignalSpy tree(&form, &ParametersPanel::treeFocusRequested);
    // Tab from the minimised box emits treeFocusRequested.
    QTest::keyClick(form.minimisedCheck(), Qt::Key_Tab);
    EXPECT_EQ(tree.size(), 1);
}
