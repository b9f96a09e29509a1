/*
 * Drives SecureChannel directly through a Harness that stands in for the socket and the clock.
 * Bytes go in through receive(), outgoing chunks are collected and parsed, and delivered requests
 * are recorded. Tests cover Hello buffer negotiation and protocol violations that answer ERR and
 * close. They also cover token and sequence checks, chunk assembly and abort, splitting of large
 * responses, token renewal with its grace period, and size limits in both directions. ClientCodec
 * builds the client side and tracks the token and sequence numbers the channel must accept.
 */
#include "opcua/SecureChannel.h"

#include "UaTestClient.h"

#include <gtest/gtest.h>

using namespace opcua;
using namespace uatest;

namespace {

// A channel with a fake clock, recording what it sends and the requests it delivers.
struct Harness {
    // Fake clock in milliseconds, read by the channel through its last constructor argument; tests
    // advance it to reach renewal and expiry points.
    int64_t now = 1000;
    std::string output;
    bool closed = false;
    std::vector<std::pair<uint32_t, std::string>> requests;
    // Channel id 7 and three callbacks: sending appends to output, closing sets closed, and each
    // complete request is stored with its request id. The members the lambdas touch are declared
    // above the channel, so they are constructed before it.
    SecureChannel channel{
        7,
        {[this](std::string b) { output += b; }, [this] { closed = true; },
         [this](uint32_t id, std::string_view m) { requests.emplace_back(id, std::string(m)); }},
        [this] { return now; }};
    ClientCodec client;

    // Passes bytes to the channel and returns the chunks it wrote in reply, parsed by takeChunks.
    std::vector<Chunk> feed(const std::string& bytes) {
        channel.receive(bytes);
        return takeChunks(output);
    }
    // The Hello must be answered by ACK, then the OpenSecureChannel by exactly one chunk the
    // client accepts, which sets the client's token for later requests.
    void openChannel(uint32_t lifetime = 600000) {
        ASSERT_EQ(feed(client.hello()).at(0).type, "ACK");
        auto chunks = feed(client.open(0, lifetime));
        ASSERT_EQ(chunks.size(), 1u);
        ASSERT_TRUE(client.acceptOpen(chunks[0]));
    }
    // Good when no ERR came back; otherwise the first UInt32 of the ERR body, which holds the
    // error code.
    StatusCode errorOf(const std::vector<Chunk>& chunks) {
        if (chunks.empty() || chunks.back().type != "ERR") {
            return Status::Good;
        }
        BinaryReader r(chunks.back().body);
        return r.readUInt32();
    }
};

} // namespace

TEST(SecureChannel, NegotiatesEqualBufferSizes) {
    struct Case {
        uint32_t receive, send, expected;
    };
    // Both ACK buffer sizes must equal the smaller of the client's two, capped at 65535. For
    // example, 655360 and 655360 give 65535, while 8192 and 65535 give 8192. A 4096 pair is
    // refused with ERR and a close, which expected 0 marks.
    for (auto c : {Case{655360, 655360, 65535}, Case{8192, 65535, 8192}, Case{65535, 16384, 16384},
                   Case{4096, 4096, 0}}) {
        Harness h;
        auto chunks = h.feed(h.client.hello(c.receive, c.send));
        ASSERT_EQ(chunks.size(), 1u);
        if (c.expected == 0) {
            EXPECT_EQ(chunks[0].type, "ERR");
            EXPECT_TRUE(h.closed);
            continue;
        }
        ASSERT_EQ(chunks[0].type, "ACK");
        BinaryReader r(chunks[0].body);
        // ACK fields in order: protocol version 0, the receive and send buffer sizes, a maximum
        // message size of 16 MiB, then a maximum chunk count above 256.
        EXPECT_EQ(r.readUInt32(), 0u);
        EXPECT_EQ(r.readUInt32(), c.expected);
        EXPECT_EQ(r.readUInt32(), c.expected);
        EXPECT_EQ(r.readUInt32(), 16u * 1024 * 1024);
        EXPECT_GT(r.readUInt32(), 256u);
    }
}

TEST(SecureChannel, ProtocolViolationsAnswerErrAndClose) {
    struct Case {
        const char* name;
        std::function<std::string(Harness&)> bytes;
        StatusCode expected;
    };
    // The oversized chunk carries 70000 bytes, above the 65535-byte buffer any Hello can
    // negotiate.
    const Case cases[] = {
        {"MSG before HEL", [](Harness& h) { return h.client.request(631, nullptr); },
         Status::BadTcpMessageTypeInvalid},
        {"chunk above the limit",
         [](Harness& h) { return h.client.hello() + frame("MSG", 'F', std::string(70000, 'x')); },
         Status::BadTcpMessageTooLarge},
        {"foreign policy",
         [](Harness& h) {
             return h.client.hello() +
                    h.client.open(0, 1000, "http://opcfoundation.org/UA/SecurityPolicy#Basic256");
         },
         Status::BadSecurityPolicyRejected},
        {"sign mode",
         [](Harness& h) {
             return h.client.hello() +
                    h.client.open(0, 1000, "http://opcfoundation.org/UA/SecurityPolicy#None", 2);
         },
         Status::BadSecurityModeRejected},
        {"renew before issue", [](Harness& h) { return h.client.hello() + h.client.open(1); },
         Status::BadRequestTypeInvalid},
    };
    // Every case must produce an ERR with its code and leave the channel closed, seen both through
    // the close callback and through isClosed().
    for (const auto& c : cases) {
        Harness h;
        auto chunks = h.feed(c.bytes(h));
        EXPECT_EQ(h.errorOf(chunks), c.expected) << c.name;
        EXPECT_TRUE(h.closed) << c.name;
        EXPECT_TRUE(h.channel.isClosed()) << c.name;
    }
}

// A token other than the issued one, or a sequence number skipping ahead by five, must end the
// channel with an error; the second code is compared as its raw value.
TEST(SecureChannel, WrongTokenOrSequenceGapCloses) {
    {
        Harness h;
        h.openChannel();
        h.client.tokenId = 99;
        EXPECT_EQ(h.errorOf(h.feed(h.client.request(631, nullptr))),
                  Status::BadSecureChannelTokenUnknown);
    }
    {
        Harness h;
        h.openChannel();
        h.client.sequence += 5;
        EXPECT_EQ(h.errorOf(h.feed(h.client.request(631, nullptr))), 0x80880000u);
    }
}

// Request 50 is started and then aborted with an 'A' chunk, so only request 51 is delivered,
// joined from its two parts, and the abort does not close the channel.
TEST(SecureChannel, AssemblesChunksAndHonoursAbort) {
    Harness h;
    h.openChannel();
    h.feed(h.client.chunk("MSG", 'C', 50, "abc"));
    h.feed(h.client.chunk("MSG", 'A', 50, "xx"));
    h.feed(h.client.chunk("MSG", 'C', 51, "hello "));
    h.feed(h.client.chunk("MSG", 'F', 51, "world"));
    ASSERT_EQ(h.requests.size(), 1u);
    EXPECT_EQ(h.requests[0].first, 51u);
    EXPECT_EQ(h.requests[0].second, "hello world");
    EXPECT_FALSE(h.closed);
}

TEST(SecureChannel, SplitsResponsesWithGaplessSequenceAcrossRenewal) {
    Harness h;
    h.openChannel(4000);
    uint32_t firstToken = h.client.tokenId;
    std::string big(200000, 'z');
    h.channel.sendResponse(9, 9, big);
    auto chunks = takeChunks(h.output);
    // Each chunk holds 65511 body bytes under the 65535-byte buffer, so the count is the ceiling
    // of 200000 / 65511: (200000 + 65510) / 65511 = 4.
    ASSERT_EQ(chunks.size(), (big.size() + 65510) / 65511);
    uint32_t expectedSequence = 2; // the OPN response had 1
    // Sequence numbers continue with no gap across chunks, only the last chunk is final, and all
    // carry the request id and the first token.
    for (size_t i = 0; i < chunks.size(); ++i) {
        EXPECT_EQ(chunks[i].sequenceNumber, expectedSequence++);
        EXPECT_EQ(chunks[i].chunkType, i + 1 == chunks.size() ? 'F' : 'C');
        EXPECT_EQ(chunks[i].requestId, 9u);
        EXPECT_EQ(chunks[i].tokenId, firstToken);
    }
    EXPECT_EQ(joinMessages(chunks).at(0).second, big);

    // Renew at 75% of the lifetime: the new token is used for sending only once the client
    // used it, and the old one stays accepted until its lifetime (plus grace) ends.
    h.now += 3000;
    // Renewal comes at 3000 ms of a 4000 ms lifetime; its response continues the same sequence as
    // the chunks before it.
    auto renew = h.feed(h.client.open(1, 4000));
    ASSERT_EQ(renew.size(), 1u);
    EXPECT_EQ(renew[0].sequenceNumber, expectedSequence++);
    uint32_t oldToken = h.client.tokenId;
    ASSERT_TRUE(h.client.acceptOpen(renew[0]));
    EXPECT_NE(h.client.tokenId, oldToken);
    // No request has used the new token yet, so this response must still go out under the old one.
    h.channel.sendResponse(10, 10, "r");
    auto beforeSwitch = takeChunks(h.output);
    EXPECT_EQ(beforeSwitch.at(0).tokenId, oldToken);
    EXPECT_EQ(beforeSwitch.at(0).sequenceNumber, expectedSequence++);

    // Requests on the old and the new token are both accepted during the overlap; once the new one
    // has been seen, responses switch to it.
    uint32_t newToken = h.client.tokenId;
    h.client.tokenId = oldToken;
    h.feed(h.client.request(631, nullptr));
    h.client.tokenId = newToken;
    h.feed(h.client.request(631, nullptr));
    EXPECT_EQ(h.requests.size(), 2u);
    h.channel.sendResponse(11, 11, "s");
    EXPECT_EQ(takeChunks(h.output).at(0).tokenId, newToken);

    // The old token expires 25% after its lifetime; then it is refused.
    h.now += 3000;
    // Issued at 1000 with lifetime 4000, the old token's grace ends at 1000 + 4000 × 1.25 = 6000;
    // the clock now reads 7000, so it is refused.
    h.client.tokenId = oldToken;
    EXPECT_EQ(h.errorOf(h.feed(h.client.request(631, nullptr))),
              Status::BadSecureChannelTokenUnknown);
}

TEST(SecureChannel, TooLargeRequestGetsServiceFaultAndResponseLimitIsKept) {
    Harness h;
    h.openChannel();
    std::string piece(65000, 'p');
    // 301 chunks of 65000 bytes total 19,565,000 bytes, above the 16 MiB the ACK announced, so the
    // request is never delivered and a service fault answers it.
    for (int i = 0; i < 300; ++i) {
        h.feed(h.client.chunk("MSG", 'C', 77, piece));
    }
    auto chunks = h.feed(h.client.chunk("MSG", 'F', 77, piece));
    EXPECT_TRUE(h.requests.empty());
    auto messages = joinMessages(chunks);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(parseResponse(messages[0].second).serviceResult, Status::BadRequestTooLarge);

    // Under the limits of this Hello a 2000-byte response is not sent; a single
    // BadResponseTooLarge fault goes out instead.
    Harness limited;
    limited.feed(helloChunk(65535, 65535, "opc.tcp://x", 1000, 0));
    ASSERT_TRUE(limited.client.acceptOpen(limited.feed(limited.client.open()).at(0)));
    limited.channel.sendResponse(3, 3, std::string(2000, 'q'));
    auto fault = joinMessages(takeChunks(limited.output));
    ASSERT_EQ(fault.size(), 1u);
    EXPECT_EQ(parseResponse(fault[0].second).serviceResult, Status::BadResponseTooLarge);
}

// CloseSecureChannel gets no reply chunks; the channel only calls its close callback.
TEST(SecureChannel, CloseRequestsClosingWithoutAnswer) {
    Harness h;
    h.openChannel();
    EXPECT_TRUE(h.feed(h.client.close()).empty());
    EXPECT_TRUE(h.closed);
}

TEST(SecureChannel, TokenExpiresWithoutRenewal) {
    Harness h;
    h.openChannel(10000);
    // Lifetime 10000 plus 25% grace ends 12500 ms after issue: at 12000 ms the token still holds,
    // at 13000 ms it has expired.
    h.now += 12000;
    EXPECT_FALSE(h.channel.tokenExpired());
    h.now += 1000;
    EXPECT_TRUE(h.channel.tokenExpired());
}
