/*
 * Drives HttpPoller against an in-process TestHttpServer, whose script turns each request into a
 * reply sent in given pieces, followed by an After action such as closing or holding the
 * connection. Each test starts reads or writes, runs the event loop through waitFor until a
 * condition holds, and checks the bodies EventLog collected from the answered signal. A failed or
 * cancelled transfer is shown to be silent by a later /marker transfer, whose body must be the
 * only one logged. The cases cover framing, the exact request bytes, failure reasons, cancelling,
 * connection reuse, and handlers that start reads or delete the poller inside the signal.
 */
#include "netpull/HttpPoller.h"

#include "TestHttpServer.h"

#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace netpull {
namespace {

using test::TestHttpServer;
using After = TestHttpServer::After;
using Reply = TestHttpServer::Reply;

// Generous: these waits end as soon as the condition holds; the bound only stops a hung test.
constexpr int kWaitMs = 10000;

// Runs the event loop until the condition holds; blocks in the loop, never sleeps.
bool waitFor(const std::function<bool()>& condition) {
    // A single-shot timer sets the bound: it stops being active once it fires, and its firing also
    // wakes the blocking processEvents below.
    QTimer bound;
    bound.setSingleShot(true);
    bound.start(kWaitMs);
    while (!condition()) {
        if (!bound.isActive()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // Objects released with deleteLater during the wait are destroyed here; processEvents
        // alone leaves them queued when called outside a running event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

// Records every body the control delivers.
struct EventLog {
    // The connection uses control as its context, so it ends when the poller is destroyed.
    // fromLatin1 maps each byte to one character, so all 256 byte values survive the conversion.
    explicit EventLog(HttpPoller& control) {
        QObject::connect(&control, &HttpPoller::answered, &control,
                         [this](QByteArrayView s) { bodies.append(QString::fromLatin1(s)); });
    }
    bool waitForCount(qsizetype n) {
        return waitFor([&] { return bodies.size() >= n; });
    }
    QStringList bodies;
};

// Every byte value, plus the separators the device answers are made of.
QByteArray awkwardBody() {
    // The 19-byte prefix plus all 256 byte values, NUL included, make 275 bytes, which is 113 in
    // hexadecimal.
    QByteArray body = "abc\nV1#\t0\n12.5\n#\t\r\n";
    for (int i = 0; i < 256; ++i) {
        body.append(char(i));
    }
    return body;
}

// Replies by the path: "/marker" always answers "marker"; everything else goes to `other`.
TestHttpServer::Script withMarker(std::function<Reply(const TestHttpServer::Request&)> other) {
    return [other](const TestHttpServer::Request& request) {
        if (request.target == "/marker") {
            return Reply{{TestHttpServer::ok("marker")}};
        }
        return other(request);
    };
}

// The same 275-byte body must arrive once and unchanged whatever the framing: a length, the close,
// chunks, split headers, an interim 100, or no body at all.
TEST(HttpPollerTest, BodyReachesEventUnchangedWhateverTheFraming) {
    const QByteArray body = awkwardBody();
    const QByteArray hex = QByteArray::number(body.size(), 16);
    struct Case {
        const char* name;
        Reply reply;
        QByteArray expected;
    };
    // In the chunked case the size is hex, "113" for 275 bytes, and the poller must ignore the
    // ";x=1" extension and the X-T trailer.
    const QList<Case> cases = {
        {"content-length", {{TestHttpServer::ok(body)}}, body},
        {"http/1.0 without length, ends at close",
         {{"HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n" + body.left(100), body.mid(100)},
          After::Close},
         body},
        {"chunked with extension and trailer",
         {{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + hex + ";x=1\r\n" +
               body.left(10),
           body.mid(10) + "\r\n0\r\nX-T: 1\r\n\r\n"}},
         body},
        {"headers split across reads, bare LF",
         {{"HTTP/1.1 200 OK\nContent-Le", "ngth: " + QByteArray::number(body.size()) + "\n",
           "\n" + body}},
         body},
        {"interim 100 answer first",
         {{"HTTP/1.1 100 Continue\r\n\r\n", TestHttpServer::ok(body)}},
         body},
        {"connection close",
         {{TestHttpServer::ok(body, "Connection: close\r\n")}, After::Close},
         body},
        {"empty body", {{TestHttpServer::ok({})}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh server and poller, so no connection carries over from one framing
        // to the next.
        TestHttpServer server([&](const auto&) { return c.reply; });
        HttpPoller control;
        EventLog log(control);
        EXPECT_EQ(control.startRead(server.url("/goform/readVariable?novars=1&var1=V1")), 0);
        ASSERT_TRUE(log.waitForCount(1));
        EXPECT_EQ(log.bodies, QStringList{QString::fromLatin1(c.expected)});
        // Once the answer is delivered, no read stays pending.
        EXPECT_FALSE(control.isReadPending());
    }
}

// Only CR, LF and the space in the target are percent-encoded; "+/=", "#" and the existing "%41"
// pass as given. The request carries just Host, two no-cache headers and keep-alive, and a write
// raises answered as a read does.
TEST(HttpPollerTest, RequestIsMinimalAndKeepsTheTargetRaw) {
    TestHttpServer server([](const auto&) { return Reply{{TestHttpServer::ok("ok")}}; });
    HttpPoller control;
    EventLog log(control);
    control.startWrite(server.url("/goform/writeArray?&var=W1&data=QUJD+/9=\r\nx y#z%41"));
    ASSERT_TRUE(log.waitForCount(1));
    ASSERT_EQ(server.requests().size(), 1);
    const QByteArray expected = "GET /goform/writeArray?&var=W1&data=QUJD+/9=%0D%0Ax%20y#z%41 "
                                "HTTP/1.1\r\nHost: 127.0.0.1:" +
                                QByteArray::number(server.port()) +
                                "\r\nCache-Control: no-cache\r\nPragma: no-cache\r\n"
                                "Connection: keep-alive\r\n\r\n";
    EXPECT_EQ(server.requests()[0].head, expected);
}

TEST(HttpPollerTest, FailedTransfersRaiseNoEventAndTellWhy) {
    // This is one byte over kMaxAnswerBytes, sent once with its length announced and once without
    // a length until the close.
    const QByteArray oversized(int(HttpPoller::kMaxAnswerBytes) + 1, 'x');
    struct Case {
        const char* name;
        Reply reply;
        std::string reason;
    };
    const QList<Case> cases = {
        {"404", {{"HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nbad"}}, "HTTP status 404"},
        {"500", {{"HTTP/1.0 500 Internal Error\r\n\r\noops"}, After::Close}, "HTTP status 500"},
        {"closed without answer",
         {{}, After::CloseWithoutAnswer},
         "connection closed before the end of the answer"},
        {"malformed status line",
         {{"HTTQ/1.1 200 OK\r\n\r\nbody"}, After::Close},
         "malformed status line"},
        {"body shorter than its length",
         {{"HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nabc"}, After::Close},
         "connection closed before the end of the answer"},
        {"broken chunk",
         {{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n"}},
         "bad chunk size"},
        // Longer than any device answer: refused on its announced length, or once the bytes
        // pass the limit.
        {"oversized by its length", {{TestHttpServer::ok(oversized)}}, "body too large"},
        {"oversized until close",
         {{"HTTP/1.0 200 OK\r\n\r\n", oversized}, After::Close},
         "body too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestHttpServer server(withMarker([&](const auto&) { return c.reply; }));
        HttpPoller control;
        EventLog log(control);
        control.startRead(server.url("/fail"));
        // A failure shows only as the read no longer pending, because a failed transfer raises no
        // answered signal.
        ASSERT_TRUE(waitFor([&] { return !control.isReadPending(); }));
        EXPECT_EQ(control.readError().toStdString(), c.reason);
        // A later transfer proves that nothing of the failed one was delivered.
        control.startRead(server.url("/marker"));
        ASSERT_TRUE(log.waitForCount(1));
        EXPECT_EQ(log.bodies, QStringList{"marker"});
        // A successful transfer clears the earlier reason.
        EXPECT_EQ(control.readError().toStdString(), "");
        if (c.reason == "body too large") {
            // The rest of the oversized answer is never read: its connection is gone.
            EXPECT_EQ(server.requests().last().indexOnConnection, 0);
        }
    }
}

// 131068 bytes, 32767 elements of 4 bytes, encode to 174760 Base64 characters in 2300 lines of at
// most 76. With CR LF and the 14-byte first line the body is 179374 bytes, which kMaxAnswerBytes
// must admit.
TEST(HttpPollerTest, TheLargestDeviceAnswerIsDelivered) {
    // An array of 32767 4-byte elements in Base64 with CR LF every 76 characters.
    QByteArray body = "W#ArrayLong\t0\n";
    const QByteArray base64 = QByteArray(131068, '\xA5').toBase64();
    for (qsizetype at = 0; at < base64.size(); at += 76) {
        body += base64.mid(at, 76) + "\r\n";
    }
    TestHttpServer server([&](const auto&) { return Reply{{TestHttpServer::ok(body)}}; });
    HttpPoller control;
    EventLog log(control);
    control.startRead(server.url("/goform/readArray?&var=W&offs=0&size=131068"));
    ASSERT_TRUE(log.waitForCount(1));
    EXPECT_EQ(log.bodies.first().size(), body.size());
}

TEST(HttpPollerTest, ConnectionRefusedRaisesNoEvent) {
    quint16 closedPort = 0;
    {
        // Listening on port 0 takes a free port; the probe closes at the end of the block, leaving
        // a port it no longer listens on.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    TestHttpServer server(withMarker([](const auto&) { return Reply{}; }));
    HttpPoller control;
    EventLog log(control);
    control.startRead(QStringLiteral("http://127.0.0.1:%1/x").arg(closedPort));
    ASSERT_TRUE(waitFor([&] { return !control.isReadPending(); }));
    EXPECT_TRUE(control.readError().contains(QStringLiteral("refused"), Qt::CaseInsensitive))
        << control.readError().toStdString();
    control.startRead(server.url("/marker"));
    ASSERT_TRUE(log.waitForCount(1));
    EXPECT_EQ(log.bodies, QStringList{"marker"});
}

// /first is held and then replaced by /second. Releasing it afterwards must not deliver "first",
// which the /marker read confirms by coming second in the log.
TEST(HttpPollerTest, NewReadReplacesPendingRead) {
    TestHttpServer server(withMarker([](const TestHttpServer::Request& r) {
        if (r.target == "/first") {
            return Reply{{}, After::Hold};
        }
        return Reply{{TestHttpServer::ok(r.target)}};
    }));
    HttpPoller control;
    EventLog log(control);
    control.startRead(server.url("/first"));
    control.startRead(server.url("/second"));
    ASSERT_TRUE(log.waitForCount(1));
    // Every request seen so far is released, whatever index the held /first has.
    for (int i = 0; i < server.requests().size(); ++i) {
        server.release(i, {{TestHttpServer::ok("first")}});
    }
    control.startRead(server.url("/marker"));
    ASSERT_TRUE(log.waitForCount(2));
    EXPECT_EQ(log.bodies, (QStringList{"/second", "marker"}));
}

// Cancelling reports whether something was pending: false on an idle poller, true once for a held
// read, and false for the write channel, which never started.
TEST(HttpPollerTest, CancelWithNothingPending) {
    HttpPoller control;
    control.cancelAll();
    EXPECT_FALSE(control.cancelRead());
    EXPECT_FALSE(control.cancelWrite());

    TestHttpServer server([](const auto&) { return Reply{{}, After::Hold}; });
    control.startRead(server.url("/held"));
    EXPECT_TRUE(control.isReadPending());
    EXPECT_FALSE(control.cancelWrite());
    EXPECT_TRUE(control.cancelRead());
    EXPECT_FALSE(control.cancelRead());
}

TEST(HttpPollerTest, TotalCancelSilencesBothChannels) {
    TestHttpServer server(withMarker([](const auto&) { return Reply{{}, After::Hold}; }));
    HttpPoller control;
    EventLog log(control);
    control.startRead(server.url("/read"));
    control.startWrite(server.url("/write"));
    // Both requests must reach the server before cancelAll, so the cancel hits transfers in
    // flight.
    ASSERT_TRUE(waitFor([&] { return server.requests().size() == 2; }));
    control.cancelAll();
    EXPECT_FALSE(control.isReadPending());
    EXPECT_FALSE(control.isWritePending());
    // Answers released after the cancel must not reach the log; only the two marker bodies may.
    server.release(0, {{TestHttpServer::ok("late read")}});
    server.release(1, {{TestHttpServer::ok("late write")}});
    control.startWrite(server.url("/marker"));
    ASSERT_TRUE(log.waitForCount(1));
    control.startRead(server.url("/marker"));
    ASSERT_TRUE(log.waitForCount(2));
    EXPECT_EQ(log.bodies, (QStringList{"marker", "marker"}));
}

// A held read does not block a write: the write takes its own connection, two in all, and finishes
// first.
TEST(HttpPollerTest, ReadAndWriteChannelsAreIndependent) {
    TestHttpServer server([](const TestHttpServer::Request& r) {
        return r.target == "/slow" ? Reply{{}, After::Hold} : Reply{{TestHttpServer::ok("fast")}};
    });
    HttpPoller control;
    EventLog log(control);
    control.startRead(server.url("/slow"));
    ASSERT_TRUE(waitFor([&] { return server.requests().size() == 1; }));
    control.startWrite(server.url("/fast"));
    ASSERT_TRUE(log.waitForCount(1));
    // The finished write leaves nothing to cancel.
    EXPECT_FALSE(control.cancelWrite());
    EXPECT_TRUE(control.isReadPending());
    server.release(0, {{TestHttpServer::ok("slow")}});
    ASSERT_TRUE(log.waitForCount(2));
    EXPECT_EQ(log.bodies, (QStringList{"fast", "slow"}));
    EXPECT_EQ(server.connections(), 2);
}

// Five reads in turn share one kept-alive connection, so the fifth request has index 4 on it.
TEST(HttpPollerTest, KeptAliveConnectionCarriesSequentialReads) {
    TestHttpServer server(
        [](const TestHttpServer::Request& r) { return Reply{{TestHttpServer::ok(r.target)}}; });
    HttpPoller control;
    EventLog log(control);
    for (int i = 0; i < 5; ++i) {
        control.startRead(server.url("/r" + QString::number(i)));
        ASSERT_TRUE(log.waitForCount(i + 1));
    }
    EXPECT_EQ(log.bodies, (QStringList{"/r0", "/r1", "/r2", "/r3", "/r4"}));
    EXPECT_EQ(server.connections(), 1);
    ASSERT_EQ(server.requests().size(), 5);
    EXPECT_EQ(server.requests()[4].indexOnConnection, 4);
}

// In each case the second read must still succeed, over a second connection.
TEST(HttpPollerTest, ServerDroppingKeptAliveConnection) {
    struct Case {
        const char* name;
        TestHttpServer::Script script;
        int connections;
    };
    const QList<Case> cases = {
        // The close arrives while the connection is idle.
        {"closes after each answer",
         [](const TestHttpServer::Request& r) {
             return Reply{{TestHttpServer::ok(r.target)}, After::Close};
         },
         2},
        // The close arrives only when the next request is already out: it is sent again.
        {"drops the second request of a connection",
         [](const TestHttpServer::Request& r) {
             if (r.indexOnConnection == 1) {
                 return Reply{{}, After::CloseWithoutAnswer};
             }
             return Reply{{TestHttpServer::ok(r.target)}};
         },
         2},
        {"HTTP/1.0 answer without keep-alive",
         [](const TestHttpServer::Request& r) {
             // This HTTP/1.0 answer carries no keep-alive header, so the next read must open a new
             // connection.
             return Reply{{"HTTP/1.0 200 OK\r\nContent-Length: " +
                           QByteArray::number(r.target.size()) + "\r\n\r\n" + r.target}};
         },
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestHttpServer server(c.script);
        HttpPoller control;
        EventLog log(control);
        control.startRead(server.url("/a"));
        ASSERT_TRUE(log.waitForCount(1));
        control.startRead(server.url("/b"));
        ASSERT_TRUE(log.waitForCount(2));
        EXPECT_EQ(log.bodies, (QStringList{"/a", "/b"}));
        EXPECT_EQ(server.connections(), c.connections);
    }
}

// Each handler call cancels everything and starts the next read, as the read cycle does. All 100
// chained reads must come back in order over a single connection, so the stale cancel must not
// drop the kept-alive connection.
TEST(HttpPollerTest, HandlerChainsReadsFromInsideTheEvent) {
    TestHttpServer server(
        [](const TestHttpServer::Request& r) { return Reply{{TestHttpServer::ok(r.target)}}; });
    HttpPoller control;
    QStringList bodies;
    QObject::connect(&control, &HttpPoller::answered, &control, [&](QByteArrayView s) {
        bodies.append(QString::fromLatin1(s));
        if (bodies.size() < 100) {
            // What the read cycle does: a stale cancel first, then the next read.
            control.cancelAll();
            control.startRead(server.url("/n" + QString::number(bodies.size())));
        }
    });
    control.startRead(server.url("/n0"));
    ASSERT_TRUE(waitFor([&] { return bodies.size() == 100; }));
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(bodies[i], "/n" + QString::number(i));
    }
    EXPECT_EQ(server.connections(), 1);
}

// The poller is deleted inside its own signal, right after a write was started. The QPointer must
// turn null, and no second event may arrive from the abandoned write.
TEST(HttpPollerTest, HandlerMayDeleteTheControl) {
    TestHttpServer server([](const auto&) { return Reply{{TestHttpServer::ok("bye")}}; });
    auto* control = new HttpPoller;
    QPointer<HttpPoller> watch(control);
    int events = 0;
    QObject::connect(control, &HttpPoller::answered, control, [&](QByteArrayView) {
        ++events;
        control->startWrite(server.url("/pending-while-deleted"));
        delete control;
    });
    control->startRead(server.url("/x"));
    ASSERT_TRUE(waitFor([&] { return watch.isNull(); }));
    EXPECT_EQ(events, 1);
}

} // namespace
} // namespace netpull
