#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// Reads the process's standard output until a line contains marker.
bool waitForLine(QProcess& process, const QByteArray& marker, QByteArray& seen) {
    while (!seen.contains(marker)) {
        if (!process.waitForReadyRead(20000)) {
            return false;
        }
        seen += process.readAllStandardOutput();
    }
    return true;
}

void writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

} // namespace

TEST(Headless, PollsTheDeviceAndEndsCleanlyOnSigterm) {
    // The device: the simulator with its demo catalogue, logging every request.
    QProcess device;
    device.start(QStringLiteral(KVRNSIM_BINARY),
                 {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--log-requests")});
    QByteArray deviceOutput;
    ASSERT_TRUE(waitForLine(device, "listening on ", deviceOutput));
    const QByteArray address =
        deviceOutput.mid(deviceOutput.indexOf("listening on ") + 13).split('\n').first().trimmed();

    QTemporaryDir app;
    QDir().mkpath(app.filePath(QStringLiteral("Progetti")));
    const QString project = app.filePath(QStringLiteral("Progetti/p.cnf"));
    writeFile(project, "[Sezione1 NumeroTag]\r\nNumeroTag=1\r\n[Sezione1 Tag Create]\r\n"
                       "Nome0=Dev.A\r\n[Sezione1 Tag Tipo]\r\nTipo0=3\r\n"
                       "[Sezione1 DirittiAccesso]\r\nDA0=1\r\n[Dispositivo]\r\nDis0=" +
                           address +
                           "\r\n[NomeVar]\r\nNV0=ENERGY\r\n[Gruppo]\r\nGR0=1\r\n"
                           "[NomeDispositivo]\r\nND0=Dev\r\n");
    writeFile(app.filePath(QStringLiteral("OPCTKVRN.ini")),
              "[Gestione Progetti]\r\nprogatt=" + project.toLocal8Bit() + "\r\n");

    QProcess server;
    // A free loopback port, so that the test never meets another server on 4840.
    server.start(QStringLiteral(OPCKVRN_BINARY),
                 {QStringLiteral("--headless"), QStringLiteral("--app-dir"), app.path(),
                  QStringLiteral("--opcua-port"), QStringLiteral("0"),
                  QStringLiteral("--opcua-bind"), QStringLiteral("127.0.0.1")});
    QByteArray output;
    ASSERT_TRUE(waitForLine(server, "tags", output)) << output.toStdString();
    EXPECT_TRUE(output.contains("3 tags")) << output.toStdString();
    // The server polls the device for the project's variable.
    ASSERT_TRUE(waitForLine(device, "readVariable?novars=1&var1=ENERGY", deviceOutput))
        << deviceOutput.toStdString();

    // A second instance on the same folder is refused.
    QProcess second;
    second.start(QStringLiteral(OPCKVRN_BINARY),
                 {QStringLiteral("--headless"), QStringLiteral("--app-dir"), app.path()});
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_NE(second.exitCode(), 0);
    EXPECT_TRUE(QString::fromUtf8(second.readAllStandardError())
                    .contains(QStringLiteral(
                        "Non permesso utilizzo di più OPC Server contemporaneamente")));

    QFile log(app.filePath(QStringLiteral("KVRNLog.log")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray before = log.readAll();
    EXPECT_TRUE(before.contains("Evento=Avvio del Server"));
    log.close();

    ::kill(static_cast<pid_t>(server.processId()), SIGTERM);
    ASSERT_TRUE(server.waitForFinished(20000));
    EXPECT_EQ(server.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(server.exitCode(), 0);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll(), before); // nothing logged during the close

    device.terminate();
    EXPECT_TRUE(device.waitForFinished(20000));
}
