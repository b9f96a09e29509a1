/*
 * Tests that a session created on a secured channel is tied to the client certificate:
 * CreateSession must name the certificate's application URI, and the session cannot be activated
 * from a None channel. SecuredClient plays the client side of one server connection. Its calls
 * must come in order: open() performs HEL/ACK and an asymmetric OpenSecureChannel and derives both
 * key sets, call() seals one symmetric MSG chunk and joins the reply chunks, createSession() keeps
 * the authentication token and server nonce, and activate() signs that nonce. The fixture writes
 * the client certificate into the trusted folder before it builds the server.
 */
#include "ServerHarness.h"
#include "UaTestClient.h"
#include "opcua/ChunkSecurity.h"
#include "opcua/Crypto.h"
#include "opcua/Server.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

using namespace opcua;
using namespace uatest;

namespace {

// Built on first use and shared by every test here, so the 2048-bit key is generated once; its URI
// urn:test:client is the one the good case of the first test names.
const Identity& clientIdentity() {
    static const Identity id = [] {
        Identity i;
        i.privateKey = generateRsaKey(2048);
        i.certificate = makeSelfSignedCertificate(i.privateKey.get(), "client", "urn:test:client",
                                                  {"localhost"}, {"127.0.0.1"})
                            .value();
        return i;
    }();
    return id;
}

// A client on a secured channel of the server, sealing and opening chunks with its own keys.
class SecuredClient {
public:
    // Every byte the server sends is appended to output_ until a method takes it with
    // std::exchange, and the close callback records that the server dropped the connection.
    SecuredClient(Server& server, const SecurityPolicy& policy, SecurityMode mode)
        : server_(server), policy_(policy), mode_(mode) {
        id_ = server_.openConnection([this](std::string b) { output_ += b; },
                                     [this] { closed = true; });
    }
    // Closes only a connection the server has not already closed, so the id is never closed twice.
    ~SecuredClient() {
        if (!closed) {
            server_.closeConnection(id_);
        }
    }

    bool open() {
        server_.receive(id_, helloChunk());
        // Emptying output_ here keeps the ACK from sitting in front of the OpenSecureChannel
        // answer read below.
        if (std::exchange(output_, {}).substr(0, 3) != "ACK") {
            return false;
        }
        // Kept in a local because both key sets are derived from it together with the server's
        // nonce once the answer arrives.
        const std::string clientNonce = secureRandom(32);
        BinaryWriter w;
        w.writeUInt32(++sequence_);
        w.writeUInt32(++requestId_);
        w.writeNodeId(NodeId(0, EncodingId::OpenSecureChannelRequest));
        writeRequestHeader(w, NodeId(), requestId_);
        w.writeUInt32(0);
        w.writeUInt32(0); // Issue
        w.writeUInt32(static_cast<uint32_t>(mode_));
        w.writeByteString(ByteString(clientNonce));
        w.writeUInt32(600000);
        const Identity& me = clientIdentity();
        // Channel id 0 because the server has not assigned one yet; the chunk is signed with the
        // client key and encrypted for the server certificate, and value() assumes sealing
        // succeeded.
        server_.receive(id_, sealAsymmetric(policy_, 0, me.privateKey.get(), me.certificate.der(),
                                            *server_.certificate(), w.data())
                                 .value());
        // The test relies on the server answering inside receive, so the whole OPN response is
        // already in output_ here.
        const std::string answer = std::exchange(output_, {});
        auto header = readAsymmetricHeader(answer);
        std::string plain;
        if (!header || openAsymmetric(policy_, me.privateKey.get(), *server_.certificate(), answer,
                                      *header, plain) != Status::Good) {
            return false;
        }
        const OpenedChannel opened = readOpenSecureChannelResponse(plain);
        channelId_ = opened.channelId;
        tokenId_ = opened.tokenId;
        // The client's keys use the server nonce as secret and the client nonce as seed; the
        // server's keys swap the two, so each side can open what the other sealed.
        clientKeys_ = deriveKeys(policy_, opened.serverNonce, clientNonce);
        serverKeys_ = deriveKeys(policy_, clientNonce, opened.serverNonce);
        // The channel id, token and keys are stored even when the response reports a failure.
        return opened.good;
    }

    // One request in one chunk; its response opened and joined from the chunks that came back.
    Response call(uint32_t encodingId, const std::function<void(BinaryWriter&)>& body) {
        BinaryWriter w;
        w.writeUInt32(++sequence_);
        w.writeUInt32(++requestId_);
        w.writeNodeId(NodeId(0, encodingId));
        // Before createSession the token is a null NodeId, so CreateSession itself goes out
        // unauthenticated.
        writeRequestHeader(w, authenticationToken, requestId_);
        body(w);
        // Always a single final 'F' chunk, so the body must fit one chunk.
        server_.receive(id_, sealSymmetric(&policy_, mode_, clientKeys_, "MSG", 'F', channelId_,
                                           tokenId_, w.data()));
        std::string message;
        // Splits output_ by the size field at bytes 4–7 of each chunk header: with chunks of 8192
        // and 500 bytes queued, the first pass takes 8192 bytes and appends its body, and the
        // second takes 500 and returns because its type is 'F'.
        while (output_.size() >= 8) {
            BinaryReader sizeReader(std::string_view(output_).substr(4, 4));
            const uint32_t size = sizeReader.readUInt32();
            const std::string chunk = output_.substr(0, size);
            output_.erase(0, size);
            std::string plain;
            EXPECT_EQ(chunk.substr(0, 3), "MSG");
            if (chunk.substr(0, 3) != "MSG" ||
                !openSymmetric(&policy_, mode_, serverKeys_, chunk, plain)) {
                // A chunk of another type, or one that fails to open, ends the call with an empty
                // Response.
                return {};
            }
            // Drops the sequence header so only the message bytes are joined across chunks.
            message += plain.substr(kSequenceHeaderSize);
            if (chunk[3] == 'F') {
                return parseResponse(message);
            }
        }
        // The output ran out before a final chunk arrived.
        ADD_FAILURE() << "no complete response";
        return {};
    }

    Response createSession(const std::string& applicationUri) {
        const std::string nonce = secureRandom(32);
        Response r = call(EncodingId::CreateSessionRequest, [&](BinaryWriter& w) {
            w.writeString(applicationUri);
            w.writeString("urn:test:product");
            w.writeLocalizedText({"", "test client"});
            w.writeInt32(1); // Client
            w.writeNullString();
            w.writeNullString();
            w.writeInt32(0);
            w.writeNullString();
            w.writeString("opc.tcp://localhost:4840");
            w.writeString("secured session");
            w.writeByteString(ByteString(nonce));
            // The certificate whose URI the server compares with the applicationUri written first.
            w.writeByteString(ByteString(clientIdentity().certificate.der()));
            w.writeDouble(60000);
            w.writeUInt32(0);
        });
        // Skips the session id and revised timeout, keeping the token that later calls send and
        // the nonce that activate() must sign.
        if (r.serviceResult == Status::Good) {
            BinaryReader reader(r.rest);
            reader.readNodeId();
            authenticationToken = reader.readNodeId();
            reader.readDouble();
            serverNonce = reader.readByteString().bytes;
        }
        return r;
    }

    // Anonymous, signed with the client's key over the server certificate and nonce.
    Response activate() {
        // Proves possession of the client key over the server certificate DER followed by the
        // latest server nonce; policy_.pss selects the RSA padding.
        const std::string signature = rsaSign(clientIdentity().privateKey.get(), policy_.pss,
                                              server_.certificate()->der() + serverNonce)
                                          .value();
        Response r = call(EncodingId::ActivateSessionRequest, [&](BinaryWriter& w) {
            w.writeString(policy_.signatureAlgorithm);
            w.writeByteString(ByteString(signature));
            w.writeInt32(0);
            w.writeInt32(0);
            w.writeExtensionObject({});
            w.writeNullString();
            w.writeByteString({});
        });
        // The fresh nonce replaces the old one, so a second activate() signs the nonce of the
        // first activation's answer.
        if (r.serviceResult == Status::Good) {
            BinaryReader reader(r.rest);
            serverNonce = reader.readByteString().bytes;
        }
        return r;
    }

    // Public so tests can check that a refused request did not close the connection.
    bool closed = false;
    NodeId authenticationToken;
    std::string serverNonce;

private:
    Server& server_;
    const SecurityPolicy& policy_;
    SecurityMode mode_;
    Server::ConnectionId id_ = 0;
    std::string output_;
    uint32_t channelId_ = 0;
    uint32_t tokenId_ = 0;
    // Shared by open() and call(): every chunk the client sends takes the next sequence number.
    uint32_t sequence_ = 0;
    uint32_t requestId_ = 0;
    SymmetricKeys clientKeys_;
    SymmetricKeys serverKeys_;
};

struct PolicyModeName {
    const char* policy;
    SecurityMode mode;
};

// A server with a PKI folder that trusts the test client's certificate.
struct SecureSessionTest : ::testing::Test {
    QTemporaryDir pki;
    std::unique_ptr<Server> server;

    // The certificate file must exist before the Server is constructed so that its trust list
    // includes the client.
    void SetUp() override {
        ASSERT_TRUE(pki.isValid());
        ASSERT_TRUE(QDir().mkpath(pki.filePath("trusted/certs")));
        QFile trusted(pki.filePath("trusted/certs/client.der"));
        ASSERT_TRUE(trusted.open(QIODevice::WriteOnly));
        const std::string& der = clientIdentity().certificate.der();
        trusted.write(der.data(), static_cast<qint64>(der.size()));
        trusted.close();
        ServerConfig config;
        config.pkiFolder = pki.path().toStdString();
        config.certificateDnsNames = {"localhost"};
        config.certificateAddresses = {"127.0.0.1"};
        server = std::make_unique<Server>(config);
        // SecuredClient encrypts for this certificate, so every test needs it.
        ASSERT_NE(server->certificate(), nullptr);
    }
};

} // namespace

// The session belongs to the application the certificate names: the description's application
// URI must be the one in the certificate's subject alternative name.
TEST_F(SecureSessionTest, CreateSessionComparesTheApplicationUriWithTheCertificate) {
    struct Case {
        const char* applicationUri;
        StatusCode expected;
    };
    const Case cases[] = {
        {"urn:test:client", Status::Good},
        {"urn:test:someone-else", Status::BadCertificateUriInvalid},
        {"", Status::BadCertificateUriInvalid},
    };
    // Each pair runs all three cases, each on a fresh connection to the same server.
    for (const PolicyModeName& pm : {PolicyModeName{"Basic256Sha256", SecurityMode::SignAndEncrypt},
                                     PolicyModeName{"Aes256_Sha256_RsaPss", SecurityMode::Sign}}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(pm.policy) + " '" + c.applicationUri + "'");
            SecuredClient client(*server, *findPolicy(pm.policy), pm.mode);
            ASSERT_TRUE(client.open());
            EXPECT_EQ(client.createSession(c.applicationUri).serviceResult, c.expected);
            // A refused CreateSession is answered without closing the secured channel.
            EXPECT_FALSE(client.closed);
        }
    }
}

// A session made on a secured channel is not taken over from a None channel, whose client
// shows no certificate: neither before its first activation nor after.
TEST_F(SecureSessionTest, SessionOfASecuredChannelIsNotActivatedFromANoneChannel) {
    SecuredClient owner(*server, *findPolicy("Basic256Sha256"), SecurityMode::SignAndEncrypt);
    ASSERT_TRUE(owner.open());
    ASSERT_EQ(owner.createSession("urn:test:client").serviceResult, Status::Good);
    // ServerClient talks over a None channel and shows no certificate.
    ServerClient intruder(*server);
    intruder.openChannel();
    // Makes the intruder's ActivateSession name the owner's session.
    intruder.codec.authenticationToken = owner.authenticationToken;
    EXPECT_EQ(intruder.activate().serviceResult, Status::BadSecurityChecksFailed);
    // The intruder's refused attempt leaves the owner's first activation working.
    EXPECT_EQ(owner.activate().serviceResult, Status::Good);
    EXPECT_EQ(intruder.activate().serviceResult, Status::BadSecurityChecksFailed);
    // The owner's own channel keeps it.
    EXPECT_EQ(owner.activate().serviceResult, Status::Good);
}
