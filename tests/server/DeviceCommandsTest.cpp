// The device commands of the program against real peers: the simulator, whose catalogue a real
// FTP server (pyftpdlib) serves, real files in an application folder, and the running server
// they tell to reload.
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

constexpr int kWaitMs = 60000; // guards against a hang only; no test measures time

struct Outcome {
    // Stays -1 when the process did not start or ended abnormally.
    int code = -1;
    QString out;
    QString err;
};

// One command of the program, with `input` on its standard input.
Outcome opckvrn(const QStringList& args, const QByteArray& input = {}) {
    QProcess process;
    process.start(QStringLiteral(OPCKVRN_BINARY), args);
    if (!process.waitForStarted(kWaitMs)) {
        ADD_FAILURE() << "opckvrn did not start";
        return {};
    }
    // Closing the write channel gives the command end-of-file, so a command reading standard input
    // stops waiting. With empty input it reads nothing at all.
    process.write(input);
    process.closeWriteChannel();
    // On a hang the process is killed, so its exit status is not NormalExit and code becomes -1
    // below.
    if (!process.waitForFinished(kWaitMs)) {
        ADD_FAILURE() << "opckvrn did not end";
        process.kill();
        process.waitForFinished(kWaitMs);
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// Reads the process's standard output until it contains marker.
bool waitForOutput(QProcess& process, const QByteArray& marker, QByteArray& seen) {
    // seen keeps what earlier calls read, so a caller clears it between waits or an old marker
    // matches at once. Returns false when no more output arrives within kWaitMs.
    while (!seen.contains(marker)) {
        if (!process.waitForReadyRead(kWaitMs)) {
            return false;
        }
        seen += process.readAllStandardOutput();
    }
    return true;
}

// Starts a peer that prints "<prefix>ADDRESS:PORT" when ready; its address.
QString startPeer(QProcess& process, const QString& program, const QStringList& args,
                  const QByteArray& prefix) {
    // The peer's standard error passes straight to the test's own, so only standard output is
    // searched and a full error pipe cannot stall the peer.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, args);
    QByteArray seen;
    qsizetype at = -1;
    while ((at = seen.indexOf(prefix)) < 0 || seen.indexOf('\n', at) < 0) {
        if (!process.waitForReadyRead(kWaitMs)) {
            // On a timeout or the peer's exit, this returns an empty address, which SetUp asserts
            // against.
            ADD_FAILURE() << program.toStdString() << " said: " << seen.constData();
            return {};
        }
        seen += process.readAllStandardOutput();
    }
    return QString::fromLatin1(seen.mid(at + prefix.size()).split('\n').first().trimmed());
}

void stop(QProcess& process) {
    // Asks the process to end first, and kills it only if it outlives kWaitMs.
    process.terminate();
    if (!process.waitForFinished(kWaitMs)) {
        process.kill();
        process.waitForFinished(kWaitMs);
    }
}

bool pyftpdlibPresent() {
    // The exit code is 0 only when python3 runs and the import succeeds; a missing interpreter
    // also gives a non-zero result.
    return QProcess::execute(QStringLiteral("/usr/bin/python3"),
                             {QStringLiteral("-c"), QStringLiteral("import pyftpdlib")}) == 0;
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    // A failed read yields a fixed text, so comparisons and failure messages still have a value.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// Two memory variables of a PPP device.
const QByteArray kMemoryFile =
    "Dispositivo=Mem\r\nIndirizzoIP=10.0.0.7\r\nPPP=1\r\n"
    "Variables=2\r\nVariable0=M0\r\nDataLength0=2\r\nDataType0=Signed\r\n"
    "Variable1=M1\r\nDataLength1=4\r\nDataType1=Float\r\n";

class DeviceCommands : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping in SetUp skips the test body. TearDown still runs, with device empty and the
        // processes never started.
        if (!pyftpdlibPresent()) {
            GTEST_SKIP() << "python3 with pyftpdlib is not installed";
        }
        ASSERT_TRUE(app.isValid() && ftpRoot.isValid());
        // The port is given as 0, and the real address comes back in the printed line.
        device = startPeer(deviceProcess, QStringLiteral(KVRNSIM_BINARY),
                           {QStringLiteral("--port"), QStringLiteral("0")}, "listening on ");
        // The simulator writes its catalogue as VARS.INI into the folder the FTP server serves.
        ASSERT_EQ(QProcess::execute(QStringLiteral(KVRNSIM_BINARY),
                                    {QStringLiteral("--write-catalogue"),
                                     ftpRoot.filePath(QStringLiteral("VARS.INI"))}),
                  0);
        // The FTP server's password matches FtpPassword in the settings below. The tests pass a
        // user on the command line that differs from the settings' FtpUser.
        const QString ftp =
            startPeer(ftpProcess, QStringLiteral("/usr/bin/python3"),
                      {QStringLiteral(FTP_SERVER_SCRIPT), QStringLiteral("--port"),
                       QStringLiteral("0"), QStringLiteral("--root"), ftpRoot.path(),
                       QStringLiteral("--password"), QStringLiteral("secret")},
                      "ftp listening on ");
        ASSERT_FALSE(device.isEmpty() || ftp.isEmpty());
        QDir().mkpath(app.filePath(QStringLiteral("Progetti")));
        project = app.filePath(QStringLiteral("Progetti/p.cnf"));
        writeFile(project, "[Sezione1 NumeroTag]\r\nNumeroTag=1\r\n[Sezione1 Tag Create]\r\n"
                           "Nome0=Dev.A\r\n[Sezione1 Tag Tipo]\r\nTipo0=3\r\n"
                           "[Sezione1 DirittiAccesso]\r\nDA0=1\r\n[Dispositivo]\r\n"
                           "Dis0=10.0.0.9\r\n[NomeVar]\r\nNV0=A\r\n[Gruppo]\r\nGR0=1\r\n"
                           "[NomeDispositivo]\r\nND0=Dev\r\n");
        // progatt names the project, and FtpPort takes the text after the last colon of the FTP
        // address.
        settings = "[Gestione Progetti]\r\nprogatt=" + project.toUtf8() +
                   "\r\n[DeviceUpload]\r\nFtpUser=nobody\r\nFtpPassword=secret\r\nFtpPort=" +
                   ftp.section(QLatin1Char(':'), -1).toLatin1() + "\r\n";
        writeFile(app.filePath(QStringLiteral("OPCTKVRN.ini")), settings);
        writeFile(app.filePath(QStringLiteral("mem.ini")), kMemoryFile);
    }
    void TearDown() override {
        stop(ftpProcess);
        stop(deviceProcess);
        // Removes a file in the temp folder named after the simulator's ADDRESS:PORT, which a run
        // may leave behind.
        if (!device.isEmpty()) {
            QFile::remove(QDir::tempPath() + QStringLiteral("/V") + device +
                          QStringLiteral(".INI"));
        }
    }

    Outcome command(QStringList args, const QByteArray& input = {}) {
        // Every run points --app-dir at the temporary folder, so the settings and project written
        // in SetUp are the ones it uses.
        return opckvrn(QStringList{QStringLiteral("--app-dir"), app.path()} << args, input);
    }
    QString devices() { return command({QStringLiteral("--list-devices")}).out; }

    QTemporaryDir app;
    QTemporaryDir ftpRoot;
    QProcess deviceProcess;
    QProcess ftpProcess;
    QString device; // the simulator's ADDRESS:PORT
    QString project;
    QByteArray settings;
};

} // namespace

TEST_F(DeviceCommands, EachOperationAndEachRefusalOnAProjectWithoutServer) {
    // devices() runs --list-devices again on each call, so the failure message shows a fresh
    // listing.
    EXPECT_TRUE(devices().contains(QStringLiteral("Dev\t10.0.0.9\t1\t0\n")))
        << devices().toStdString();

    // Empty input: the settings' FTP password, with the user of the command line.
    const Outcome upload = command({QStringLiteral("--upload-device"), QStringLiteral("Plant"),
                                    device, QStringLiteral("--ftp-user"), QStringLiteral("kwq")});
    // The command exits 0 and says no server runs, since this test starts no server process.
    ASSERT_EQ(upload.code, 0) << upload.err.toStdString();
    EXPECT_TRUE(upload.out.contains(QStringLiteral("no server runs"))) << upload.out.toStdString();
    EXPECT_TRUE(devices().contains(QStringLiteral("Plant\t") + device + QLatin1Char('\t')))
        << devices().toStdString();

    // A memory file of 8000 signed variables, which the import must refuse with the capacity
    // message.
    QByteArray crowded = "Dispositivo=Big\r\nIndirizzoIP=10.0.0.8\r\nVariables=8000\r\n";
    for (int i = 0; i < 8000; ++i) {
        const QByteArray n = QByteArray::number(i);
        crowded +=
            "Variable" + n + "=V" + n + "\r\nDataLength" + n + "=2\r\nDataType" + n + "=Signed\r\n";
    }
    writeFile(app.filePath(QStringLiteral("big.ini")), crowded);
    const struct {
        const char* what;
        QStringList args;
        QByteArray input;
        const char* message;
    } refusals[] = {
        {"address in use under another name",
         {QStringLiteral("--upload-device"), QStringLiteral("Other"), device},
         {},
         "Dispositivo già esistente, il nome dispositivo è \n\nPlant"},
        {"FTP login refused (the password read from the input)",
         {QStringLiteral("--upload-device"), QStringLiteral("Other"), QStringLiteral("127.0.0.1:1"),
          QStringLiteral("--ftp-user"), QStringLiteral("kwq")},
         "wrong\n",
         "Errore nell'indirizzo IP, nell'UserName o nella Password"},
        {"unknown device",
         {QStringLiteral("--remove-device"), QStringLiteral("Nobody")},
         {},
         "no device \"Nobody\""},
        {"unreadable memory file",
         {QStringLiteral("--import-memory"), app.filePath(QStringLiteral("none.ini"))},
         {},
         "Errore nel file modello:"},
        {"capacity reached",
         {QStringLiteral("--import-memory"), app.filePath(QStringLiteral("big.ini"))},
         {},
         "Raggiunto il numero massimo di 8000 variabili"},
    };
    // Each refusal must exit 1, name its reason, say the project is unchanged and leave the
    // project's bytes exactly as before.
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.what);
        const QByteArray before = readAll(project);
        const Outcome run = command(refusal.args, refusal.input);
        EXPECT_EQ(run.code, 1);
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(refusal.message))) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QStringLiteral("the project file is as it was")))
            << run.err.toStdString();
        EXPECT_EQ(readAll(project), before);
    }

    {
        // The lock held by something that is no server (another command): no change.
        QLockFile other(app.filePath(QStringLiteral("opckvrn.lock")));
        // tryLock(0) takes the lock at once or fails. Held by this test, it is a lock that no
        // server owns.
        ASSERT_TRUE(other.tryLock(0));
        const QByteArray before = readAll(project);
        const Outcome run = command({QStringLiteral("--remove-device"), QStringLiteral("Plant")});
        EXPECT_EQ(run.code, 1);
        EXPECT_TRUE(run.err.contains(QStringLiteral("another command is changing the project")))
            << run.err.toStdString();
        EXPECT_EQ(readAll(project), before);
    }

    // With the lock released, the import and the removal both succeed, leaving Dev plus Mem with
    // two variables and PPP 1.
    const Outcome import =
        command({QStringLiteral("--import-memory"), app.filePath(QStringLiteral("mem.ini"))});
    ASSERT_EQ(import.code, 0) << import.err.toStdString();
    const Outcome remove = command({QStringLiteral("--remove-device"), QStringLiteral("Plant")});
    ASSERT_EQ(remove.code, 0) << remove.err.toStdString();
    const QString list = devices();
    EXPECT_EQ(list, QStringLiteral("NAME\tADDRESS\tVARIABLES\tPPP\nDev\t10.0.0.9\t1\t0\n"
                                   "Mem\t10.0.0.7\t2\t1\n"));

    // A project the load would refuse is not changed (nor half-loaded and saved).
    const QByteArray corrupt = "[Sezione1 NumeroTag]\r\nNumeroTag=2\r\n[Sezione1 Tag Create]\r\n"
                               "Nome0=Dev.A\r\n[Sezione1 Tag Tipo]\r\nTipo0=3\r\n";
    // NumeroTag says 2 tags, but only one is named and the device sections are missing. The load
    // refuses it, and the file must stay byte for byte.
    writeFile(project, corrupt);
    const Outcome refused = command({QStringLiteral("--remove-device"), QStringLiteral("Dev")});
    EXPECT_EQ(refused.code, 1);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("Il file di configurazione è corrotto")))
        << refused.err.toStdString();
    EXPECT_EQ(readAll(project), corrupt);
}

TEST_F(DeviceCommands, ARunningServerIsToldToReloadAndKeepsTheEndpointOfItsSettings) {
    // The endpoint and the status address from the settings; the command line's bind address
    // wins over the settings' one.
    writeFile(app.filePath(QStringLiteral("OPCTKVRN.ini")),
              settings + "[OPC UA]\r\nPort=0\r\nBindAddress=127.0.0.2\r\n"
                         "[Status]\r\nAddress=127.0.0.1:0\r\n");
    QProcess server;
    server.start(QStringLiteral(OPCKVRN_BINARY),
                 {QStringLiteral("--headless"), QStringLiteral("--app-dir"), app.path(),
                  QStringLiteral("--opcua-bind"), QStringLiteral("127.0.0.1")});
    QByteArray output;
    // A line ending in tags and a newline marks the end of a load. loaded, 3 tags is two system
    // tags plus Dev.A, given the six counted below.
    ASSERT_TRUE(waitForOutput(server, "tags\n", output)) << output.toStdString();
    EXPECT_TRUE(output.contains("loaded, 3 tags")) << output.toStdString();
    EXPECT_TRUE(output.contains("opc.tcp://127.0.0.1:")) << output.toStdString();
    EXPECT_FALSE(output.contains(":4840")) << output.toStdString();
    // The status address from the settings serves metrics over HTTP on 127.0.0.1.
    EXPECT_TRUE(output.contains("metrics on http://127.0.0.1:")) << output.toStdString();

    const struct {
        QStringList args;
        const char* loaded;
    } changes[] = {
        {{QStringLiteral("--upload-device"), QStringLiteral("Plant"), device,
          QStringLiteral("--ftp-user"), QStringLiteral("kwq")},
         nullptr},
        {{QStringLiteral("--remove-device"), QStringLiteral("Plant")}, "loaded, 3 tags\n"},
        {{QStringLiteral("--import-memory"), app.filePath(QStringLiteral("mem.ini"))},
         "loaded, 6 tags\n"}, // the system tags, Dev.A, two variables and PPP_Enable_Mem
    };
    // The upload has no expected count (nullptr), so only a new load line is required. Removing
    // Plant goes back to 3 tags, and importing mem.ini reaches 6.
    for (const auto& change : changes) {
        SCOPED_TRACE(change.args.first().toStdString());
        // Clearing output keeps the previous load line from satisfying the wait.
        output.clear();
        const Outcome run = command(change.args);
        ASSERT_EQ(run.code, 0) << run.err.toStdString();
        // The command finds the running server and names its pid in the message.
        EXPECT_TRUE(run.out.contains(
            QStringLiteral("the server (pid %1) was told to reload it").arg(server.processId())))
            << run.out.toStdString();
        ASSERT_TRUE(waitForOutput(server, "tags\n", output)) << output.toStdString();
        EXPECT_TRUE(output.contains(change.loaded ? change.loaded : " loaded, "))
            << output.toStdString();
    }
    EXPECT_TRUE(devices().contains(QStringLiteral("Mem\t10.0.0.7\t2\t1\n")));

    // terminate lets the server shut down by itself, and it must end with code 0.
    server.terminate();
    ASSERT_TRUE(server.waitForFinished(kWaitMs));
    EXPECT_EQ(server.exitCode(), 0);
}
