#include "server/comm/DeviceEngine.h"
#include "server/core/SettingsKeys.h"
#include "server/ui/Dialog2.h"
#include "server/ui/Form6.h"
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
        ParametriServerT& p = state.ParametriServer;
        p.timergruppo1 = 1000;
        p.timergruppo2 = 2000;
        p.timergruppo3 = 3000;
        p.timerscrittura = 500;
        p.timeoutlettura = 4000;
        p.timeoutscrittura = 5000;
        p.DimPacchetto = 40;
        state.TempoServer = 250;
    }

    QString setting(const QString& section, const QString& key) const {
        toolbox::Ini ini;
        ini.setFile(state.settingsFile());
        ini.setSezione(section);
        return ini.LeggiChiave(key, QStringLiteral("<missing>"));
    }

    static void leave(QLineEdit* edit) {
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QCoreApplication::sendEvent(edit, &out);
    }

    DeviceEngine comunica;
};

TEST_F(ParametersTest, ParametersWindowShowsValuesAndCaptionsInBothLanguages) {
    struct Case {
        int offset;
        const char* readTimeout;
        const char* writeTimeout;
        const char* frame;
    };
    const Case cases[] = {{0, "Timer Lettura", "Timeout Scrittura", "Parametri Server"},
                          {10000, "Read Timeout", "Write Timeout", "Server Parameters"}};
    for (const Case& c : cases) {
        state.OffsetLingua = c.offset;
        Form6 form(comunica);
        form.Form_Activate();
        EXPECT_EQ(form.Label13->text(), QString::fromUtf8(c.readTimeout));
        EXPECT_EQ(form.Label10->text(), QString::fromUtf8(c.writeTimeout));
        EXPECT_EQ(form.Frame3->title(), QString::fromUtf8(c.frame));
    }
    state.OffsetLingua = 0;
    state.ProgettoAttivo = QStringLiteral("/srv/Progetti/Impianto.cnf");
    Form6 form(comunica);
    form.show();
    EXPECT_EQ(view.statusTexts.last(), QStringLiteral("Progetto    /srv/Progetti/Impianto.cnf"));
    const QStringList shown = {form.Label3->text(), form.Label7->text(),  form.Label8->text(),
                               form.Label9->text(), form.Label22->text(), form.Label14->text(),
                               form.Label11->text()};
    EXPECT_EQ(shown, QStringList({"250", "1000", "2000", "3000", "500", "4000", "5000"}));
    EXPECT_EQ(form.Text1->text(), QStringLiteral("Richiesto Runtime RTU per questa funzionalità"));
    EXPECT_FALSE(form.Check2->isEnabled());
}

TEST_F(ParametersTest, StartMinimisedIsWrittenAtOnce) {
    Form6 form(comunica);
    EXPECT_FALSE(form.Check1->isChecked());
    EXPECT_EQ(setting(kSectionProjects, kKeyMinimised), QStringLiteral("<missing>"));
    QSignalSpy told(&form, &Form6::minimisedChanged);
    form.Check1->click();
    EXPECT_EQ(setting(kSectionProjects, kKeyMinimised), QStringLiteral("1"));
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told.at(0).at(0).toInt(), 1);
    form.Check1->click();
    EXPECT_EQ(setting(kSectionProjects, kKeyMinimised), QStringLiteral("0"));

    // A new window shows what the file holds.
    form.Check1->click();
    Form6 again(comunica);
    EXPECT_TRUE(again.Check1->isChecked());
}

TEST_F(ParametersTest, RuntimeBoxFollowsTheEngine) {
    Form6 form(comunica);
    comunica.setRuntimeCheck(true);
    EXPECT_TRUE(form.Check2->isChecked());
    comunica.setRuntimeCheck(false);
    EXPECT_FALSE(form.Check2->isChecked());
    EXPECT_EQ(setting(kSectionProjects, kKeyPppEnable), QStringLiteral("0"));
}

TEST_F(ParametersTest, LeavingATimeFieldCorrectsItsRange) {
    struct Case {
        int field; // index in Text2..Text7
        const char* typed;
        const char* corrected;
    };
    const Case cases[] = {
        {0, "200", "500"},   {0, "70000", "60000"}, {1, "abc", "500"}, {2, "", "500"},
        {2, "500", "500"},   {3, "10", "50"},       {4, "49.9", "50"}, {5, "60001", "60000"},
        {5, "1500", "1500"}, {3, "60000", "60000"}, {4, "12x", "50"},
    };
    Dialog2 dialog(comunica);
    QLineEdit* fields[] = {dialog.Text2, dialog.Text3, dialog.Text4,
                           dialog.Text5, dialog.Text6, dialog.Text7};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("field ") + std::to_string(c.field) + " typed " + c.typed);
        fields[c.field]->setText(QString::fromLatin1(c.typed));
        leave(fields[c.field]);
        EXPECT_EQ(fields[c.field]->text(), QString::fromLatin1(c.corrected));
    }
}

TEST_F(ParametersTest, PacketSizeIsCorrectedOnEveryChange) {
    const char* const cases[][2] = {{"0", "1"},  {"100", "70"}, {"35", "35"}, {"", "1"},
                                    {"-5", "1"}, {"70", "70"},  {"71", "70"}};
    Dialog2 dialog(comunica);
    for (const auto& c : cases) {
        dialog.Text1->setText(QString::fromLatin1(c[0]));
        EXPECT_EQ(dialog.Text1->text(), QString::fromLatin1(c[1])) << c[0];
    }
}

TEST_F(ParametersTest, OkStoresAppliesToRunningTimersAndRefreshesTheWindow) {
    DeviceEngineTestAccess::groupTimer(comunica, 1).start(1000);
    DeviceEngineTestAccess::groupTimer(comunica, 2).start(2000);
    DeviceEngineTestAccess::groupTimer(comunica, 3).start(3000);
    DeviceEngineTestAccess::writePassTimer(comunica).start(500);
    state.ComunicazioneAttiva = true;

    // As the main window holds them: the parameters window beside the tree, the dialog owned.
    QWidget owner;
    auto* window = new Form6(comunica, &owner);
    Dialog2 dialog(comunica, &owner);
    bool pausedWhileApplying = false;
    QObject::connect(&dialog, &Dialog2::parametersApplied,
                     [&] { pausedWhileApplying = !state.ComunicazioneAttiva; });

    dialog.Text2->setText(QStringLiteral("1500"));
    dialog.Text3->setText(QStringLiteral("2500"));
    dialog.Text4->setText(QStringLiteral("200")); // corrected at OK, as leaving the field does
    dialog.Text5->setText(QStringLiteral("2000"));
    dialog.Text6->setText(QStringLiteral("3500"));
    dialog.Text7->setText(QStringLiteral("4500"));
    dialog.Text1->setText(QStringLiteral("25"));
    dialog.OKButton->click();

    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(state.ComunicazioneAttiva);
    EXPECT_TRUE(pausedWhileApplying);

    const QStringList keys = {kKeyTimerGruppo1,   kKeyTimerGruppo2,   kKeyTimerGruppo3,
                              kKeyTimerScrittura, kKeyTimeoutLettura, kKeyTimeoutScrittura,
                              kKeyDimPacchetto};
    const QStringList expected = {"1500", "2500", "500", "2000", "3500", "4500", "25"};
    QFile file(state.settingsFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromLatin1(file.readAll());
    qsizetype previous = text.indexOf(QStringLiteral("[timerOPC]"));
    ASSERT_GE(previous, 0);
    for (qsizetype i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(setting(kSectionTimers, keys[i]), expected[i]) << keys[i].toStdString();
        const qsizetype at = text.indexOf(keys[i] + '=');
        EXPECT_GT(at, previous) << keys[i].toStdString() << " out of order";
        previous = at;
    }

    const ParametriServerT& p = state.ParametriServer;
    EXPECT_EQ(p.timergruppo1, 1500);
    EXPECT_EQ(p.timergruppo3, 500);
    EXPECT_EQ(p.timeoutscrittura, 4500);
    EXPECT_EQ(p.DimPacchetto, 25);

    EXPECT_EQ(comunica.groupTimer(1).interval(), 1500);
    EXPECT_EQ(comunica.groupTimer(2).interval(), 2500);
    EXPECT_EQ(comunica.groupTimer(3).interval(), 500);
    EXPECT_EQ(comunica.writePassTimer().interval(), 2000);
    for (const QTimer* timer : {&comunica.groupTimer(1), &comunica.groupTimer(2),
                                &comunica.groupTimer(3), &comunica.writePassTimer()}) {
        EXPECT_TRUE(timer->isActive());
    }
    EXPECT_EQ(window->Label22->text(), QStringLiteral("2000"));
    EXPECT_EQ(window->Label9->text(), QStringLiteral("500"));
}

TEST_F(ParametersTest, CancelAndUnreadableNumbersStoreNothing) {
    state.ComunicazioneAttiva = true;
    {
        Dialog2 dialog(comunica);
        dialog.Text2->setText(QStringLiteral("1500"));
        dialog.CancelButton->click();
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
    }
    {
        // The correction reads the leading number and leaves "2000x" as typed.
        Dialog2 dialog(comunica);
        dialog.Text3->setText(QStringLiteral("1500"));
        dialog.Text5->setText(QStringLiteral("2000x"));
        leave(dialog.Text5);
        EXPECT_EQ(dialog.Text5->text(), QStringLiteral("2000x"));
        EXPECT_FALSE(dialog.Store());
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        ASSERT_EQ(scripted.questions.size(), 1u);
        EXPECT_TRUE(scripted.questions[0].text.contains(QStringLiteral("Timer Scrittura: 2000x")));
        EXPECT_EQ(scripted.questions[0].title, QStringLiteral("Errore di configurazione"));
    }
    EXPECT_FALSE(QFile::exists(state.settingsFile()));
    EXPECT_EQ(state.ParametriServer.timergruppo1, 1000);
    EXPECT_EQ(state.ParametriServer.timergruppo2, 2000);
    EXPECT_TRUE(state.ComunicazioneAttiva);
    EXPECT_EQ(comunica.groupTimer(1).interval(), 1000);
}

TEST_F(ParametersTest, DialogCaptionsInEnglish) {
    state.OffsetLingua = 10000;
    Dialog2 dialog(comunica);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Time Groups Edit"));
    EXPECT_EQ(dialog.Label14->text(), QStringLiteral("Read Timeout"));
    EXPECT_EQ(dialog.Label2->text(), QStringLiteral("Write Timeout"));
    EXPECT_EQ(dialog.CancelButton->text(), QStringLiteral("Cancel"));
}

TEST_F(ParametersTest, TabGoesBackToTheTree) {
    Form6 form(comunica);
    QSignalSpy tree(&form, &Form6::treeFocusRequested);
    QTest::keyClick(form.Check1, Qt::Key_Tab);
    EXPECT_EQ(tree.size(), 1);
}
