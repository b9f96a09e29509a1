/*
 * Plays the service manager for the server's notification protocol and checks the messages the
 * server sends at startup, watchdog, reload and stop. NotifySocket binds an abstract datagram
 * socket and passes its name to the server through NOTIFY_SOCKET. until() then reads datagrams
 * until one carries a given line, or until 20 s pass with nothing. The test expects READY=1 by the
 * time the OPC UA port accepts connections, repeated WATCHDOG=1 at the short interval it sets,
 * RELOADING=1 then READY=1 on SIGHUP, and STOPPING=1 on SIGTERM.
 */
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstring>

namespace {

// The service manager's end: a datagram socket under an abstract name.
class NotifySocket {
public:
    // The pid in the name keeps parallel test runs apart. The leading zero byte puts the name in
    // the abstract namespace, so no file is created and nothing needs removing.
    NotifySocket() {
        name_ = "opckvrn-test-notify-" + QByteArray::number(::getpid());
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        address.sun_path[0] = '\0';
        std::memcpy(address.sun_path + 1, name_.constData(), std::size_t(name_.size()));
        // Abstract names are delimited by length, not by a trailing zero byte. The length is
        // therefore the header, plus the leading zero, plus exactly the name; one byte more would
        // make a different name.
        bound_ = ::bind(fd_, reinterpret_cast<const sockaddr*>(&address),
                        socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name_.size())) == 0;
    }
    ~NotifySocket() { ::close(fd_); }
    bool bound() const { return bound_; }
    // A leading "@" is how NOTIFY_SOCKET names an abstract socket.
    QByteArray variable() const { return "@" + name_; }

    // The next message; empty when none came in 20 s.
    QByteArray next() {
        pollfd waiting{fd_, POLLIN, 0};
        // A timeout, an error or an interrupted wait all give an empty result.
        if (::poll(&waiting, 1, 20000) != 1) {
            return {};
        }
        char buffer[4096];
        // One recv takes one whole datagram; a longer datagram would be cut at 4096 bytes.
        const ssize_t size = ::recv(fd_, buffer, sizeof buffer, 0);
        return size > 0 ? QByteArray(buffer, size) : QByteArray();
    }
    // Reads until a message holds `field` (a whole line); that message, or empty.
    QByteArray until(const QByteArray& field) {
        for (;;) {
            const QByteArray message = next();
            // Matching whole lines keeps "READY=1" from matching inside another field. An empty
            // message means a timeout and ends the wait.
            if (message.isEmpty() || message.split('\n').contains(field)) {
                return message;
            }
        }
    }

private:
    QByteArray name_;
    int fd_ = -1;
    bool bound_ = false;
};

} // namespace

TEST(SystemdService, ReadyOnceListeningWatchdogAndReload) {
    NotifySocket manager;
    ASSERT_TRUE(manager.bound());
    QTemporaryDir app;
    QProcess server;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("NOTIFY_SOCKET"), QString::fromLatin1(manager.variable()));
    // 200000 µs is a 0.2 s watchdog interval, so the three pings below come quickly if the event
    // loop keeps feeding it.
    environment.insert(QStringLiteral("WATCHDOG_USEC"), QStringLiteral("200000"));
    server.setProcessEnvironment(environment);
    // A free port known beforehand, so that the endpoint can be tried the moment READY comes.
    QTcpServer probe;
    // Port 0 makes the system pick a free port; closing the probe frees it for the server.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    server.start(QStringLiteral(OPCKVRN_BINARY),
                 {QStringLiteral("--headless"), QStringLiteral("--app-dir"), app.path(),
                  QStringLiteral("--opcua-port"), QString::number(port),
                  QStringLiteral("--opcua-bind"), QStringLiteral("127.0.0.1")});

    const QByteArray ready = manager.until("READY=1");
    ASSERT_FALSE(ready.isEmpty());
    QTcpSocket client;
    // Connecting right after READY checks that the endpoint already accepts connections when READY
    // is sent.
    client.connectToHost(QStringLiteral("127.0.0.1"), port);
    EXPECT_TRUE(client.waitForConnected(20000)) << client.errorString().toStdString();
    // The folder has no project, hence 0 of 0 devices; the $ ties the status field to the end of
    // the datagram.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("\nSTATUS=\\d+ tags, 0 of 0 devices answering, "
                                                  "0 clients$"))
                    .match(QString::fromUtf8(ready))
                    .hasMatch())
        << ready.toStdString();
    client.abort();

    // The event loop feeds the watchdog again and again.
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(manager.until("WATCHDOG=1").isEmpty()) << i;
    }

    ::kill(static_cast<pid_t>(server.processId()), SIGHUP);
    const QByteArray reloading = manager.until("RELOADING=1");
    ASSERT_FALSE(reloading.isEmpty());
    // The reload notice must carry its monotonic timestamp field alongside RELOADING=1.
    EXPECT_TRUE(reloading.contains("\nMONOTONIC_USEC=")) << reloading.toStdString();
    EXPECT_FALSE(manager.until("READY=1").isEmpty());

    ::kill(static_cast<pid_t>(server.processId()), SIGTERM);
    // STOPPING=1 must arrive before the process exits, and the exit must still be clean.
    EXPECT_FALSE(manager.until("STOPPING=1").isEmpty());
    ASSERT_TRUE(server.waitForFinished(20000));
    EXPECT_EQ(server.exitCode(), 0);
}
