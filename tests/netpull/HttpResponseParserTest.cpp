/*
 * Feeds raw HTTP responses to HttpResponseParser and checks that state, status, body and
 * keep-alive do not depend on how the bytes are split across feed calls. run slices the input at
 * given offsets and may then signal the end of the connection. expectOutcome repeats it on the
 * whole input, byte by byte, and in twenty seeded random splits. The tables cover length, chunked
 * and until-close framing, interim answers, malformed heads and size limits; the last test checks
 * that feed stops at the end of one message.
 */
#include "netpull/HttpResponseParser.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace netpull {
namespace {

using State = HttpResponseParser::State;

// Everything a test compares after parsing, kept together so one EXPECT_EQ checks it all.
struct Outcome {
    State state;
    int status = 0;
    std::string body;
    bool keepAlive = false;
};

bool operator==(const Outcome& a, const Outcome& b) {
    return a.state == b.state && a.status == b.status && a.body == b.body &&
           a.keepAlive == b.keepAlive;
}

// Failures are compared only by state: run replaces any failed outcome by this one. Expectations
// therefore need not predict how much status or body was read before the error.
const Outcome kFailed{State::Failed, 0, "", false};

// Lets gtest print both outcomes on a mismatch, with the state shown as its integer value.
std::ostream& operator<<(std::ostream& os, const Outcome& o) {
    return os << "{state " << int(o.state) << ", status " << o.status << ", body \"" << o.body
              << "\", keepAlive " << o.keepAlive << "}";
}

// Feeds the input in pieces given by the split points, then the end of the connection if asked.
Outcome run(const std::string& input, const std::vector<std::size_t>& cuts, bool eof,
            HttpLimits limits = {}) {
    HttpResponseParser parser(limits);
    std::size_t from = 0;
    // Runs cuts.size() + 1 times, with the last slice reaching the end. For example, 10 bytes with
    // cuts {3, 7} are fed as [0,3), [3,7) and [7,10). Cuts must rise and stay within the input.
    for (std::size_t i = 0; i <= cuts.size(); ++i) {
        const std::size_t to = i < cuts.size() ? cuts[i] : input.size();
        // The count that feed returns is ignored here; StopsAtTheEndOfTheMessage checks it.
        parser.feed(std::string_view(input).substr(from, to - from));
        from = to;
    }
    // A body read until close can complete, and a cut-off one can fail, only once the end of the
    // connection is signalled.
    if (eof) {
        parser.finishAtEof();
    }
    Outcome o{parser.getState(), parser.StatusCode(), parser.body(), parser.keepAlive()};
    if (o.state == State::Failed) {
        o = kFailed;
    }
    return o;
}

// The same outcome whether the bytes come at once, one by one, or in random pieces.
void expectOutcome(const std::string& input, bool eof, const Outcome& expected,
                   HttpLimits limits = {}) {
    EXPECT_EQ(run(input, {}, eof, limits), expected) << "whole";
    // Offsets 1 to size - 1, so each feed gets one byte. Empty input gives no cut and one empty
    // feed.
    std::vector<std::size_t> every;
    for (std::size_t i = 1; i < input.size(); ++i) {
        every.push_back(i);
    }
    EXPECT_EQ(run(input, every, eof, limits), expected) << "byte by byte";
    // The fixed seed makes the random splits the same on every run.
    std::mt19937 random(42);
    // Inputs of 0 or 1 byte have no inner offset to cut at.
    for (int round = 0; round < 20 && input.size() > 1; ++round) {
        std::vector<std::size_t> cuts;
        for (std::size_t i = 1; i < input.size(); ++i) {
            // About one offset in seven becomes a cut. A round may have none and then feeds the
            // whole input at once.
            if (random() % 7 == 0) {
                cuts.push_back(i);
            }
        }
        EXPECT_EQ(run(input, cuts, eof, limits), expected) << "random round " << round;
    }
}

// The body holds line breaks, tabs, '#', bytes above 0x7F and NUL bytes, so it must be carried by
// length. The explicit count takes in the literal's own terminating NUL, and one more is appended.
const std::string kBody = std::string("V1#\t0\n12\n\x80\xff#\t", 14) + std::string(1, '\0');

// keepAlive follows the version and the Connection header. HTTP/1.1 keeps the connection unless
// told Close, HTTP/1.0 keeps it only with keep-alive, and a body read until close never keeps it.
TEST(HttpResponseParserTest, Framings) {
    struct Case {
        const char* name;
        std::string input;
        bool eof;
        Outcome expected;
    };
    // Derived from kBody, so Content-Length counts its NUL bytes too.
    const std::string len = std::to_string(kBody.size());
    // Chunk sizes are hex, so "0A" announces ten bytes. Chunked framing overrides Content-Length,
    // and an unknown coding falls back to reading until close. 1xx answers are skipped, except
    // 101, which fails.
    const std::vector<Case> cases = {
        {"content-length",
         "HTTP/1.1 200 OK\r\nContent-Length: " + len + "\r\n\r\n" + kBody,
         false,
         {State::Complete, 200, kBody, true}},
        {"connection close",
         "HTTP/1.1 200 OK\r\nConnection: Close\r\nContent-Length: 2\r\n\r\nab",
         false,
         {State::Complete, 200, "ab", false}},
        {"http/1.0 until close",
         "HTTP/1.0 200 OK\r\nServer: x\r\n\r\n" + kBody,
         true,
         {State::Complete, 200, kBody, false}},
        {"http/1.0 keep-alive",
         "HTTP/1.0 200 OK\r\nConnection: keep-alive\r\nContent-Length: 1\r\n\r\nz",
         false,
         {State::Complete, 200, "z", true}},
        {"1.1 without length",
         "HTTP/1.1 200 OK\r\n\r\nabc",
         true,
         {State::Complete, 200, "abc", false}},
        {"chunked, bare LF, extension, trailer",
         "HTTP/1.1 200 OK\nTransfer-Encoding: chunked\n\n3;a=b\nabc\n0A\n0123456789\n0\nX: y\n\n",
         false,
         {State::Complete, 200, "abc0123456789", true}},
        {"chunked wins over length",
         "HTTP/1.1 200 OK\r\nContent-Length: 99\r\nTransfer-Encoding: "
         "chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n",
         false,
         {State::Complete, 200, "ok", true}},
        {"unknown coding ends at close",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\nContent-Length: 1\r\n\r\nxyz",
         true,
         {State::Complete, 200, "xyz", false}},
        {"interim answers skipped",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\nA: b\r\n\r\nHTTP/1.1 200 OK\r\n"
         "Content-Length: 1\r\n\r\n!",
         false,
         {State::Complete, 200, "!", true}},
        {"blank lines before status",
         "\r\n\nHTTP/1.1 200\r\nContent-Length: 0\r\n\r\n",
         false,
         {State::Complete, 200, "", true}},
        {"204 has no body",
         "HTTP/1.1 204 No Content\r\n\r\n",
         false,
         {State::Complete, 204, "", true}},
        {"404 still parsed",
         "HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nnop",
         false,
         {State::Complete, 404, "nop", true}},
        {"repeated equal lengths",
         "HTTP/1.1 200 OK\r\nContent-Length: 1\r\ncontent-length: 1\r\n\r\nq",
         false,
         {State::Complete, 200, "q", true}},
        {"odd header lines ignored",
         "HTTP/1.1 200 OK\r\nno colon here\r\n folded\r\nContent-Length: 1\r\n\r\nq",
         false,
         {State::Complete, 200, "q", true}},
        {"101 switch", "HTTP/1.1 101 Switching\r\nUpgrade: x\r\n\r\n", false, kFailed},
        {"not http", "ICY 200 OK\r\n\r\n", true, kFailed},
        {"http/2 status line", "HTTP/2 200\r\n\r\n", true, kFailed},
        {"two-digit status", "HTTP/1.1 20 OK\r\n\r\n", true, kFailed},
        {"conflicting lengths",
         "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", false, kFailed},
        {"bad length", "HTTP/1.1 200 OK\r\nContent-Length: 1x\r\n\r\na", false, kFailed},
        {"bad chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nxy\r\n", false,
         kFailed},
        {"chunk longer than announced",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nabc\r\n", false, kFailed},
        {"chunked cut by close", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab",
         true, kFailed},
        {"body cut by close", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nab", true, kFailed},
        {"close before headers end", "HTTP/1.1 200 OK\r\nContent-Len", true, kFailed},
        {"close before any byte", "", true, kFailed},
        {"still waiting",
         "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nab",
         false,
         {State::Incomplete, 200, "ab", true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectOutcome(c.input, c.eof, c.expected);
    }
}

TEST(HttpResponseParserTest, Limits) {
    // With these limits, a 38-byte head and an 8-byte body pass. A 9-byte body fails in every
    // framing: until close, and as chunks of 5 plus 4. Three interim heads of 25 bytes each fail,
    // as do a 23-digit length and a 20-hex-digit chunk size, both beyond 64 bits.
    const HttpLimits limits{64, 8};
    struct Case {
        const char* name;
        std::string input;
        bool eof;
        Outcome expected;
    };
    const std::vector<Case> cases = {
        {"at the limits",
         "HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\n12345678",
         false,
         {State::Complete, 200, "12345678", true}},
        {"headers too large", "HTTP/1.1 200 OK\r\nX: " + std::string(60, 'x') + "\r\n\r\n", false,
         kFailed},
        {"endless interim answers",
         std::string("HTTP/1.1 100 Continue\r\n\r\n") +
             "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 100 Continue\r\n\r\n",
         false, kFailed},
        {"length too large", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n",
         false, kFailed},
        {"until close too large", "HTTP/1.0 200 OK\r\n\r\n123456789", true, kFailed},
        {"chunks too large",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n12345\r\n4\r\n1234\r\n", false,
         kFailed},
        {"huge chunk size",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffffffff\r\n", false,
         kFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectOutcome(c.input, c.eof, c.expected, limits);
    }
}

TEST(HttpResponseParserTest, StopsAtTheEndOfTheMessage) {
    HttpResponseParser parser;
    const std::string first = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    // feed reports how many bytes it took. It stops right after the first message's body, leaving
    // the next status line to the caller, and takes nothing once Complete.
    EXPECT_EQ(parser.feed(first + "HTTP/1.1 200 OK\r\n"), first.size());
    EXPECT_EQ(parser.getState(), State::Complete);
    EXPECT_EQ(parser.feed("more"), 0u);
    // The finished body is still available after the refused feed.
    EXPECT_EQ(parser.takeBody(), "ok");

    // reset clears anyByteSeen. Afterwards any byte sets it again, even a blank line of the kind
    // skipped before a status line.
    parser.reset();
    EXPECT_FALSE(parser.anyByteSeen());
    parser.feed("\r\n");
    EXPECT_TRUE(parser.anyByteSeen());
}

} // namespace
} // namespace netpull
