// The program with its operator window (under QT_QPA_PLATFORM=offscreen) as a process.
#include "tests/opcua/UaTestClient.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>

namespace {

// Each wait in this file uses this timeout, so a stuck server turns into a failed expectation
// instead of a test that never returns.
constexpr int kWaitMs = 20000; // guards against a hang only

// A client on a plain socket: channel, session, activation; enough to count as connected.
class Client {
public:
    // Runs the connection steps in a fixed order: TCP connect, HEL answered by ACK, secure channel
    // open accepted by the codec, CreateSession, then ActivateSession. Any failed step returns
    // false at once and leaves the socket in whatever state it reached.
    bool connectClient(quint16 port) {
        socket_.connectToHost(QStringLiteral("127.0.0.1"), port);
        if (!socket_.waitForConnected(kWaitMs)) {
            return false;
        }
        if (!send(codec_.hello()) || next().type != "ACK") {
            return false;
        }
        if (!send(codec_.open()) || !codec_.acceptOpen(next())) {
            return false;
        }
        uatest::Response created =
            call(opcua::EncodingId::CreateSessionRequest, [](opcua::BinaryWriter& w) {
                uatest::writeCreateSessionRequest(w, "opc.tcp://127.0.0.1", 60000);
            });
        if (created.serviceResult != opcua::Status::Good) {
            return false;
        }
        opcua::BinaryReader r(created.rest);
        // In the CreateSession response the session id comes first and is skipped. The
        // authentication token that follows must be stored in the codec before activation, because
        // the next request is built with it.
        r.readNodeId();
        codec_.authenticationToken = r.readNodeId();
        const uatest::Response activated =
            call(opcua::EncodingId::ActivateSessionRequest,
                 [](opcua::BinaryWriter& w) { uatest::writeActivateSessionRequest(w); });
        return activated.serviceResult == opcua::Status::Good;
    }
    // True once the server has closed the connection.
    bool waitClosed() {
        // Incoming data is read and thrown away until the server drops the connection. A timed-out
        // wait counts as failure only if the socket is still connected afterwards, because the
        // disconnect itself can be what ended the wait.
        while (socket_.state() == QAbstractSocket::ConnectedState) {
            if (!socket_.waitForReadyRead(kWaitMs) &&
                socket_.state() == QAbstractSocket::ConnectedState) {
                return false;
            }
            socket_.readAll();
        }
        return true;
    }

private:
    bool send(const std::string& bytes) {
        socket_.write(bytes.data(), static_cast<qint64>(bytes.size()));
        return socket_.waitForBytesWritten(kWaitMs);
    }
    // Complete chunks are cut from buffer_ into pending_, so chunks that arrive in one read are
    // handed out one per call in arrival order. A timeout returns a default Chunk, whose empty
    // type matches neither "ACK" nor "MSG", so the caller fails.
    uatest::Chunk next() {
        for (;;) {
            std::vector<uatest::Chunk> chunks = uatest::takeChunks(buffer_);
            pending_.insert(pending_.end(), chunks.begin(), chunks.end());
            if (!pending_.empty()) {
                uatest::Chunk c = pending_.front();
                pending_.erase(pending_.begin());
                return c;
            }
            if (!socket_.waitForReadyRead(kWaitMs)) {
                return {};
            }
            buffer_ += socket_.readAll().toStdString();
        }
    }
    // Sends one request and takes the next chunk as its answer. A failed send or a non-MSG chunk
    // becomes a BadUnexpectedError response, so callers only need to check serviceResult.
    uatest::Response call(uint32_t encodingId,
                          const std::function<void(opcua::BinaryWriter&)>& body) {
        if (!send(codec_.request(encodingId, body))) {
            return {opcua::NodeId(), 0, opcua::Status::BadUnexpectedError, {}};
        }
        const uatest::Chunk c = next();
        if (c.type != "MSG") {
            return {opcua::NodeId(), 0, opcua::Status::BadUnexpectedError, {}};
        }
        return uatest::parseResponse(c.body);
    }

    QTcpSocket socket_;
    uatest::ClientCodec codec_;
    std::string buffer_;
    std::vector<uatest::Chunk> pending_;
};

} // namespace

// At logout or a service stop nobody answers the close question: a signal asks the clients to
// leave and the program ends.
TEST(Windowed, SigtermWithAClientConnectedEndsWithoutAnyoneAnswering) {
    QTemporaryDir app;
    QDir().mkpath(app.filePath(QStringLiteral("Progetti")));
    const QString project = app.filePath(QStringLiteral("Progetti/p.cnf"));
    // The project declares a single tag, Dev.A, and the settings file names it through progatt, so
    // the program loads it at start.
    writeFile(project, "[Sezione1 NumeroTag]\r\nNumeroTag=1\r\n[Sezione1 Tag Create]\r\n"
                       "Nome0=Dev.A\r\n[Sezione1 Tag Tipo]\r\nTipo0=3\r\n"
                       "[Sezione1 DirittiAccesso]\r\nDA0=1\r\n[Gruppo]\r\nGR0=0\r\n");
    writeFile(app.filePath(QStringLiteral("OPCTKVRN.ini")),
              "[Gestione Progetti]\r\nprogatt=" + project.toUtf8() + "\r\n");
    // Each signal gets its own server process on the same application folder.
    for (const int number : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(number);
        QProcess server;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        server.setProcessEnvironment(environment);
        server.start(QStringLiteral(OPCKVRN_BINARY),
                     {QStringLiteral("--app-dir"), app.path(), QStringLiteral("--opcua-port"),
                      QStringLiteral("0"), QStringLiteral("--opcua-bind"),
                      QStringLiteral("127.0.0.1")});
        QByteArray output;
        // Standard output is collected until it contains " tags\n" or a read times out; the
        // endpoint line is looked for in whatever arrived by then.
        while (!output.contains(" tags\n") && server.waitForReadyRead(kWaitMs)) {
            output += server.readAllStandardOutput();
        }
        const qsizetype at = output.indexOf("opc.tcp://127.0.0.1:");
        ASSERT_GE(at, 0) << output.toStdString();
        const quint16 port = static_cast<quint16>(output.mid(at + 20).split('\n').first().toUInt());
        Client client;
        ASSERT_TRUE(client.connectClient(port));

        ::kill(static_cast<pid_t>(server.processId()), number);
        EXPECT_TRUE(client.waitClosed());
        const bool ended = server.waitForFinished(kWaitMs);
        EXPECT_TRUE(ended);
        // A process that did not end is killed so it does not outlive the test, and the
        // exit-status checks are skipped for it.
        if (!ended) {
            server.kill();
            server.waitForFinished(kWaitMs);
            continue;
        }
        EXPECT_EQ(server.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(server.exitCode(), 0);
    }
}
