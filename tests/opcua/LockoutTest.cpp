// Clients from one address must not lock out the others: connection and session caps checked
// over loopback sockets from two addresses, 127.0.0.2 filling the server and 127.0.0.1 still
// getting a connection and a session.
#include "ServerHarness.h"
#include "UaTestClient.h"
#include "opcua/Server.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace opcua;
using namespace uatest;

constexpr char kHolder[] = "127.0.0.2";
constexpr char kOther[] = "127.0.0.1";

// One client connection from a chosen loopback address.
class LoopbackClient {
public:
    LoopbackClient(const char* from, uint16_t port) {
        socket_.bind(QHostAddress(QString::fromLatin1(from)));
        QObject::connect(&socket_, &QTcpSocket::readyRead,
                         [this] { received_ += socket_.readAll().toStdString(); });
        socket_.connectToHost(QHostAddress::LocalHost, port);
    }

    bool closed() const { return socket_.state() == QAbstractSocket::UnconnectedState; }

    // Sends the Hello; true once the server acknowledged it, false once it closed the
    // connection instead.
    bool hello() {
        write(codec.hello());
        const bool settled = QTest::qWaitFor([&] {
            take();
            return !other_.empty() || closed();
        });
        return settled && !other_.empty() && other_.front().type == "ACK";
    }

    bool openChannel() {
        if (!hello()) {
            return false;
        }
        write(codec.open());
        if (!QTest::qWaitFor([&] {
                take();
                return other_.size() >= 2 || closed();
            })) {
            return false;
        }
        return other_.size() >= 2 && codec.acceptOpen(other_[1]);
    }

    Response call(uint32_t encodingId, const std::function<void(BinaryWriter&)>& body) {
        uint32_t requestId = 0;
        write(codec.request(encodingId, body, &requestId));
        (void)QTest::qWaitFor([&] {
            take();
            return responses_.count(requestId) != 0 || closed();
        });
        auto it = responses_.find(requestId);
        if (it == responses_.end()) {
            Response none;
            none.serviceResult = Status::BadTimeout;
            return none;
        }
        return parseResponse(it->second);
    }

    // CreateSession asking for an hour, then ActivateSession: the first failure, or Good.
    StatusCode session(double* revisedTimeoutMs = nullptr) {
        Response created = call(EncodingId::CreateSessionRequest, [](BinaryWriter& w) {
            writeCreateSessionRequest(w, "opc.tcp://127.0.0.1", 3600000);
        });
        if (created.serviceResult != Status::Good) {
            return created.serviceResult;
        }
        BinaryReader r(created.rest);
        r.readNodeId();
        codec.authenticationToken = r.readNodeId();
        const double revised = r.readDouble();
        if (revisedTimeoutMs) {
            *revisedTimeoutMs = revised;
        }
        return call(EncodingId::ActivateSessionRequest,
                    [](BinaryWriter& w) { writeActivateSessionRequest(w); })
            .serviceResult;
    }

    // A Read of the server's state on the current session.
    StatusCode read() {
        Response r = call(EncodingId::ReadRequest, [](BinaryWriter& w) {
            writeReadRequest(w, {{NodeId(0, 2259), 13}});
        });
        if (r.serviceResult != Status::Good) {
            return r.serviceResult;
        }
        auto values = readValues(r);
        return values.size() == 1 ? values[0].status : Status::BadUnexpectedError;
    }

    // As a killed client: the connection goes, no CloseSession.
    void kill() { socket_.abort(); }

    ClientCodec codec;

private:
    void write(const std::string& bytes) {
        if (!QTest::qWaitFor(
                [&] { return socket_.state() == QAbstractSocket::ConnectedState || closed(); }) ||
            closed()) {
            return;
        }
        socket_.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }

    void take() {
        for (auto& c : takeChunks(received_)) {
            if (c.type == "MSG") {
                partial_ += c.body;
                if (c.chunkType == 'F') {
                    responses_[c.requestId] = std::move(partial_);
                    partial_.clear();
                }
            } else {
                other_.push_back(std::move(c));
            }
        }
    }

    QTcpSocket socket_;
    std::string received_;
    std::string partial_;
    std::vector<Chunk> other_;
    std::map<uint32_t, std::string> responses_;
};

std::unique_ptr<Server> listening(ServerConfig config) {
    config.bindAddress = "127.0.0.1";
    config.port = 0;
    auto server = std::make_unique<Server>(config);
    EXPECT_TRUE(server->listen()) << server->errorString();
    return server;
}

// Another address gets a connection, a session and a read.
void expectOtherClientServed(Server& server) {
    LoopbackClient other(kOther, server.port());
    ASSERT_TRUE(other.openChannel());
    ASSERT_EQ(other.session(), Status::Good);
    EXPECT_EQ(other.read(), Status::Good);
}

TEST(Lockout, OneAddressCannotTakeEveryConnection) {
    const struct {
        const char* what;
        uint32_t perPeer;
        size_t held; // connections the holder gets of ten tried
    } cases[] = {
        {"the cap per address", 4, 4},
        {"the places kept for other addresses", 20, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ServerConfig config;
        config.maxConnections = 10;
        config.maxConnectionsPerPeer = c.perPeer;
        auto server = listening(config);
        // Sockets that only send a Hello, as many as the server has places.
        std::vector<std::unique_ptr<LoopbackClient>> holders;
        size_t acknowledged = 0;
        for (int i = 0; i < 10; ++i) {
            holders.push_back(std::make_unique<LoopbackClient>(kHolder, server->port()));
            acknowledged += holders.back()->hello() ? 1 : 0;
        }
        EXPECT_EQ(acknowledged, c.held);
        expectOtherClientServed(*server);
    }
}

TEST(Lockout, SessionsLeavePlacesForOtherAddressesAndDeadOnesMakeWay) {
    ServerConfig config;
    config.maxSessions = 10;
    auto server = listening(config);
    auto holder = std::make_unique<LoopbackClient>(kHolder, server->port());
    ASSERT_TRUE(holder->openChannel());
    double revised = 0;
    ASSERT_EQ(holder->session(&revised), Status::Good);
    // An hour asked, the bound granted.
    EXPECT_EQ(revised, ServerConfig().maxSessionTimeoutMs);
    EXPECT_LE(revised, 600000);
    int held = 1;
    while (held < 20 && holder->session() == Status::Good) {
        ++held;
    }
    EXPECT_EQ(held, 9); // the last place is kept for an address that holds no session
    expectOtherClientServed(*server);
    ASSERT_EQ(server->statistics().sessions, 10u);

    // The holder goes away: its sessions lose their channel and make way for new ones.
    holder->kill();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server->statistics().connections == 0; }));
    expectOtherClientServed(*server);
    expectOtherClientServed(*server);
}

TEST(Lockout, AKilledClientGetsSessionsAgainFromItsAddress) {
    ServerConfig config;
    config.maxSessionsPerPeer = 4;
    auto server = listening(config);
    auto killed = std::make_unique<LoopbackClient>(kHolder, server->port());
    ASSERT_TRUE(killed->openChannel());
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(killed->session(), Status::Good);
    }
    EXPECT_EQ(killed->session(), Status::BadTooManySessions); // the cap holds for live ones
    killed->kill();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server->statistics().connections == 0; }));

    LoopbackClient restarted(kHolder, server->port());
    ASSERT_TRUE(restarted.openChannel());
    EXPECT_EQ(restarted.session(), Status::Good);
    EXPECT_EQ(restarted.read(), Status::Good);
}

} // namespace
