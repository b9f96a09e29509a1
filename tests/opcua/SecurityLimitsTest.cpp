// What a peer with a socket, or with an account, can make the server do: a raw client sends
// what a normal stack would not, and another client's Read must stay answered meanwhile.
#include "ServerHarness.h"
#include "opcua/ChunkSecurity.h"
#include "opcua/Crypto.h"
#include "opcua/Server.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace opcua;
using namespace uatest;

namespace {

Identity makeClient(const std::string& name) {
    Identity i;
    i.privateKey = generateRsaKey(2048);
    i.certificate = makeSelfSignedCertificate(i.privateKey.get(), name, "urn:test:" + name,
                                              {"localhost"}, {"127.0.0.1"})
                        .value();
    return i;
}

const Identity& trustedClient() {
    static const Identity id = makeClient("trusted");
    return id;
}
const Identity& strangerClient() {
    static const Identity id = makeClient("stranger");
    return id;
}

const SecurityPolicy& policy() {
    return *findPolicy("Basic256Sha256");
}

// An OpenSecureChannel Issue request of `who`, signed and encrypted for the server as a client
// stack does; auditEntryId makes the request as large as the caller wants.
std::string sealedOpen(const Identity& who, const Certificate& server,
                       const std::string& auditEntryId = {}) {
    BinaryWriter w;
    w.writeUInt32(1);
    w.writeUInt32(1);
    w.writeNodeId(NodeId(0, EncodingId::OpenSecureChannelRequest));
    w.writeNodeId(NodeId());
    w.writeDateTime(DateTime::now());
    w.writeUInt32(1);
    w.writeUInt32(0);
    w.writeString(auditEntryId);
    w.writeUInt32(10000);
    w.writeExtensionObject({});
    w.writeUInt32(0);
    w.writeUInt32(0); // Issue
    w.writeUInt32(static_cast<uint32_t>(SecurityMode::SignAndEncrypt));
    w.writeByteString(ByteString(secureRandom(32)));
    w.writeUInt32(600000);
    return sealAsymmetric(policy(), 0, who.privateKey.get(), who.certificate.der(), server,
                          w.data())
        .value();
}

// The clear header of an OpenSecureChannel with `who`'s certificate, then random bytes up to
// `size`: costs the sender nothing, and the server a decryption per block if it tries.
std::string junkOpen(const Identity& who, const Certificate& server, size_t size) {
    BinaryWriter security;
    security.writeUInt32(0);
    security.writeString(policy().uri);
    security.writeByteString(ByteString(who.certificate.der()));
    security.writeByteString(ByteString(server.thumbprint()));
    BinaryWriter w;
    w.writeRaw("OPN");
    w.writeByte('F');
    w.writeUInt32(static_cast<uint32_t>(size));
    w.writeRaw(security.data());
    const size_t cipher = size - w.size();
    w.writeRaw(secureRandom(cipher));
    return w.take();
}

// One connection that says HEL and one OpenSecureChannel: Good when the server opened the
// channel, else the status of its ERR.
StatusCode openFrom(Server& server, const std::string& peer, const std::string& open) {
    std::string output;
    bool closed = false;
    const auto id =
        server.openConnection([&](std::string b) { output += b; }, [&] { closed = true; }, peer);
    server.receive(id, helloChunk(65535, 65535));
    output.clear();
    server.receive(id, open);
    if (!closed) {
        server.closeConnection(id);
    }
    if (output.substr(0, 3) == "OPN") {
        return Status::Good;
    }
    if (output.substr(0, 3) != "ERR") {
        return Status::BadUnexpectedError;
    }
    BinaryReader r(std::string_view(output).substr(8));
    return r.readUInt32();
}

StatusCode WriteValue(ServerClient& client, const NodeId& id, const Variant& value) {
    Response r = client.call(EncodingId::WriteRequest, [&](BinaryWriter& w) {
        w.writeInt32(1);
        w.writeNodeId(id);
        w.writeUInt32(AttributeId::Value);
        w.writeNullString();
        w.writeDataValue(DataValue(value));
    });
    BinaryReader reader(r.rest);
    auto results = reader.readArray<StatusCode>([&] { return reader.readStatusCode(); });
    return results.size() == 1 ? results[0] : r.serviceResult;
}

ExtensionObject userToken(const std::string& user, const std::string& password) {
    BinaryWriter w;
    w.writeString("username");
    w.writeString(user);
    w.writeByteString(ByteString(password));
    w.writeNullString(); // in the clear: the fixture allows it on None channels
    return {NodeId(0, EncodingId::UserNameIdentityToken), ExtensionObject::Encoding::Binary,
            w.take()};
}

// A server with a PKI folder that trusts trustedClient(), two accounts, clear passwords on None
// channels (the tests log in over None), and a client that keeps reading through it all.
struct SecurityLimits : ::testing::Test {
    QTemporaryDir pki;
    std::unique_ptr<Server> server;
    std::unique_ptr<ServerClient> observer;
    std::vector<std::string> events;
    ServerConfig config;
    std::map<std::string, std::pair<std::string, UserRole>> accounts = {
        {"op", {"op-secret", UserRole::Operator}},
        {"ro", {"ro-secret", UserRole::ReadOnly}},
    };

    void SetUp() override {
        ASSERT_TRUE(pki.isValid());
        ASSERT_TRUE(QDir().mkpath(pki.filePath("trusted/certs")));
        QFile trusted(pki.filePath("trusted/certs/client.der"));
        ASSERT_TRUE(trusted.open(QIODevice::WriteOnly));
        const std::string& der = trustedClient().certificate.der();
        trusted.write(der.data(), static_cast<qint64>(der.size()));
        trusted.close();
        config.pkiFolder = pki.path().toStdString();
        config.certificateDnsNames = {"localhost"};
        config.certificateAddresses = {"127.0.0.1"};
        config.allowPasswordWithoutEncryption = true;
    }

    void start() {
        server = std::make_unique<Server>(config);
        ASSERT_NE(server->certificate(), nullptr);
        server->setSecurityEventHandler([this](const std::string& e) { events.push_back(e); });
        server->setUserCheck([this](const std::string& user, const std::string& password) {
            auto it = accounts.find(user);
            return it != accounts.end() && it->second.first == password
                       ? std::optional<UserRole>(it->second.second)
                       : std::nullopt;
        });
        server->setAccountStamp([this](const std::string& user) {
            auto it = accounts.find(user);
            return it == accounts.end()
                       ? std::string()
                       : std::string(roleName(it->second.second)) + it->second.first;
        });
        observer = std::make_unique<ServerClient>(*server, "198.51.100.1");
        observer->openChannel();
        observer->createSession();
    }

    // The observer's Read of the server state, answered with a value.
    bool observerReads() {
        Response r = observer->call(EncodingId::ReadRequest, [](BinaryWriter& w) {
            writeReadRequest(w, {{NodeId(0, Ns0::ServerStatusState), AttributeId::Value}});
        });
        auto values = readValues(r);
        return r.serviceResult == Status::Good && values.size() == 1 &&
               values[0].status == Status::Good;
    }

    uint32_t summary(uint32_t id) {
        Response r = observer->call(EncodingId::ReadRequest, [&](BinaryWriter& w) {
            writeReadRequest(w, {{NodeId(0, id), AttributeId::Value}});
        });
        auto values = readValues(r);
        const uint32_t* value = values.size() == 1 ? values[0].value.scalar<uint32_t>() : nullptr;
        return value ? *value : 0xffffffff;
    }

    bool logged(const std::string& part) const {
        for (const std::string& e : events) {
            if (e.find(part) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    // A client of the address with an anonymous session, for logins as one user or another.
    std::unique_ptr<ServerClient> sessionFrom(const std::string& address) {
        auto client = std::make_unique<ServerClient>(*server, address);
        client->openChannel();
        client->createSession();
        return client;
    }

    StatusCode login(ServerClient& client, const std::string& user, const std::string& password) {
        return client.activate(userToken(user, password)).serviceResult;
    }
};

} // namespace

// An untrusted certificate is judged from the clear header: the junk after it is never
// decrypted, and the certificate is kept for an administrator as any refused one.
TEST_F(SecurityLimits, OpenSecureChannelJudgesTheCertificateBeforeDecrypting) {
    start();
    const Certificate& own = *server->certificate();
    EXPECT_EQ(openFrom(*server, "192.0.2.1", junkOpen(strangerClient(), own, 65535)),
              Status::BadSecurityChecksFailed);
    EXPECT_TRUE(QFile::exists(pki.filePath(
        "rejected/certs/" + QString::fromStdString(strangerClient().certificate.thumbprintHex()) +
        ".der")));
    EXPECT_TRUE(logged("client certificate refused"));
    EXPECT_TRUE(observerReads());
}

// A trusted client's request needs a few hundred bytes: a larger encrypted part is refused
// before the private key is used, even when properly sealed.
TEST_F(SecurityLimits, OpenSecureChannelLargerThanTheRequestNeedsIsRefused) {
    start();
    const Certificate& own = *server->certificate();
    EXPECT_EQ(openFrom(*server, "192.0.2.1", sealedOpen(trustedClient(), own)), Status::Good);
    EXPECT_EQ(openFrom(*server, "192.0.2.1", sealedOpen(trustedClient(), own, "a")), Status::Good);
    EXPECT_EQ(
        openFrom(*server, "192.0.2.2", sealedOpen(trustedClient(), own, std::string(20000, 'a'))),
        Status::BadSecurityChecksFailed);
    // A copied trusted certificate with junk: decrypted, but only as much as the bound allows.
    EXPECT_EQ(openFrom(*server, "192.0.2.3", junkOpen(trustedClient(), own, 65535)),
              Status::BadSecurityChecksFailed);
    EXPECT_TRUE(observerReads());
}

// An address that keeps sending refused OpenSecureChannel requests is refused at once for a
// while, its own good requests too; other addresses are not; each refusal counts for security.
TEST_F(SecurityLimits, RepeatedRefusedOpenSecureChannelsPauseTheAddress) {
    start();
    const Certificate& own = *server->certificate();
    const std::string junk = junkOpen(trustedClient(), own, 65535); // a copied certificate
    for (uint32_t i = 0; i < config.maxRefusedOpens; ++i) {
        EXPECT_EQ(openFrom(*server, "192.0.2.7", junk), Status::BadSecurityChecksFailed) << i;
        EXPECT_TRUE(observerReads()) << i;
    }
    EXPECT_TRUE(logged("secure channels from 192.0.2.7 refused for 10 s"));
    EXPECT_EQ(openFrom(*server, "192.0.2.7", sealedOpen(trustedClient(), own)),
              Status::BadTcpServerTooBusy);
    EXPECT_EQ(openFrom(*server, "192.0.2.8", sealedOpen(trustedClient(), own)), Status::Good);
    EXPECT_TRUE(observerReads());
    EXPECT_EQ(summary(Ns0::SummarySecurityRejectedRequestsCount), config.maxRefusedOpens + 1);
    EXPECT_EQ(summary(Ns0::SummaryRejectedRequestsCount), config.maxRefusedOpens + 1);
}

// Anonymous sessions have the operator's rights unless the settings give them the reader's.
TEST_F(SecurityLimits, AnonymousRoleDecidesWhatAnonymousSessionsMayWrite) {
    const struct {
        UserRole role;
        StatusCode write;
        bool writeBit;
    } cases[] = {{UserRole::Operator, Status::Good, true},
                 {UserRole::ReadOnly, Status::BadUserAccessDenied, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.role == UserRole::Operator ? "operator" : "readonly");
        config.anonymousRole = c.role;
        start();
        int written = 0;
        server->setWriteHandler([&](ItemHandle, const Variant&) { ++written; });
        ASSERT_NE(server->createItem("Dev.Set", Variant::scalar(1.0), 192, ItemAccess::ReadWrite),
                  0);
        auto anonymous = sessionFrom("192.0.2.20");
        Response level = anonymous->call(EncodingId::ReadRequest, [](BinaryWriter& w) {
            writeReadRequest(w, {{NodeId(2, "Dev.Set"), AttributeId::UserAccessLevel}});
        });
        auto values = readValues(level);
        ASSERT_EQ(values.size(), 1u);
        ASSERT_NE(values[0].value.scalar<uint8_t>(), nullptr);
        EXPECT_EQ((*values[0].value.scalar<uint8_t>() & 2) != 0, c.writeBit);
        EXPECT_EQ(WriteValue(*anonymous, NodeId(2, "Dev.Set"), Variant::scalar(2.0)), c.write);
        EXPECT_EQ(written, c.write == Status::Good ? 1 : 0);
        // A user's role is its own whatever the anonymous one.
        ASSERT_EQ(login(*anonymous, "op", "op-secret"), Status::Good);
        EXPECT_EQ(WriteValue(*anonymous, NodeId(2, "Dev.Set"), Variant::scalar(3.0)), Status::Good);
        anonymous.reset();
        observer.reset();
        server.reset();
    }
}

// A client with an account of its own guesses another account's password between its own
// good logins: the guesses count for the account guessed at and for the address, and its own
// good logins clear neither.
TEST_F(SecurityLimits, GoodLoginsToOneAccountDoNotHideGuessesAtAnother) {
    start();
    auto attacker = sessionFrom("192.0.2.30");
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(login(*attacker, "op", "guess " + std::to_string(i)),
                  Status::BadUserAccessDenied);
        login(*attacker, "ro", "ro-secret");
        EXPECT_TRUE(observerReads()) << i;
    }
    // The right password comes too late, from this address or any other.
    EXPECT_EQ(login(*attacker, "op", "op-secret"), Status::BadUserAccessDenied);
    auto other = sessionFrom("192.0.2.31");
    EXPECT_EQ(login(*other, "op", "op-secret"), Status::BadUserAccessDenied);
    EXPECT_EQ(login(*other, "ro", "ro-secret"), Status::Good);
    EXPECT_TRUE(logged("logins from 192.0.2.30 paused"));
    EXPECT_TRUE(logged("logins of user \"op\" paused"));
    EXPECT_FALSE(logged("logins from 192.0.2.31 paused"));
}

// IPv6 addresses hold colons: each address counts on its own, not its first groups.
TEST_F(SecurityLimits, FailedLoginsCountByTheWholeAddress) {
    start();
    auto first = sessionFrom("fd00::1");
    for (uint32_t i = 0; i < config.maxFailedLogins; ++i) {
        EXPECT_EQ(login(*first, "nobody-" + std::to_string(i), "x"), Status::BadUserAccessDenied);
    }
    EXPECT_EQ(login(*first, "ro", "ro-secret"), Status::BadUserAccessDenied);
    auto second = sessionFrom("fd00::2");
    EXPECT_EQ(login(*second, "ro", "ro-secret"), Status::Good);
    EXPECT_TRUE(logged("logins from fd00::1 paused"));
}

// Removing an account or changing its password ends the sessions logged in with it at their
// next request; other sessions carry on.
TEST_F(SecurityLimits, WithdrawnAccountsEndTheirSessions) {
    start();
    auto op = sessionFrom("192.0.2.40");
    auto ro = sessionFrom("192.0.2.41");
    auto other = sessionFrom("192.0.2.42");
    ASSERT_EQ(login(*op, "op", "op-secret"), Status::Good);
    ASSERT_EQ(login(*ro, "ro", "ro-secret"), Status::Good);
    accounts["op2"] = {"op2-secret", UserRole::Operator};
    ASSERT_EQ(login(*other, "op2", "op2-secret"), Status::Good);
    auto readState = [](ServerClient& c) {
        return c
            .call(
                EncodingId::ReadRequest,
                [](BinaryWriter& w) {
                    writeReadRequest(w, {{NodeId(0, Ns0::ServerStatusState), AttributeId::Value}});
                })
            .serviceResult;
    };
    EXPECT_EQ(readState(*op), Status::Good);
    accounts["op"].first = "changed"; // --set-password
    accounts.erase("ro");             // --remove-user
    EXPECT_EQ(readState(*op), Status::BadSessionIdInvalid);
    EXPECT_EQ(readState(*ro), Status::BadSessionIdInvalid);
    EXPECT_EQ(readState(*other), Status::Good);
    EXPECT_TRUE(observerReads());
    EXPECT_TRUE(logged("session of user \"ro\" from 192.0.2.41 ended"));
    // The new password logs in again.
    auto again = sessionFrom("192.0.2.40");
    EXPECT_EQ(login(*again, "op", "changed"), Status::Good);
    EXPECT_EQ(readState(*again), Status::Good);
}

// Each password check is a PBKDF2 hash on the event loop: an address, and the server, have a
// budget of checks; logins beyond it are refused unchecked and the event log says so once.
TEST_F(SecurityLimits, PasswordChecksHaveABudgetPerAddressAndForTheServer) {
    config.loginCheckBurstPerAddress = 3;
    config.loginChecksPerSecondPerAddress = 0.001; // no refill while the test runs
    config.loginCheckBurst = 5;
    config.loginChecksPerSecond = 0.001;
    start();
    auto attacker = sessionFrom("192.0.2.50");
    for (uint32_t i = 0; i < config.loginCheckBurstPerAddress; ++i) {
        EXPECT_EQ(login(*attacker, "ro", "ro-secret"), Status::Good) << i;
        EXPECT_TRUE(observerReads());
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(login(*attacker, "ro", "ro-secret"), Status::BadTcpServerTooBusy) << i;
        EXPECT_TRUE(observerReads());
    }
    EXPECT_TRUE(logged("logins from 192.0.2.50 refused"));
    auto second = sessionFrom("192.0.2.51");
    EXPECT_EQ(login(*second, "op", "op-secret"), Status::Good);
    EXPECT_EQ(login(*second, "op", "op-secret"), Status::Good);
    auto third = sessionFrom("192.0.2.52");
    EXPECT_EQ(login(*third, "op", "op-secret"), Status::BadTcpServerTooBusy);
    EXPECT_TRUE(logged("logins refused from every address"));
    EXPECT_EQ(std::count_if(events.begin(), events.end(),
                            [](const std::string& e) {
                                return e.find("logins from 192.0.2.50 refused") !=
                                       std::string::npos;
                            }),
              1);
}
