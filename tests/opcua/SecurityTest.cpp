/*
 * Unit tests for the cryptographic helpers, the account file format and the security handling of
 * SecureChannel. The crypto tests check P_SHA256, HMAC and AES-CBC against fixed vectors, the
 * order in which keys are cut from P_SHA256, padding, RSA signing and encryption for each policy,
 * and certificate parsing. SecuredHarness builds a SecureChannel with a fixed clock and a
 * ChannelSecurity it owns, and plays the client with the same sealing functions, keeping the
 * client and server key sets in step across Issue and Renew. The channel tests cover every policy
 * and mode, tampered and replayed chunks, configurations the server does not offer, and the rules
 * for renewal.
 */
#include "UaTestClient.h"
#include "opcua/ChunkSecurity.h"
#include "opcua/Crypto.h"
#include "opcua/SecureChannel.h"
#include "opcua/UserAccounts.h"

#include <gtest/gtest.h>

using namespace opcua;
using namespace uatest;

namespace {

// value() assumes the literal is valid hex; every caller passes a fixed string.
std::string hex(std::string_view hex) {
    return fromHex(hex).value();
}

// The certificate URI is "urn:test:" plus the name, which CertificateCarriesTheApplicationUri
// checks for "server".
Identity makeIdentity(const std::string& name, int bits = 2048) {
    Identity id;
    id.privateKey = generateRsaKey(bits);
    id.certificate = makeSelfSignedCertificate(id.privateKey.get(), name, "urn:test:" + name,
                                               {"localhost"}, {"127.0.0.1"})
                         .value();
    return id;
}

// Built once and shared, so the RSA keys are generated only on first use.
const Identity& serverIdentity() {
    static const Identity id = makeIdentity("server");
    return id;
}
const Identity& clientIdentity() {
    static const Identity id = makeIdentity("client");
    return id;
}

} // namespace

TEST(Crypto, KnownVectors) {
    // P_SHA256 as the TLS 1.2 PRF uses it (secret, "test label" + seed).
    EXPECT_EQ(toHex(pSha256(hex("9bbe436ba940f017b17652849a71db35"),
                            "test label" + hex("a0ba9f936cda311827a6f796ffd5198c"), 100)),
              "e3f229ba727be17b8d122620557cd453c2aab21d07c3d495329b52d4e61edb5a6b301791e90d35c9c9a4"
              "6b4e14baf9af0fa022f7077def17abfd3797c0564bab4fbc91666e9def9b97fce34f796789baa48082d1"
              "22ee42c5a72e5a5110fff70187347b66");
    // HMAC-SHA256, RFC 4231 case 2.
    EXPECT_EQ(toHex(hmacSha256("Jefe", "what do ya want for nothing?")),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    // AES-CBC, NIST SP 800-38A F.2.1 and F.2.5 (first block).
    struct Aes {
        const char* key;
        const char* cipher;
    };
    // One 16-byte plaintext block and one IV under a 128-bit and a 256-bit key; a single block
    // gives exactly one block of ciphertext, compared in full.
    for (const Aes& c :
         {Aes{"2b7e151628aed2a6abf7158809cf4f3c", "7649abac8119b246cee98e9b12e9197d"},
          Aes{"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
              "f58c4c04d6e5f1ba779eabfb5f7bfbd6"}}) {
        std::string data = hex("6bc1bee22e409f96e93d7e117393172a");
        // aesCbc works in place on data, with true meaning encrypt, so the same buffer is
        // decrypted back to the plaintext below.
        ASSERT_TRUE(aesCbc(true, hex(c.key), hex("000102030405060708090a0b0c0d0e0f"), data));
        EXPECT_EQ(toHex(data), c.cipher);
        ASSERT_TRUE(aesCbc(false, hex(c.key), hex("000102030405060708090a0b0c0d0e0f"), data));
        EXPECT_EQ(toHex(data), "6bc1bee22e409f96e93d7e117393172a");
    }
}

// deriveKeys cuts the P_SHA256 stream into a 32-byte signing key, the policy's encryption key and
// a 16-byte IV, in that order; for Aes128_Sha256_RsaOaep that is 32+16+16 = 64 bytes: signing
// 0–31, encryption 32–47, IV 48–63.
TEST(Crypto, KeysAreCutFromPSha256InOrder) {
    // Fixed nonces make both derivations deterministic so they can be compared byte for byte.
    const std::string clientNonce(32, '\x11');
    const std::string serverNonce(32, '\x22');
    for (const auto& policy : securityPolicies()) {
        // The client's keys come from the server's nonce as secret and its own as seed.
        const SymmetricKeys k = deriveKeys(policy, serverNonce, clientNonce);
        const std::string all =
            pSha256(serverNonce, clientNonce, 32 + policy.encryptionKeyLength + 16);
        EXPECT_EQ(k.signingKey, all.substr(0, 32)) << policy.name;
        EXPECT_EQ(k.encryptionKey, all.substr(32, policy.encryptionKeyLength)) << policy.name;
        EXPECT_EQ(k.iv, all.substr(32 + policy.encryptionKeyLength)) << policy.name;
    }
    // Shows the encryption key length differs by policy, so the IV offset really depends on it.
    EXPECT_EQ(findPolicy("Aes128_Sha256_RsaOaep")->encryptionKeyLength, 16u);
}

TEST(Crypto, PaddingFillsTheBlockAndIsChecked) {
    struct Case {
        size_t plain, signature, block;
        bool extra;
    };
    // Each case gives plain, signature and block sizes and whether the extra size byte is used:
    // for 24/32/16, 24+32 = 56, so the padding must make 64 or another multiple of 16.
    for (const Case& c :
         {Case{24, 32, 16, false}, Case{23, 32, 16, false}, Case{9, 32, 16, false},
          Case{100, 256, 214, false}, Case{100, 512, 446, true}, Case{1000, 512, 446, true}}) {
        const std::string padding = makePadding(c.plain, c.signature, c.block, c.extra);
        EXPECT_EQ((c.plain + padding.size() + c.signature) % c.block, 0u);
        const std::string data = std::string(c.plain, 'p') + padding;
        // paddingLength reads the padding back from the end of data and must find exactly what
        // makePadding added.
        EXPECT_EQ(paddingLength(data, c.extra), padding.size());
        std::string altered = data;
        // Only padding longer than its size byte or bytes has a filler byte to alter; index
        // c.plain is the first padding byte.
        if (padding.size() > (c.extra ? 2u : 1u)) {
            altered[c.plain] ^= 1; // a padding byte differs from the size
            EXPECT_FALSE(paddingLength(altered, c.extra));
        }
    }
    // Three bytes of 9 claim more padding than the data holds, so the length is refused.
    EXPECT_FALSE(paddingLength(std::string(3, '\x09'), false)); // longer than the data
}

TEST(Crypto, RsaSignaturesAndEncryptionOfEveryPolicy) {
    const Identity& id = serverIdentity();
    const std::string data(1000, 'd');
    for (const auto& policy : securityPolicies()) {
        auto sig = rsaSign(id.privateKey.get(), policy.pss, data);
        ASSERT_TRUE(sig) << policy.name;
        // A 2048-bit key gives 256-byte signatures and RSA blocks.
        EXPECT_EQ(sig->size(), 256u);
        EXPECT_TRUE(rsaVerify(id.certificate.publicKey(), policy.pss, data, *sig));
        EXPECT_FALSE(rsaVerify(id.certificate.publicKey(), policy.pss, data + "x", *sig));
        EXPECT_FALSE(rsaVerify(id.certificate.publicKey(), !policy.pss, data, *sig));
        auto cipher = rsaEncrypt(id.certificate.publicKey(), policy.oaepSha256, data);
        ASSERT_TRUE(cipher);
        // The 1000 bytes need several RSA blocks, so the ciphertext is a whole number of 256-byte
        // blocks.
        EXPECT_EQ(cipher->size() % 256, 0u);
        EXPECT_EQ(rsaDecrypt(id.privateKey.get(), policy.oaepSha256, *cipher), data);
        // Decrypting with the other OAEP hash must fail rather than return altered data.
        EXPECT_FALSE(rsaDecrypt(id.privateKey.get(), !policy.oaepSha256, *cipher));
    }
}

TEST(Crypto, CertificateCarriesTheApplicationUri) {
    const Certificate& c = serverIdentity().certificate;
    EXPECT_EQ(c.applicationUri(), "urn:test:server");
    // 256 bytes is the modulus of the 2048-bit key made by makeIdentity.
    EXPECT_EQ(c.keyBytes(), 256u);
    EXPECT_EQ(c.thumbprint(), sha1(c.der()));
    // A trailing byte or a missing one both make fromDer refuse the certificate.
    EXPECT_FALSE(Certificate::fromDer(c.der() + "x"));
    EXPECT_FALSE(Certificate::fromDer(c.der().substr(0, c.der().size() - 1)));
}

TEST(UserAccounts, HashesVerifyAndSurviveTheFileFormat) {
    UserAccounts accounts;
    // 1000 iterations keep PBKDF2 quick; text() must store only hashes, as the check for "secret"
    // below shows.
    accounts.set("op", UserRole::Operator, "secret", 1000);
    accounts.set("ro", UserRole::ReadOnly, "other", 1000);
    std::string error;
    auto back = UserAccounts::parse(accounts.text(), &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->verify("op", "secret"), UserRole::Operator);
    EXPECT_EQ(back->verify("ro", "other"), UserRole::ReadOnly);
    EXPECT_FALSE(back->verify("op", "Secret"));
    EXPECT_FALSE(back->verify("nobody", "secret"));
    EXPECT_EQ(accounts.text().find("secret"), std::string::npos);
    // Each line is refused for one field: a salt or hash that is not hex, an unknown role, an
    // unknown algorithm, a user name with other characters, or zero iterations.
    for (const char* bad : {"op operator pbkdf2-sha256 1000 00 zz\n",
                            "op admin pbkdf2-sha256 1000 00 "
                            "00\n",
                            "op operator md5 1000 00 00\n", "b@d! operator pbkdf2-sha256 1 00 00\n",
                            "op operator pbkdf2-sha256 0 0011 "
                            "0000000000000000000000000000000000000000000000000000000000000000\n"}) {
        EXPECT_FALSE(UserAccounts::parse(bad, &error)) << bad;
    }
}

namespace {

// A secured channel driven by a client of its own (the same sealing code, the client's keys).
struct SecuredHarness {
    const SecurityPolicy& policy;
    SecurityMode mode;
    // Owned here and passed to the channel by pointer, so a test may change it after construction
    // as long as it does so before open().
    ChannelSecurity security;
    std::string output;
    bool closed = false;
    std::vector<std::pair<uint32_t, std::string>> requests;
    // The fixed clock the channel reads through its lambda; no test here advances it.
    int64_t now = 1000;
    std::unique_ptr<SecureChannel> channel;
    uint32_t channelId = 0;
    uint32_t tokenId = 0;
    uint32_t sequence = 0;
    SymmetricKeys clientKeys;
    SymmetricKeys serverKeys;
    // Read by checkCertificate on every call, so clearing it between Issue and Renew makes only
    // the renewal see a refused certificate.
    bool trusted = true;     // what the trust list says of the client certificate
    std::string clientNonce; // of the last OpenSecureChannel
    // When set, open() resends the previous clientNonce, for the renewal test.
    bool reuseNonce = false;

    SecuredHarness(const SecurityPolicy& p, SecurityMode m) : policy(p), mode(m) {
        security.identity = serverIdentity();
        security.secured = {{&policy, mode}};
        security.checkCertificate = [this](const Certificate&, const std::string&) {
            return trusted ? Status::Good : Status::BadSecurityChecksFailed;
        };
        // Channel id 7; the callbacks collect output, record closing and record each delivered
        // request with its id.
        channel = std::make_unique<SecureChannel>(
            7,
            SecureChannel::Callbacks{
                [this](std::string b) { output += b; }, [this] { closed = true; },
                [this](uint32_t id, std::string_view msg) { requests.emplace_back(id, msg); }},
            [this] { return now; }, TransportLimits{}, &security);
    }

    std::string take() { return std::exchange(output, {}); }

    // Issue or renew; false when the answer is not a valid OpenSecureChannel response.
    bool open(uint32_t requestType) {
        // HEL/ACK happens only for Issue (0); a renewal (1) runs on the already open connection.
        if (requestType == 0) {
            channel->receive(helloChunk(65535, 65535));
            if (take().substr(0, 3) != "ACK") {
                return false;
            }
        }
        if (!reuseNonce) {
            clientNonce = secureRandom(32);
        }
        BinaryWriter w;
        w.writeUInt32(++sequence);
        // The request id equals the sequence number here.
        w.writeUInt32(sequence);
        w.writeNodeId(NodeId(0, EncodingId::OpenSecureChannelRequest));
        writeRequestHeader(w, NodeId(), 1);
        w.writeUInt32(0);
        w.writeUInt32(requestType);
        w.writeUInt32(static_cast<uint32_t>(mode));
        w.writeByteString(ByteString(clientNonce));
        w.writeUInt32(600000);
        const Identity& client = clientIdentity();
        auto chunk =
            sealAsymmetric(policy, channelId, client.privateKey.get(), client.certificate.der(),
                           serverIdentity().certificate, w.data());
        channel->receive(chunk.value());
        const std::string answer = take();
        auto header = readAsymmetricHeader(answer);
        std::string plain;
        if (!header || openAsymmetric(policy, client.privateKey.get(), serverIdentity().certificate,
                                      answer, *header, plain) != Status::Good) {
            return false;
        }
        const OpenedChannel opened = readOpenSecureChannelResponse(plain);
        channelId = opened.channelId;
        tokenId = opened.tokenId;
        // Each open overwrites the keys and the token, so a test that needs the old ones must copy
        // them first.
        clientKeys = deriveKeys(policy, opened.serverNonce, clientNonce);
        serverKeys = deriveKeys(policy, clientNonce, opened.serverNonce);
        return opened.good;
    }

    std::string message(uint32_t requestId, const std::string& body) {
        BinaryWriter w;
        w.writeUInt32(++sequence);
        w.writeUInt32(requestId);
        w.writeRaw(body);
        // Uses the current token and keys, whichever a test last put into the fields.
        return sealSymmetric(&policy, mode, clientKeys, "MSG", 'F', channelId, tokenId, w.data());
    }

    StatusCode error() {
        const std::string out = take();
        if (out.substr(0, 3) != "ERR") {
            return Status::Good;
        }
        // An ERR message has "ERR", the chunk type and a 4-byte size before the status code, hence
        // offset 8; any other output counts as Good.
        BinaryReader r(std::string_view(out).substr(8));
        return r.readUInt32();
    }
};

struct PolicyMode {
    const char* policy;
    SecurityMode mode;
};
// Indices 1 and 4 pick Basic256Sha256 with SignAndEncrypt and Aes256_Sha256_RsaPss with Sign for
// the renewal test.
const PolicyMode kEveryPolicyAndMode[] = {
    {"Basic256Sha256", SecurityMode::Sign},
    {"Basic256Sha256", SecurityMode::SignAndEncrypt},
    {"Aes128_Sha256_RsaOaep", SecurityMode::Sign},
    {"Aes128_Sha256_RsaOaep", SecurityMode::SignAndEncrypt},
    {"Aes256_Sha256_RsaPss", SecurityMode::Sign},
    {"Aes256_Sha256_RsaPss", SecurityMode::SignAndEncrypt},
};

} // namespace

TEST(SecuredChannel, RequestsAndResponsesOfEveryPolicyAndModeAcrossRenewal) {
    for (const PolicyMode& pm : kEveryPolicyAndMode) {
        SCOPED_TRACE(std::string(pm.policy) + " " + std::string(securityModeName(pm.mode)));
        SecuredHarness h(*findPolicy(pm.policy), pm.mode);
        ASSERT_TRUE(h.open(0));
        const std::string body(20000, 'b'); // more than one chunk back
        h.channel->receive(h.message(5, "request"));
        ASSERT_EQ(h.requests.size(), 1u);
        EXPECT_EQ(h.requests[0].second, "request");
        std::string received;
        // Split the stream by the size fields and open each chunk.
        h.channel->sendResponse(5, 0, body);
        std::string raw = h.take();
        size_t offset = 0;
        // Walks chunk by chunk using the size field at offset 4 of each header, opening each with
        // the server's keys.
        while (offset + 8 <= raw.size()) {
            BinaryReader sizeReader(std::string_view(raw).substr(offset + 4, 4));
            const uint32_t size = sizeReader.readUInt32();
            std::string plain;
            ASSERT_TRUE(openSymmetric(&h.policy, h.mode, h.serverKeys,
                                      std::string_view(raw).substr(offset, size), plain));
            // Skips the 8-byte sequence header that holds the sequence number and request id.
            received += plain.substr(8);
            offset += size;
        }
        EXPECT_EQ(received, body);
        // Renewed: the old token's keys still hold until the client uses the new token.
        const uint32_t oldToken = h.tokenId;
        ASSERT_TRUE(h.open(1));
        EXPECT_NE(h.tokenId, oldToken);
        // message() now uses the renewed token and keys, so delivery shows the new keys work.
        h.channel->receive(h.message(7, "after renewal"));
        ASSERT_EQ(h.requests.size(), 2u);
        EXPECT_EQ(h.requests[1].second, "after renewal");
        EXPECT_FALSE(h.closed);
    }
}

TEST(SecuredChannel, AlteredOrReplayedChunksCloseTheChannelAndDeliverNothing) {
    struct Case {
        const char* name;
        std::function<std::string(SecuredHarness&)> bytes;
        StatusCode expected;
    };
    const Case cases[] = {
        {"a flipped byte in the body",
         [](SecuredHarness& h) {
             std::string c = h.message(5, "write 42");
             c[30] ^= 0x01;
             return c;
         },
         Status::BadSecurityChecksFailed},
        {"a flipped byte in the signature",
         [](SecuredHarness& h) {
             std::string c = h.message(5, "write 42");
             c.back() ^= 0x80;
             return c;
         },
         Status::BadSecurityChecksFailed},
        {"a flipped byte in the clear header",
         [](SecuredHarness& h) {
             std::string c = h.message(5, "write 42");
             // The chunk type is covered by the signature, so changing it must fail verification.
             c[3] = 'C'; // the chunk type is signed too
             return c;
         },
         Status::BadSecurityChecksFailed},
        {"a replayed chunk",
         [](SecuredHarness& h) {
             std::string c = h.message(5, "write 42");
             // The first delivery is accepted; the same bytes are returned to be received again.
             h.channel->receive(c);
             return c;
         },
         0x80880000},
        {"keys of another channel",
         [](SecuredHarness& h) {
             // One bit of the signing key differs from the server's copy, so the signature check
             // fails.
             h.clientKeys.signingKey[0] ^= 1;
             return h.message(5, "write 42");
         },
         Status::BadSecurityChecksFailed},
    };
    for (const PolicyMode& pm : kEveryPolicyAndMode) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(pm.policy) + " " + std::string(securityModeName(pm.mode)) +
                         ": " + c.name);
            SecuredHarness h(*findPolicy(pm.policy), pm.mode);
            ASSERT_TRUE(h.open(0));
            // Only the replay case has a request delivered: its first copy is sent inside bytes().
            const size_t before = c.expected == 0x80880000 ? 1u : 0u;
            const std::string bytes = c.bytes(h);
            // Discards the answer to the first delivery of the replay case, so error() sees only
            // the answer to bytes.
            h.take();
            h.channel->receive(bytes);
            EXPECT_EQ(h.error(), c.expected);
            // Every kind of failure closes the channel.
            EXPECT_TRUE(h.closed);
            EXPECT_EQ(h.requests.size(), before);
        }
    }
}

TEST(SecuredChannel, RefusesWhatIsNotOffered) {
    SecuredHarness h(*findPolicy("Basic256Sha256"), SecurityMode::SignAndEncrypt);
    // The server now offers only Sign for this policy while the client asks for SignAndEncrypt.
    h.security.secured = {{findPolicy("Basic256Sha256"), SecurityMode::Sign}};
    EXPECT_FALSE(h.open(0));
    EXPECT_TRUE(h.closed);

    SecuredHarness untrusted(*findPolicy("Aes256_Sha256_RsaPss"), SecurityMode::Sign);
    // Replaces the harness checker, so the trusted flag plays no part.
    untrusted.security.checkCertificate = [](const Certificate&, const std::string&) {
        return Status::BadSecurityChecksFailed;
    };
    EXPECT_FALSE(untrusted.open(0));
    EXPECT_TRUE(untrusted.closed);

    // None switched off.
    SecuredHarness none(*findPolicy("Basic256Sha256"), SecurityMode::Sign);
    none.security.allowNone = false;
    // ClientCodec sends a HEL and an OpenSecureChannel under policy None, which allowNone = false
    // refuses.
    ClientCodec client;
    none.channel->receive(client.hello());
    // Discards the ACK so error() reads the answer to the OpenSecureChannel.
    none.take();
    none.channel->receive(client.open());
    EXPECT_EQ(none.error(), Status::BadSecurityPolicyRejected);
}

// After a renewal the old token holds until the client's first message under the new one, and
// never longer; a renewal must bring a new nonce and a certificate still trusted.
TEST(SecuredChannel, RenewalDropsTheOldTokenAndChecksNonceAndCertificate) {
    for (const PolicyMode& pm : {kEveryPolicyAndMode[1], kEveryPolicyAndMode[4]}) {
        SCOPED_TRACE(pm.policy);
        {
            SecuredHarness h(*findPolicy(pm.policy), pm.mode);
            ASSERT_TRUE(h.open(0));
            const uint32_t oldToken = h.tokenId;
            const SymmetricKeys oldKeys = h.clientKeys;
            ASSERT_TRUE(h.open(1));
            const uint32_t newToken = h.tokenId;
            const SymmetricKeys newKeys = h.clientKeys;
            h.tokenId = oldToken;
            h.clientKeys = oldKeys;
            // Before any message under the new token, the old one is still accepted.
            h.channel->receive(h.message(5, "old token, before the switch"));
            h.tokenId = newToken;
            h.clientKeys = newKeys;
            // The first message under the new token ends the old one.
            h.channel->receive(h.message(6, "new token"));
            EXPECT_EQ(h.requests.size(), 2u);
            h.take();
            h.tokenId = oldToken;
            h.clientKeys = oldKeys;
            h.channel->receive(h.message(7, "old token again"));
            // After the switch the old token is refused and nothing more is delivered.
            EXPECT_EQ(h.error(), Status::BadSecureChannelTokenUnknown);
            EXPECT_EQ(h.requests.size(), 2u);
        }
        {
            SecuredHarness h(*findPolicy(pm.policy), pm.mode);
            ASSERT_TRUE(h.open(0));
            h.reuseNonce = true;
            // A renewal that repeats the client nonce is refused and closes the channel.
            EXPECT_FALSE(h.open(1));
            EXPECT_TRUE(h.closed);
        }
        {
            SecuredHarness h(*findPolicy(pm.policy), pm.mode);
            ASSERT_TRUE(h.open(0));
            h.trusted = false; // the certificate was rejected since
            // The certificate is checked again on renewal, not only on Issue.
            EXPECT_FALSE(h.open(1));
            EXPECT_TRUE(h.closed);
        }
    }
}
