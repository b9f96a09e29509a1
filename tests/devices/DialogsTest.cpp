// The three dialogs under QT_QPA_PLATFORM=offscreen: their fields, checks and what they save.
#include "server/core/SettingsKeys.h"
#include "server/dialogs/DeviceUploadDialog.h"
#include "server/dialogs/ImportMemoryDialog.h"
#include "server/dialogs/ManualVariableDialog.h"
#include "tests/devices/DevicesFixture.h"
#include "toolbox/Ini.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

using namespace opckvrn;

namespace {

// Fixture for the dialog tests; each test builds its dialogs after changing settings or state,
// because the dialogs read those when they are constructed or shown.
class DialogsTest : public DevicesFixture {
protected:
    // Types into the field and leaves it, as a person would.
    static void typeAndLeave(QLineEdit* field, const QString& text) {
        // Focus first, then select all, so the typed text replaces the field's current value
        // instead of being added to it.
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
        // Emitting editingFinished directly runs the dialog's on-leave correction without
        // depending on a real focus change.
        emit field->editingFinished();
    }
};

} // namespace

// Settings written before the dialog is built show up in its fields, and opening the dialog turns
// communicationActive off.
TEST_F(DialogsTest, DeviceDialogFieldsAndDefaults) {
    // Only the FTP user is written; the password and timeout fields are expected to show their
    // defaults.
    toolbox::Ini ini;
    ini.setFile(state.settingsFile());
    ini.setSection(kSectionDeviceUpload);
    ini.writeKey(kKeyFtpUser, QStringLiteral("operator"));
    state.communicationActive = true;
    DeviceUploadDialog dialog;
    dialog.show();
    // Showing the upload dialog stops polling; the closing test shows that leaving it asks for a
    // restart.
    EXPECT_FALSE(state.communicationActive);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Lettura Variabili Dispositivo"));
    EXPECT_EQ(dialog.nameEdit()->text(), QStringLiteral("Dispositivo"));
    EXPECT_EQ(dialog.userEdit()->text(), QStringLiteral("operator"));
    EXPECT_EQ(dialog.passwordEdit()->text(), QStringLiteral("kwq")); // the default of the setting
    EXPECT_EQ(dialog.passwordEdit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dialog.timeoutEdit()->text(), QStringLiteral("10000"));
    EXPECT_EQ(dialog.statePanel()->text(), QStringLiteral("Lettura dispositivo....."));
    EXPECT_TRUE(dialog.uploadButton()->isDefault());
    EXPECT_EQ(dialog.closeButton()->text(), QStringLiteral("Chiudi"));

    // Each entry is typed over the previous one and checked after leaving the field. Over 60000 is
    // capped to 60000. Anything unparsable, such as "abc" right after the capped value, goes back
    // to 10000, not to the last value kept. "15000.5" drops the fraction, "12000x" keeps its
    // leading digits, and " 25000 " is trimmed.
    const struct {
        const char* typed;
        const char* kept;
    } timeouts[] = {{"5", "10000"},     {"70000", "60000"},   {"abc", "10000"},
                    {"30000", "30000"}, {"15000.5", "15000"}, {"12000x", "12000"},
                    {"1e4", "10000"},   {"-20000", "10000"},  {" 25000 ", "25000"}};
    for (const auto& t : timeouts) {
        typeAndLeave(dialog.timeoutEdit(), QString::fromLatin1(t.typed));
        EXPECT_EQ(dialog.timeoutEdit()->text(), QString::fromLatin1(t.kept)) << t.typed;
    }
    // The address entered is proposed at the next opening.
    typeAndLeave(dialog.addressEdit(), QStringLiteral("10.1.2.3"));
    // The second dialog is never shown, yet it already has the address, so the address was stored
    // when the first field was left and is read at construction.
    DeviceUploadDialog second;
    EXPECT_EQ(second.addressEdit()->text(), QStringLiteral("10.1.2.3"));
}

// What the field shows is what the upload is given, even when "&Upload" is pressed before the
// field was left.
TEST_F(DialogsTest, DeviceDialogUploadGetsTheTimeoutTheFieldShows) {
    // Listening and then closing gives a local port where nothing listens, so the FTP connection
    // fails at once instead of waiting for the watchdog.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    toolbox::Ini ini;
    ini.setFile(state.settingsFile());
    ini.setSection(kSectionDeviceUpload);
    ini.writeKey(kKeyFtpPort, QString::number(closed.serverPort()));
    closed.close();
    DeviceUploadDialog dialog;
    dialog.show();
    dialog.addressEdit()->setText(QStringLiteral("127.0.0.1"));
    // setText does not emit editingFinished, so the "15000.5" can only become "15000" through the
    // upload button's own handling.
    dialog.timeoutEdit()->setText(QStringLiteral("15000.5"));
    QSignalSpy finished(&dialog.upload, &DeviceUpload::finished);
    dialog.uploadButton()->click();
    EXPECT_EQ(dialog.timeoutEdit()->text(), QStringLiteral("15000"));
    // The watchdog is armed from the corrected 15000, not from the raw text.
    EXPECT_EQ(dialog.upload.ftpWatchdog.interval(), DeviceUpload::watchdogMs(15000));
    // The transfer must end within 20 s; because the port refuses connections, the failure message
    // must not be the device timeout text.
    EXPECT_TRUE(QTest::qWaitFor([&] { return finished.count() > 0; }, 20000));
    EXPECT_NE(dialog.messagePanel()->text(), QStringLiteral("Timeout dispositivo"));
}

// The address becomes part of the catalogue's file name: one that cannot be a device address
// is told when the field is left and refused by "&Upload", before any transfer.
TEST_F(DialogsTest, DeviceDialogRefusesAddressesThatAreNoDevice) {
    // The refused addresses carry path separators, spaces, query or fragment marks, a user part or
    // a backslash, or are empty. The accepted ones include a port, a host name and a bracketed
    // IPv6 address.
    const struct {
        const char* address;
        bool valid;
    } cases[] = {{"10.0.0.1/x", false},    {"../../etc/passwd", false},
                 {"a b", false},           {"", false},
                 {"10.0.0.1?x=1", false},  {"10.0.0.1#x", false},
                 {"user@10.0.0.1", false}, {"10.0.0.1\\x", false},
                 {"127.0.0.1", true},      {"127.0.0.1:18082", true},
                 {"plc-3.local", true},    {"[::1]:8080", true}};
    // lastAddress is shared by all dialogs; seeding it lets the loop check that a refused address
    // is never stored.
    DeviceUploadDialog::lastAddress() = QStringLiteral("10.9.9.9");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        const QString address = QString::fromUtf8(c.address);
        EXPECT_EQ(DeviceUpload::isValidAddress(address), c.valid);
        // Valid addresses are only checked through isValidAddress; the dialog path is exercised
        // for the refused ones.
        if (c.valid) {
            continue;
        }
        scripted.questions.clear();
        DeviceUploadDialog dialog;
        dialog.show();
        // The field opens filled with the last address, so it is cleared before typing.
        dialog.addressEdit()->clear();
        typeAndLeave(dialog.addressEdit(), address);
        // A refused address stays in the field as typed, and the message panel reports it.
        EXPECT_EQ(dialog.addressEdit()->text(), address);
        EXPECT_EQ(dialog.messagePanel()->text(), QStringLiteral("Indirizzo IP non valido"));
        EXPECT_EQ(DeviceUploadDialog::lastAddress(), QStringLiteral("10.9.9.9"));
        QSignalSpy finished(&dialog.upload, &DeviceUpload::finished);
        // Pressing the button with a bad address shows exactly one warning and starts no transfer,
        // so finished is never emitted.
        dialog.uploadButton()->click();
        EXPECT_FALSE(dialog.upload.isRunning());
        EXPECT_EQ(finished.count(), 0);
        ASSERT_EQ(scripted.questions.size(), 1u);
        EXPECT_EQ(scripted.questions[0].text, QStringLiteral("Indirizzo IP non valido"));
        EXPECT_EQ(scripted.questions[0].title, QStringLiteral("Errore imissione"));
        EXPECT_EQ(scripted.questions[0].icon, MessageIcon::Warning);
    }
    // The upload itself refuses it too, and says so.
    DeviceUpload upload;
    QSignalSpy finished(&upload, &DeviceUpload::finished);
    QStringList panels;
    QObject::connect(&upload, &DeviceUpload::statusPanel, [&](int panel, const QString& text) {
        panels << QStringLiteral("%1 %2").arg(panel).arg(text);
    });
    EXPECT_FALSE(upload.fetchCatalogue(10000, QStringLiteral("x/y"), QString(), QString(),
                                       DeviceUpload::temporaryCatalogue(QStringLiteral("x/y"))));
    ASSERT_EQ(finished.count(), 1);
    EXPECT_FALSE(finished.at(0).at(0).toBool());
    EXPECT_TRUE(panels.contains(QStringLiteral("2 Errore: Indirizzo IP non valido")));
}

// Both the window's close box and Escape hide the dialog and request a restart, while the project
// file's modification time stays the same and no question is asked.
TEST_F(DialogsTest, DeviceDialogClosedWithoutUploadSavesNothingButRestarts) {
    const QDateTime saved = QFileInfo(projectPath).lastModified();
    // restartRequested is reset each round so the second way out is checked on its own.
    for (const bool closeBox : {false, true}) {
        state.restartRequested = false;
        DeviceUploadDialog dialog;
        dialog.show();
        if (closeBox) {
            dialog.close();
        } else {
            QTest::keyClick(&dialog, Qt::Key_Escape);
        }
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_TRUE(state.restartRequested);
    }
    EXPECT_EQ(QFileInfo(projectPath).lastModified(), saved);
    EXPECT_TRUE(scripted.questions.empty());
}

TEST_F(DialogsTest, ManualDialogShowsArrayFieldsAndCorrectsThem) {
    addTag(QStringLiteral("Dev.X"), QStringLiteral("10.0.0.9"), QStringLiteral("Dev"));
    ManualVariableDialog dialog;
    dialog.show();
    EXPECT_EQ(dialog.deviceCombo()->count(), 2); // the default, then the project's device
    EXPECT_EQ(dialog.deviceCombo()->itemText(1), QStringLiteral("10.0.0.9"));
    EXPECT_EQ(dialog.rightsCombo()->currentText(), QStringLiteral("R/W"));
    EXPECT_EQ(dialog.groupCombo()->currentText(), QStringLiteral("1"));
    // No type is preselected, so the array fields start hidden.
    EXPECT_EQ(dialog.typeCombo()->currentIndex(), -1);
    EXPECT_FALSE(dialog.elementsEdit()->isVisible());

    dialog.typeCombo()->setCurrentText(QStringLiteral("Array Long"));
    EXPECT_TRUE(dialog.elementsEdit()->isVisible());
    EXPECT_TRUE(dialog.byteCountLabel()->isVisible());
    typeAndLeave(dialog.elementsEdit(), QStringLiteral("3"));
    // Three Long elements give 12 bytes, 4 per element.
    EXPECT_EQ(dialog.byteCountLabel()->text(), QStringLiteral("Numero Byte 12"));
    typeAndLeave(dialog.elementsEdit(), QStringLiteral("5000"));
    // 5000 is cut to the maximum of 1000 elements.
    EXPECT_EQ(dialog.elementsEdit()->text(), QStringLiteral("1000"));
    typeAndLeave(dialog.elementsEdit(), QStringLiteral("2"));
    typeAndLeave(dialog.offsetEdit(), QStringLiteral("9"));
    // With 2 elements an offset of 9 is reset to 0; ManualFields shows 8 would be kept.
    EXPECT_EQ(dialog.offsetEdit()->text(), QStringLiteral("0"));
    dialog.typeCombo()->setCurrentText(QStringLiteral("I4"));
    EXPECT_FALSE(dialog.elementsEdit()->isVisible());
}

// The same definition twice: the first OK saves Dev.Z5A14 and closes, the second is refused and
// leaves the dialog open.
TEST_F(DialogsTest, ManualDialogDefinesSavesAndRefusesTheSameTwice) {
    addTag(QStringLiteral("Dev.X"), QStringLiteral("10.0.0.9"), QStringLiteral("Dev"));
    for (int round = 0; round < 2; ++round) {
        ManualVariableDialog dialog;
        dialog.show();
        dialog.nameEdit()->setText(QStringLiteral("Tank level"));
        dialog.addressEdit()->setText(QStringLiteral("Z5"));
        dialog.typeCombo()->setCurrentText(QStringLiteral("Array Long"));
        // The device is given by its address; the tag name takes the device name Dev that the
        // project links to 10.0.0.9.
        dialog.deviceCombo()->setEditText(QStringLiteral("10.0.0.9"));
        dialog.elementsEdit()->setText(QStringLiteral("3"));
        dialog.offsetEdit()->setText(QStringLiteral("2"));
        dialog.okButton()->click();
        if (round == 0) {
            EXPECT_FALSE(dialog.isVisible());
            // Z5 with 3 Long elements at offset 2 becomes Z5A14: 3 x 4 bytes + 2.
            EXPECT_TRUE(savedNames().contains(QStringLiteral("Dev.Z5A14")));
        } else {
            EXPECT_TRUE(dialog.isVisible());
            EXPECT_EQ(scripted.messageTexts(),
                      QStringList{QStringLiteral("Variabile già presente")});
            // The fields stay as typed: OK again asks about the same name.
            EXPECT_EQ(dialog.addressEdit()->text(), QStringLiteral("Z5"));
            // A second OK on the refused dialog is refused again, and no name with a second length
            // suffix appears.
            dialog.okButton()->click();
            EXPECT_EQ(scripted.messageTexts().size(), 2);
            EXPECT_FALSE(allTags().check(QStringLiteral("Dev.Z5A14A28")));
        }
    }
}

// Two blocks separated by a tab, each with one variable, go through the dialog's browse, count and
// OK steps.
TEST_F(DialogsTest, MemoryDialogLoadsCountsAndImports) {
    const QString path = file(
        QStringLiteral("Memoria/opc.ini"),
        "Dispositivo=D1\r\nIndirizzoIP=10.0.0.1\r\nVariables=1\r\nVariable0=A\r\nDataLength0=4\r\n"
        "DataType0=Long\r\n\tDispositivo=D2\r\nIndirizzoIP=10.0.0.2\r\nVariables=1\r\n"
        "Variable0=B\r\nDataLength0=2\r\nDataType0=Bit\r\n");
    // The open-file question is expected to start in this folder.
    state.memoryFolderPath = appPath(QStringLiteral("Memoria"));
    ImportMemoryDialog dialog;
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Importa variabili da file opc.ini"));
    // The read-only count shows dots until a file has been loaded.
    EXPECT_EQ(dialog.blockCountEdit()->text(), QStringLiteral("...."));
    EXPECT_TRUE(dialog.blockCountEdit()->isReadOnly());

    // OK before a file is loaded does nothing.
    dialog.okButton()->click();
    EXPECT_TRUE(dialog.isVisible());

    // The scripted answer to the open-file question is this path.
    scripted.texts = {path};
    dialog.browseButton()->click();
    ASSERT_FALSE(scripted.questions.empty());
    EXPECT_EQ(scripted.questions[0].kind, QStringLiteral("open"));
    EXPECT_EQ(scripted.questions[0].title, QStringLiteral("Seleziona File Variabili"));
    EXPECT_EQ(scripted.questions[0].folder, appPath(QStringLiteral("Memoria")));
    EXPECT_EQ(dialog.fileEdit()->text(), path);
    // The count shows the number of blocks found in the file.
    EXPECT_EQ(dialog.blockCountEdit()->text(), QStringLiteral("2"));

    dialog.okButton()->click();
    EXPECT_FALSE(dialog.isVisible());
    // OK imports the blocks in file order and saves them to the project.
    EXPECT_EQ(savedNames(), (QStringList{"D1.A", "D2.B"}));
}

TEST_F(DialogsTest, EnglishCaptions) {
    // An offset of 10000 switches captions to English; it is set before the dialogs are built
    // because they read it then.
    state.languageOffset = 10000;
    DeviceUploadDialog device;
    device.show();
    EXPECT_EQ(device.windowTitle(), QStringLiteral("Read device variables"));
    EXPECT_EQ(device.closeButton()->text(), QStringLiteral("Close"));
    ManualVariableDialog manual;
    manual.show();
    EXPECT_EQ(manual.windowTitle(), QStringLiteral("Manual Variable Definition"));
    ImportMemoryDialog memory;
    memory.show();
    EXPECT_EQ(memory.cancelButton()->text(), QStringLiteral("Cancel"));
}

// Pictures of the dialogs in both languages for a person to look at; only when asked for with
// OPCKVRN_SCREENSHOT_DIR.
TEST_F(DialogsTest, Screenshots) {
    // This test is skipped unless the variable names an output folder.
    const QString folder = qEnvironmentVariable("OPCKVRN_SCREENSHOT_DIR");
    if (folder.isEmpty()) {
        GTEST_SKIP() << "set OPCKVRN_SCREENSHOT_DIR to write pictures of the dialogs";
    }
    addTag(QStringLiteral("Dev.X"), QStringLiteral("10.0.0.9"), QStringLiteral("Dev"));
    for (const int offset : {0, 10000}) {
        state.languageOffset = offset;
        const QString language = offset == 0 ? QStringLiteral("it") : QStringLiteral("en");
        const auto save = [&](QWidget& dialog, const QString& name) {
            dialog.show();
            dialog.adjustSize();
            // Pending events are processed so the layout and resize are applied before the grab.
            QCoreApplication::processEvents();
            // Each picture is named by dialog and language, e.g. Dialog3_en.png.
            EXPECT_TRUE(dialog.grab().save(folder + '/' + name + '_' + language + ".png"));
        };
        DeviceUploadDialog device;
        save(device, QStringLiteral("AggiungiDispositivo"));
        ImportMemoryDialog memory;
        memory.fileEdit()->setText(appPath(QStringLiteral("Memoria/opc.ini")));
        memory.blockCountEdit()->setText(QStringLiteral("2"));
        save(memory, QStringLiteral("Dialog5"));
        ManualVariableDialog manual;
        manual.nameEdit()->setText(QStringLiteral("Livello"));
        manual.addressEdit()->setText(QStringLiteral("Z5"));
        manual.typeCombo()->setCurrentText(QStringLiteral("Array Long"));
        manual.deviceCombo()->setEditText(QStringLiteral("10.0.0.9"));
        manual.elementsEdit()->setText(QStringLiteral("3"));
        save(manual, QStringLiteral("Dialog3"));
    }
}
