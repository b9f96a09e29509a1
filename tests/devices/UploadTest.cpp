// The device upload against real peers on loopback: an FTP server (pyftpdlib) serving the
// simulator's catalogue, and the simulator itself for the polls that follow.
#include "server/app/ServerRegistration.h"
#include "server/comm/DeviceEngine.h"
#include "server/comm/DeviceUpload.h"
#include "server/core/SettingsKeys.h"
#include "server/dialogs/DeviceUploadDialog.h"
#include "tests/devices/DevicesFixture.h"
#include "toolbox/Ini.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>

#include <functional>
#include <memory>

using namespace opckvrn;

namespace {

constexpr int kWaitMs = 20000; // guards against a hang only; no test measures time

// Pumps the Qt event loop until done returns true or maxMs passes, and returns false on time-out.
// done is checked before any waiting, so a condition that already holds returns at once without
// processing events.
bool waitUntil(const std::function<bool()>& done, int maxMs = kWaitMs) {
    const QDeadlineTimer deadline(maxMs);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        // Each round handles events for at most 50 ms and sleeps while none are queued, so done is
        // checked again at least that often even when nothing arrives.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

const QString kPython = QStringLiteral("/usr/bin/python3");

// Runs the interpreter once per test process and caches the answer in the function-local static.
// The answer is false when python3 does not start or finish at that path, crashes, or exits
// nonzero because the import failed.
bool pyftpdlibPresent() {
    static const bool present = [] {
        QProcess probe;
        probe.start(kPython, {QStringLiteral("-c"), QStringLiteral("import pyftpdlib")});
        return probe.waitForFinished(kWaitMs) && probe.exitStatus() == QProcess::NormalExit &&
               probe.exitCode() == 0;
    }();
    return present;
}

// A program that prints "... listening on ADDRESS:PORT" when ready.
class Peer {
public:
    Peer(const QString& program, const QStringList& args, const QByteArray& prefix) {
        process_.setProgram(program);
        process_.setArguments(args);
        // Standard error passes straight through to the test's own output, so diagnostics never
        // mix into the ready line read from standard output.
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start();
        if (!process_.waitForStarted(kWaitMs)) {
            ADD_FAILURE() << program.toStdString() << " did not start";
            return;
        }
        QByteArray line;
        // If output stops before a newline, waitForReadyRead times out and whatever was read is
        // searched anyway.
        while (!line.contains('\n') && process_.waitForReadyRead(kWaitMs)) {
            line += process_.readAllStandardOutput();
        }
        const qsizetype at = line.indexOf(prefix);
        if (at < 0) {
            ADD_FAILURE() << program.toStdString() << " said: " << line.constData();
            return;
        }
        // trimmed() drops the line's newline and any surrounding spaces.
        address_ = QString::fromLatin1(line.mid(at + prefix.size()).trimmed());
    }
    // Asks the process to exit first and kills it only if it is still running after kWaitMs.
    ~Peer() {
        process_.terminate();
        if (!process_.waitForFinished(kWaitMs)) {
            process_.kill();
            process_.waitForFinished(kWaitMs);
        }
    }
    const QString& address() const { return address_; }
    int port() const { return address_.section(':', -1).toInt(); }

private:
    QProcess process_;
    QString address_;
};

class UploadTest : public DevicesFixture {
protected:
    // Skips the test before initialiseServer when pyftpdlib is missing. Otherwise the simulator
    // writes its catalogue into the temporary root, which the served FTP peers export as their
    // root directory.
    void SetUp() override {
        if (!pyftpdlibPresent()) {
            GTEST_SKIP() << "python3 with pyftpdlib is not installed";
        }
        initialiseServer();
        ASSERT_TRUE(root.isValid());
        ASSERT_EQ(QProcess::execute(QStringLiteral(KVRNSIM_PATH),
                                    {QStringLiteral("--write-catalogue"), catalogue()}),
                  0);
    }
    // engine is set only by tests that poll, and unloading it stops those reads before the fixture
    // is destroyed. Temporary catalogues are deleted for each address that makeDialog recorded, so
    // a later test never finds a file an earlier one downloaded.
    void TearDown() override {
        if (engine) {
            engine->unload();
        }
        for (const QString& address : used) {
            QFile::remove(DeviceUpload::temporaryCatalogue(address));
        }
    }

    // The catalogue's path inside root, which the served FTP peers share as their root directory.
    QString catalogue() const { return root.path() + QStringLiteral("/VARS.INI"); }

    // Port 0 lets the system choose a free port. The real port is read back from the ready line
    // and written to the settings file, and any extra arguments are appended after "--port 0".
    std::unique_ptr<Peer> startFtp(QStringList extra = {}) {
        auto ftp = std::make_unique<Peer>(kPython,
                                          QStringList{QStringLiteral(FTP_SERVER_SCRIPT),
                                                      QStringLiteral("--port"), QStringLiteral("0")}
                                              << extra,
                                          "ftp listening on ");
        useFtpPort(ftp->port());
        return ftp;
    }
    // The user is always "kwq". Any other password makes the login fail, which the wrong_password
    // case relies on.
    std::unique_ptr<Peer> startServedFtp(const QString& password = QStringLiteral("kwq")) {
        return startFtp({QStringLiteral("--root"), root.path(), QStringLiteral("--user"),
                         QStringLiteral("kwq"), QStringLiteral("--password"), password});
    }
    // Writes only the FTP port key under the device-upload section. The no_server case uses this
    // alone to point the upload at a port with no listener.
    void useFtpPort(int port) {
        toolbox::Ini ini;
        ini.setFile(state.settingsFile());
        ini.setSection(kSectionDeviceUpload);
        ini.writeKey(kKeyFtpPort, QString::number(port));
    }

    // A dialog with the device's name and address filled in.
    std::unique_ptr<DeviceUploadDialog> makeDialog(const QString& name, const QString& address) {
        auto dialog = std::make_unique<DeviceUploadDialog>();
        dialog->show();
        dialog->nameEdit()->setText(name);
        dialog->addressEdit()->setText(address);
        // Recorded even if the test later fails, so TearDown still removes this address's
        // temporary catalogue.
        used << address;
        return dialog;
    }
    // Presses "&Upload" and waits for the transfer's end; the result is downloaded.
    bool upload(DeviceUploadDialog& dialog) {
        // The spy exists before the click, so a finished signal emitted during the click itself is
        // still counted.
        QSignalSpy finished(&dialog.upload, &DeviceUpload::finished);
        dialog.uploadButton()->click();
        // EXPECT rather than ASSERT, because the helper returns a value; on time-out the test goes
        // on with whatever downloaded holds.
        EXPECT_TRUE(waitUntil([&] { return finished.count() > 0; }));
        // The dialog must be enabled again once finished has been emitted.
        EXPECT_TRUE(dialog.isEnabled());
        return dialog.downloaded;
    }

    // A linear scan over every tag that keeps the IDs whose deviceName matches exactly. The result
    // is empty when the device has none.
    QStringList deviceTags(const QString& device) const {
        QStringList out;
        for (const TagPtr& tag : allTags().all()) {
            if (tag->deviceName == device) {
                out << tag->ID();
            }
        }
        return out;
    }

    // A fresh directory per test, deleted with the fixture. It holds VARS.INI and any files the
    // tests write.
    QTemporaryDir root;
    // Addresses handed to makeDialog, duplicates included.
    QStringList used;
    // Created only by tests that poll the device, and unloaded in TearDown.
    std::unique_ptr<DeviceEngine> engine;
};

} // namespace

TEST_F(UploadTest, UploadThenCloseImportsSavesReloadsAndThePollsFollow) {
    // The simulator listens on a free port in static mode. Its address becomes the device address,
    // and the poll below reads from it.
    Peer device(QStringLiteral(KVRNSIM_PATH),
                {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--static")},
                "kvrnsim listening on ");
    const auto ftp = startServedFtp();
    // Set before the dialog opens, so the next check shows that opening the dialog cleared it.
    state.communicationActive = true;
    auto dialog = makeDialog(QStringLiteral("Sim"), device.address());
    EXPECT_FALSE(state.communicationActive); // stopped while the dialog is open
    ASSERT_TRUE(upload(*dialog));
    EXPECT_EQ(dialog->statePanel()->text(), QStringLiteral("Operazione terminata...."));
    EXPECT_EQ(dialog->messagePanel()->text(), QStringLiteral("Ok"));
    EXPECT_TRUE(QFile::exists(DeviceUpload::temporaryCatalogue(device.address())));

    dialog->closeButton()->click();
    EXPECT_FALSE(dialog->isVisible());
    // The catalogue written in SetUp yields 20 variables, and each one becomes a tag named
    // "Sim.<variable>".
    EXPECT_EQ(deviceTags(QStringLiteral("Sim")).size(), 20);
    EXPECT_EQ(savedNames().filter(QStringLiteral("Sim.")).size(), 20);
    EXPECT_TRUE(state.restartRequested);
    EXPECT_TRUE(scripted.messageTexts().isEmpty())
        << scripted.messageTexts().join('|').toStdString();
    const TagPtr tag = allTags().item(QStringLiteral("Sim.ENERGY"));
    ASSERT_TRUE(tag);
    EXPECT_EQ(tag->deviceAddress, device.address());
    EXPECT_EQ(tag->deviceVariable, QStringLiteral("ENERGY"));

    // The engine restarts on the reloaded project and reads the new variables.
    engine = std::make_unique<DeviceEngine>();
    engine->load();
    bool start = true;
    engine->continueReads(start);
    // Succeeds once the toolkit item exists and has good quality, which means at least one read of
    // the device has completed.
    EXPECT_TRUE(waitUntil([&] {
        const MemoryToolkit::Item* item = toolkit.itemByName(QStringLiteral("Sim.ENERGY"));
        return item != nullptr && item->quality == kQualityGood;
    }));
    // Entry 3, a Long: 100000 * 3 - 1.
    EXPECT_EQ(toolkit.itemByName(QStringLiteral("Sim.ENERGY"))->value.i4(), 299999);
}

// Two downloads followed by one close must import only once. The status log holds a single "Numero
// variabili create" entry with the count 20 appended and no space between them.
TEST_F(UploadTest, TwoUploadsThenCloseImportOnce) {
    const auto ftp = startServedFtp();
    auto dialog = makeDialog(QStringLiteral("Sim"), QStringLiteral("127.0.0.1:18081"));
    ASSERT_TRUE(upload(*dialog));
    ASSERT_TRUE(upload(*dialog));
    dialog->closeButton()->click();
    EXPECT_EQ(view.statusTexts.filter(QStringLiteral("Numero variabili create")),
              QStringList{QStringLiteral("Numero variabili create20")});
    EXPECT_EQ(deviceTags(QStringLiteral("Sim")).size(), 20);
}

// The failures of the transfer, each with its report; none of them downloads anything, and
// "Chiudi" then imports nothing.
TEST_F(UploadTest, FailuresAreReportedAndNothingIsImported) {
    // server builds the peer for one case, or returns null when none should run. message and
    // logged are the expected reports.
    struct Case {
        const char* name;
        std::function<std::unique_ptr<Peer>()> server;
        QString message; // message box text, "" for none
        QString logged;  // event-log text, "" for none
    };
    // Listening on port 0 and then closing yields a port that was free a moment ago and now has no
    // listener, so connections to it are refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const int closedPort = closed.serverPort();
    closed.close();
    const QString unreachable =
        QStringLiteral("Errore nell'indirizzo IP, nell'UserName o nella Password");
    const Case cases[] = {
        {"wrong_password", [&] { return startServedFtp(QStringLiteral("other")); }, unreachable,
         ""},
        {"no_server",
         [&] {
             useFtpPort(closedPort);
             return std::unique_ptr<Peer>();
         },
         unreachable, ""},
        {"missing_catalogue",
         [&] {
             QFile::remove(catalogue());
             return startServedFtp();
         },
         "", "Errore 12306"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears recorded questions and the log file, so each case's checks see only what that
        // case produced.
        scripted.questions.clear();
        QFile::remove(state.logFile());
        // Held for the whole iteration, so the FTP process runs through the upload and is stopped
        // before the next case starts.
        const auto server = c.server();
        // Every case uses the same address, so the check on the temporary catalogue below refers
        // to this one.
        auto dialog = makeDialog(QStringLiteral("Sim"), QStringLiteral("127.0.0.1"));
        EXPECT_FALSE(upload(*dialog));
        EXPECT_EQ(scripted.messageTexts(),
                  c.message.isEmpty() ? QStringList() : QStringList{c.message});
        if (!c.message.isEmpty()) {
            // The message box for these failures carries no title.
            EXPECT_EQ(scripted.questions[0].title, QString());
        }
        // Only the missing_catalogue case is expected to log "Errore 12306".
        EXPECT_EQ(logText().contains(QStringLiteral("Errore 12306")), !c.logged.isEmpty());
        // A failure the log records is also shown in the dialog.
        EXPECT_EQ(dialog->messagePanel()->text().startsWith(QStringLiteral("Errore: ")),
                  !c.logged.isEmpty())
            << dialog->messagePanel()->text().toStdString();
        EXPECT_EQ(dialog->statePanel()->text(), QStringLiteral("Operazione terminata...."));
        EXPECT_FALSE(QFile::exists(DeviceUpload::temporaryCatalogue(QStringLiteral("127.0.0.1"))));
        dialog->closeButton()->click();
        EXPECT_TRUE(deviceTags(QStringLiteral("Sim")).isEmpty());
        // A restart is requested on close even when nothing was imported.
        EXPECT_TRUE(state.restartRequested);
    }
}

// A server that accepts and never answers: the request time-out ends the wait.
TEST_F(UploadTest, SilentServerTimesOut) {
    const auto ftp = startFtp({QStringLiteral("--silent")});
    DeviceUpload upload;
    QSignalSpy finished(&upload, &DeviceUpload::finished);
    QStringList panels;
    QObject::connect(&upload, &DeviceUpload::statusPanel, [&](int panel, const QString& text) {
        panels << QStringLiteral("%1 %2").arg(panel).arg(text);
    });
    const QString file = root.path() + QStringLiteral("/silent.INI");
    // The request time-out is 1000 ms. The call starting successfully is asserted here, and the
    // outcome arrives later as finished's first argument.
    ASSERT_TRUE(upload.fetchCatalogue(1000, QStringLiteral("127.0.0.1"), QStringLiteral("kwq"),
                                      QStringLiteral("kwq"), file));
    ASSERT_TRUE(waitUntil([&] { return finished.count() > 0; }));
    // false means nothing was downloaded.
    EXPECT_FALSE(finished.at(0).at(0).toBool());
    EXPECT_EQ(scripted.messageTexts(),
              QStringList{QStringLiteral("Scaduto Time Out di attesa per la connessione")});
    // The final status update returns panel 1 to its reading text.
    EXPECT_EQ(panels.last(), QStringLiteral("1 Lettura dispositivo....."));
    // The failed transfer leaves no file at the target path.
    EXPECT_FALSE(QFile::exists(file));
}

// The watchdog ends a transfer that the request time-out alone would let run on.
TEST_F(UploadTest, WatchdogEndsTheWait) {
    const auto ftp = startFtp({QStringLiteral("--silent")});
    DeviceUpload upload;
    QSignalSpy finished(&upload, &DeviceUpload::finished);
    QStringList panels;
    QObject::connect(&upload, &DeviceUpload::statusPanel, [&](int panel, const QString& text) {
        panels << QStringLiteral("%1 %2").arg(panel).arg(text);
    });
    // A 60000 ms request time-out cannot end the wait within kWaitMs, so only the watchdog can end
    // this one.
    ASSERT_TRUE(upload.fetchCatalogue(60000, QStringLiteral("127.0.0.1"), QStringLiteral("kwq"),
                                      QStringLiteral("kwq"),
                                      root.path() + QStringLiteral("/w.INI")));
    // fetchCatalogue arms the watchdog, with an interval that watchdogMs derives from the request
    // time-out.
    ASSERT_TRUE(upload.ftpWatchdog.isActive());
    EXPECT_EQ(upload.ftpWatchdog.interval(), DeviceUpload::watchdogMs(60000));
    upload.ftpWatchdog.setInterval(200); // time moves on at the test's pace
    // start() restarts the timer, so the 200 ms interval counts from now rather than from the
    // original start.
    upload.ftpWatchdog.start();
    ASSERT_TRUE(waitUntil([&] { return finished.count() > 0; }));
    EXPECT_FALSE(finished.at(0).at(0).toBool());
    EXPECT_FALSE(upload.isRunning());
    // Unlike the request time-out, the watchdog shows no message box and reports on panel 2
    // instead.
    EXPECT_TRUE(scripted.messageTexts().isEmpty());
    EXPECT_TRUE(panels.contains(QStringLiteral("2 Timeout dispositivo")));
    EXPECT_EQ(panels.last(), QStringLiteral("1 Lettura dispositivo....."));
}

TEST_F(UploadTest, AddressOfAnotherDeviceIsRefusedWithItsName) {
    const auto ftp = startServedFtp();
    // Registers device "Old" at the address the new dialog will use.
    addTag(QStringLiteral("Old.A"), QStringLiteral("127.0.0.1:18082"), QStringLiteral("Old"));
    auto dialog = makeDialog(QStringLiteral("New"), QStringLiteral("127.0.0.1:18082"));
    QSignalSpy finished(&dialog->upload, &DeviceUpload::finished);
    dialog->uploadButton()->click();
    // The refusal happens before any transfer: the upload is not running and finished was never
    // emitted.
    EXPECT_FALSE(dialog->upload.isRunning());
    EXPECT_EQ(finished.count(), 0);
    ASSERT_EQ(scripted.questions.size(), 1u);
    EXPECT_EQ(scripted.questions[0].text,
              QStringLiteral("Dispositivo già esistente, il nome dispositivo è \n\nOld"));
    EXPECT_EQ(scripted.questions[0].title, QStringLiteral("Nome dispositivo errato"));
    EXPECT_EQ(scripted.questions[0].icon, MessageIcon::Warning);
    // The name field is replaced with the existing device's name, which the next press then uses.
    EXPECT_EQ(dialog->nameEdit()->text(), QStringLiteral("Old"));
    EXPECT_FALSE(
        QFile::exists(DeviceUpload::temporaryCatalogue(QStringLiteral("127.0.0.1:18082"))));

    // Pressing again goes on with the existing name: its catalogue is read again.
    ASSERT_TRUE(upload(*dialog));
    dialog->closeButton()->click();
    // 21 is the catalogue's 20 tags plus the Old.A tag added before.
    EXPECT_EQ(deviceTags(QStringLiteral("Old")).size(), 21);
}

// A transfer broken off half-way leaves no file behind, not even the one an earlier upload of
// the same address left: a partial or stale catalogue is never imported.
TEST_F(UploadTest, BrokenOffTransferLeavesNoCatalogue) {
    const auto ftp = startServedFtp();
    const QString address = QStringLiteral("127.0.0.1:18083");
    auto dialog = makeDialog(QStringLiteral("Sim"), address);
    ASSERT_TRUE(upload(*dialog));
    // The device's file grows beyond what a catalogue may be.
    {
        QFile big(catalogue());
        ASSERT_TRUE(big.open(QIODevice::Append));
        // Nine writes of 1 << 20 = 1048576 bytes append 9 MiB to VARS.INI.
        const QByteArray filler(1 << 20, '#');
        for (int i = 0; i < 9; ++i) {
            big.write(filler);
        }
    }
    QFile::remove(state.logFile());
    EXPECT_FALSE(upload(*dialog));
    // The oversized transfer fails and is logged with the same "Errore 12306" as a missing
    // catalogue.
    EXPECT_TRUE(logText().contains(QStringLiteral("Errore 12306")));
    // The file from the first, successful upload is gone as well.
    EXPECT_FALSE(QFile::exists(DeviceUpload::temporaryCatalogue(address)));
    dialog->closeButton()->click();
    EXPECT_TRUE(deviceTags(QStringLiteral("Sim")).isEmpty());
}

// "Chiudi" imports the catalogue that was downloaded, for the address and name it was fetched
// for, even when the fields were changed after the upload.
TEST_F(UploadTest, CloseImportsWhatWasDownloaded) {
    const auto ftp = startServedFtp();
    auto dialog = makeDialog(QStringLiteral("Sim"), QStringLiteral("127.0.0.1:18084"));
    ASSERT_TRUE(upload(*dialog));
    // Both fields are changed after the download and before the close.
    dialog->addressEdit()->setText(QStringLiteral("127.0.0.1:18085"));
    dialog->nameEdit()->setText(QStringLiteral("Other"));
    dialog->closeButton()->click();
    EXPECT_TRUE(scripted.messageTexts().isEmpty())
        << scripted.messageTexts().join('|').toStdString();
    EXPECT_EQ(deviceTags(QStringLiteral("Sim")).size(), 20);
    EXPECT_TRUE(deviceTags(QStringLiteral("Other")).isEmpty());
    const TagPtr tag = allTags().item(QStringLiteral("Sim.CNT1"));
    ASSERT_TRUE(tag);
    // The tag keeps the address it was fetched for, not the one now in the field.
    EXPECT_EQ(tag->deviceAddress, QStringLiteral("127.0.0.1:18084"));
}
