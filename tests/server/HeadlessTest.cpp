#include "tests/support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>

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

namespace {

// The server on `folder` without a device, on a free loopback port.
void startServer(QProcess& server, const QString& folder) {
    server.start(QStringLiteral(OPCKVRN_BINARY),
                 {QStringLiteral("--headless"), QStringLiteral("--app-dir"), folder,
                  QStringLiteral("--opcua-port"), QStringLiteral("0"),
                  QStringLiteral("--opcua-bind"), QStringLiteral("127.0.0.1")});
}

// The system's error texts in English, whatever the locale of the user running the tests.
QProcessEnvironment englishMessages() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    return environment;
}

} // namespace

TEST(Headless, AReloadOfACorruptProjectKeepsTheRunningOne) {
    QTemporaryDir app;
    QDir().mkpath(app.filePath(QStringLiteral("Progetti")));
    const QString project = app.filePath(QStringLiteral("Progetti/p.cnf"));
    writeFile(project, "[Sezione1 NumeroTag]\r\nNumeroTag=1\r\n[Sezione1 Tag Create]\r\n"
                       "Nome0=Dev.A\r\n[Sezione1 Tag Tipo]\r\nTipo0=3\r\n"
                       "[Sezione1 DirittiAccesso]\r\nDA0=1\r\n[Gruppo]\r\nGR0=0\r\n");
    writeFile(app.filePath(QStringLiteral("OPCTKVRN.ini")),
              "[Gestione Progetti]\r\nprogatt=" + project.toUtf8() + "\r\n");
    QProcess server;
    startServer(server, app.path());
    QByteArray output;
    ASSERT_TRUE(waitForLine(server, "tags\n", output)) << output.toStdString();
    EXPECT_TRUE(output.contains("loaded, 3 tags")) << output.toStdString();

    // The file is overwritten with something the load would refuse, stop in or cut short, then
    // the reload is asked for: the running project stays, and the cause is the one
    // --check-project gives, on standard error and in the event log.
    QByteArray binary(1 << 20, '\0');
    std::uint32_t seed = 7;
    for (char& byte : binary) {
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<char>(seed >> 24);
    }
    QByteArray crowded = "[Sezione1 NumeroTag]\r\nNumeroTag=8000\r\n[Sezione1 Tag Create]\r\n";
    for (int i = 0; i < 8000; ++i) {
        crowded += "Nome" + QByteArray::number(i) + "=Dev.T" + QByteArray::number(i) + "\r\n";
    }
    crowded += "[Sezione1 Tag Tipo]\r\n";
    for (int i = 0; i < 8000; ++i) {
        crowded += "Tipo" + QByteArray::number(i) + "=3\r\n";
    }
    const struct {
        const char* what;
        QByteArray content; // empty: the file is deleted
        const char* cause;
    } cases[] = {
        {"binary bytes", binary, "refused: "},
        {"a count that is no number",
         "[Sezione1 NumeroTag]\r\nNumeroTag=abc\r\n[Sezione1 Tag Create]\r\nNome0=Dev.B\r\n"
         "[Sezione1 Tag Tipo]\r\nTipo0=3\r\n",
         "line 2: NumeroTag is not a number: \"abc\""},
        {"no [Sezione1 Tag Create]",
         "[Sezione1 NumeroTag]\r\nNumeroTag=1\r\n[Sezione1 Tag Tipo]\r\nTipo0=3\r\n",
         "Nome0 is missing or empty: the load stops there"},
        {"no [Sezione1 Tag Tipo]",
         "[Sezione1 NumeroTag]\r\nNumeroTag=1\r\n[Sezione1 Tag Create]\r\nNome0=Dev.B\r\n",
         "missing key Tipo0 in [Sezione1 Tag Tipo]: the load stops there"},
        {"more tags than the capacity", crowded, "more than 8000 tags"},
        {"a deleted file", {}, "(no such file)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(project);
        if (!c.content.isEmpty()) {
            writeFile(project, c.content);
        }
        QFile::remove(app.filePath(QStringLiteral("KVRNLog.log")));
        (void)server.readAllStandardError();
        output.clear();
        ::kill(static_cast<pid_t>(server.processId()), SIGHUP);
        ASSERT_TRUE(waitForLine(server, "tags\n", output)) << output.toStdString();
        EXPECT_TRUE(output.contains("not loaded")) << output.toStdString();
        EXPECT_TRUE(output.contains(", 3 tags")) << output.toStdString();
        EXPECT_FALSE(output.contains(" loaded, ")) << output.toStdString();
        QString errors;
        (void)QTest::qWaitFor([&] {
            errors += QString::fromUtf8(server.readAllStandardError());
            return errors.contains(QLatin1String(c.cause));
        });
        EXPECT_TRUE(errors.contains(QStringLiteral("Il file di configurazione è corrotto")))
            << errors.toStdString();
        EXPECT_TRUE(errors.contains(QLatin1String(c.cause))) << errors.toStdString();
        QFile log(app.filePath(QStringLiteral("KVRNLog.log")));
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        const QString logged = QString::fromLatin1(log.readAll());
        EXPECT_TRUE(logged.contains(QStringLiteral("p.cnf"))) << logged.toStdString();
        EXPECT_TRUE(logged.contains(QLatin1String(c.cause))) << logged.toStdString();
    }

    ::kill(static_cast<pid_t>(server.processId()), SIGTERM);
    ASSERT_TRUE(server.waitForFinished(20000));
    EXPECT_EQ(server.exitCode(), 0);
}

TEST(Headless, AnInstanceLockThatCannotBeMadeIsNotAnotherServer) {
    const QString another =
        QStringLiteral("Non permesso utilizzo di più OPC Server contemporaneamente");
    // A lock held by another process.
    QTemporaryDir held;
    QProcess first;
    startServer(first, held.path());
    QByteArray output;
    ASSERT_TRUE(waitForLine(first, "tags\n", output)) << output.toStdString();
    QProcess second;
    startServer(second, held.path());
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_TRUE(QString::fromUtf8(second.readAllStandardError()).contains(another));
    ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
    ASSERT_TRUE(first.waitForFinished(20000));

    // A lock file that cannot be written, whoever runs the test and wherever the checkout is: the
    // server may create no file larger than 0 bytes (the ignored SIGXFSZ survives the exec, so
    // the write fails with EFBIG instead of killing the process), as on a full disk.
    QTemporaryDir full;
    QProcess refused;
    refused.setChildProcessModifier([] {
        const rlimit none{0, 0};
        std::signal(SIGXFSZ, SIG_IGN);
        if (::setrlimit(RLIMIT_FSIZE, &none) != 0) {
            ::_exit(99);
        }
    });
    refused.setProcessEnvironment(englishMessages());
    startServer(refused, full.path());
    ASSERT_TRUE(refused.waitForFinished(20000));
    const QString errors = QString::fromUtf8(refused.readAllStandardError());
    EXPECT_EQ(refused.exitCode(), 2) << errors.toStdString();
    EXPECT_FALSE(errors.contains(another)) << errors.toStdString();
    EXPECT_TRUE(errors.contains(QStringLiteral("opckvrn.lock"))) << errors.toStdString();
    EXPECT_TRUE(errors.contains(QStringLiteral("File too large"))) << errors.toStdString();
    EXPECT_FALSE(QFile::exists(full.filePath(QStringLiteral("opckvrn.lock"))));

    // A folder the server may not write in, where file modes bind the user running the tests
    // (the super-user ignores them).
    if (::geteuid() != 0) {
        QTemporaryDir readOnly;
        ASSERT_TRUE(QFile::setPermissions(readOnly.path(), QFile::ReadOwner | QFile::ExeOwner));
        QProcess denied;
        denied.setProcessEnvironment(englishMessages());
        startServer(denied, readOnly.path());
        ASSERT_TRUE(denied.waitForFinished(20000));
        const QString cause = QString::fromUtf8(denied.readAllStandardError());
        EXPECT_EQ(denied.exitCode(), 2) << cause.toStdString();
        EXPECT_FALSE(cause.contains(another)) << cause.toStdString();
        EXPECT_TRUE(cause.contains(QStringLiteral("Permission denied"))) << cause.toStdString();
        QFile::setPermissions(readOnly.path(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}
