// The real kvrnsim binary over loopback, its answers read with the server's own parser.
#include "server/comm/DeviceAnswer.h"
#include "toolbox/Base64.h"
#include "tools/kvrnsim/Catalogue.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <memory>

namespace {

// Every wait in this file, on a socket or on the simulator's output, uses this same bound.
constexpr int kWaitMs = 10000; // guards against a hang only; no test measures time

// Catalogue of the tests; values follow the simulator's documented start values.
constexpr char kCatalogue[] = "[Variables]\r\nVariables=11\r\n"
                              "Variable0=BIT\r\nDataLength0=1\r\nDataType0=Bit\r\n"
                              "Variable1=SIG\r\nDataLength1=2\r\nDataType1=Signed\r\n"
                              "Variable2=LNG\r\nDataLength2=4\r\nDataType2=Long\r\n"
                              "Variable3=FLT\r\nDataLength3=4\r\nDataType3=Float\r\n"
                              "Variable4=ISA\r\nDataLength4=4\r\nDataType4=ISaFLOAT\r\n"
                              "Variable5=UNS\r\nDataLength5=2\r\nDataType5=Unsigned\r\n"
                              "Variable6=BCD\r\nDataLength6=2\r\nDataType6=BCD\r\n"
                              "Variable7=WORDS\r\nDataLength7=8\r\nDataType7=ArrayInt\r\n"
                              "Variable8=LONGS\r\nDataLength8=16\r\nDataType8=ArrayLong\r\n"
                              "Variable9=REALS\r\nDataLength9=12\r\nDataType9=ArrayFloat\r\n"
                              "Variable10=BIG\r\nDataLength10=200\r\nDataType10=Array\r\n";

// One parsed HTTP response: the status from the status line, the head up to and including the last
// header's CR LF, and a body exactly as long as Content-Length says.
struct Reply {
    int status = 0;
    QByteArray head;
    QByteArray body;
};

// Reads one response off the socket: status line, headers, Content-Length bytes of body.
Reply readReply(QTcpSocket& socket) {
    QByteArray in;
    Reply reply;
    qsizetype headEnd = -1;
    // The loop stops once the blank line that ends the header is in the buffer; if no byte arrives
    // within kWaitMs, the test fails and a Reply with status 0 and an empty head is returned.
    while ((headEnd = in.indexOf("\r\n\r\n")) < 0) {
        if (!socket.bytesAvailable() && !socket.waitForReadyRead(kWaitMs)) {
            ADD_FAILURE() << "no response header";
            return reply;
        }
        in += socket.read(1); // byte by byte: never eat into the next pipelined response
    }
    // Keeping the last header's CR LF lets the Content-Length search below find a terminating CR
    // LF even when that header is the last one; headEnd points at the first of the four closing
    // bytes.
    reply.head = in.left(headEnd + 2);
    // These are the three characters after the 9-character "HTTP/1.1 " prefix: "HTTP/1.1 404 Not
    // Found" gives 404, and a garbled line gives 0.
    reply.status = reply.head.mid(9, 3).toInt();
    // The value starts 16 characters after the match, the length of "Content-Length: ", and ends
    // at that line's CR LF; without the header no body is read at all.
    const qsizetype cl = reply.head.indexOf("Content-Length: ");
    const qsizetype length =
        cl < 0 ? 0 : reply.head.mid(cl + 16, reply.head.indexOf("\r\n", cl) - cl - 16).toLongLong();
    // Each read asks only for the bytes still missing, so the bytes of a following pipelined
    // response stay in the socket for the next readReply.
    while (reply.body.size() < length) {
        if (!socket.bytesAvailable() && !socket.waitForReadyRead(kWaitMs)) {
            ADD_FAILURE() << "short body";
            break;
        }
        reply.body += socket.read(length - reply.body.size());
    }
    return reply;
}

// Runs one kvrnsim process for the life of the object and talks to it over loopback. The
// constructor blocks until the first stdout line announces the port, and the destructor stops the
// process and checks its exit, so every test that builds one also checks the shutdown.
class Simulator {
public:
    explicit Simulator(QStringList args) {
        process_.setProgram(QStringLiteral(KVRNSIM_PATH));
        process_.setArguments(args);
        // Output and errors are kept apart, so readLine sees only stdout lines while stderr is
        // kept for the exit-code message in the destructor.
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start();
        if (!process_.waitForStarted(kWaitMs)) {
            ADD_FAILURE() << "kvrnsim did not start";
            // After a failed start port_ stays 0, so later connections fail their own
            // expectations.
            return;
        }
        const QByteArray line = readLine();
        const QByteArray prefix = "kvrnsim listening on 127.0.0.1:";
        EXPECT_TRUE(line.startsWith(prefix)) << line.constData();
        port_ = static_cast<quint16>(line.mid(prefix.size()).trimmed().toUInt());
    }

    ~Simulator() {
        // SIGTERM ends the event loop: a clean exit, which also lets the sanitizers report.
        process_.terminate();
        // If the process ignores SIGTERM in time, it is killed so the test still ends, and the
        // exit checks are skipped because a killed process has no normal exit.
        if (!process_.waitForFinished(kWaitMs)) {
            process_.kill();
            process_.waitForFinished(kWaitMs);
            ADD_FAILURE() << "kvrnsim did not stop";
            return;
        }
        EXPECT_EQ(process_.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process_.exitCode(), 0) << process_.readAllStandardError().constData();
    }

    // Waits until a whole stdout line is buffered, so a line written in pieces is never returned
    // half. On a timeout it fails the test and returns an empty array.
    QByteArray readLine() {
        while (!process_.canReadLine()) {
            if (!process_.waitForReadyRead(kWaitMs)) {
                ADD_FAILURE() << "no line from kvrnsim";
                return {};
            }
        }
        return process_.readLine();
    }

    // The caller owns the socket and closes the connection by destroying it.
    std::unique_ptr<QTcpSocket> connectClient() {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QStringLiteral("127.0.0.1"), port_);
        EXPECT_TRUE(socket->waitForConnected(kWaitMs));
        return socket;
    }

    // Each call opens a fresh connection that closes when the socket is destroyed at return, so
    // requests made through get never share a connection with each other or with sockets a test
    // holds.
    Reply get(const QByteArray& target) {
        auto socket = connectClient();
        socket->write("GET " + target + " HTTP/1.1\r\nHost: device\r\n\r\n");
        return readReply(*socket);
    }

private:
    QProcess process_;
    quint16 port_ = 0;
};

// Before each test the fixture writes kCatalogue as VARS.INI into a temporary directory, which is
// removed together with the fixture.
class KvrnsimTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        cataloguePath_ = dir_.filePath(QStringLiteral("VARS.INI"));
        QFile file(cataloguePath_);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kCatalogue);
    }

    // These are the arguments most tests share: port 0, --static and the fixture's catalogue,
    // followed by the test's own options.
    QStringList Args(QStringList more = {}) const {
        return QStringList{QStringLiteral("--port"), QStringLiteral("0"),
                           QStringLiteral("--static"), QStringLiteral("--catalogue"),
                           cataloguePath_} +
               more;
    }

    QTemporaryDir dir_;
    QString cataloguePath_;
};

// The engine's read: the command text, the names taken back out of it, the parsed answer.
std::vector<QByteArray> readSimple(Simulator& sim, const QByteArray& commandText, int count) {
    // The command text is the same text the engine puts after novars, so the names the simulator
    // answers under must match the names the parser takes back out of it.
    const Reply reply =
        sim.get("/goform/readVariable?novars=" + QByteArray::number(count) + commandText);
    EXPECT_EQ(reply.status, 200);
    // If no names can be taken back, the parser gets an empty list and this expectation has
    // already failed the test.
    const auto names = comm::namesFromCommandText(commandText, count);
    EXPECT_TRUE(names);
    const comm::SimpleAnswer answer =
        comm::parseSimpleAnswer(reply.body, names.value_or(QList<QByteArray>{}));
    EXPECT_FALSE(answer.abandoned) << reply.body.constData();
    return answer.values;
}

// Reads size bytes from offset offs of an array variable. The last argument is size / 2: 8 for the
// 16 bytes of LONGS, which hold four 4-byte elements.
comm::ArrayAnswer readArray(Simulator& sim, const char* name, int type, int offs, int size) {
    const Reply reply =
        sim.get(QByteArray("/goform/readArray?&var=") + name + "&offs=" + QByteArray::number(offs) +
                "&size=" + QByteArray::number(size));
    EXPECT_EQ(reply.status, 200);
    return comm::parseArrayAnswer(reply.body, name, type, size / 2);
}

// A status other than Ok fails the test; a variant holding another element type yields an empty
// vector, so the caller's comparison fails instead of throwing.
template <typename T> std::vector<T> elements(const comm::ArrayAnswer& answer) {
    EXPECT_EQ(answer.status, comm::ArrayAnswerStatus::Ok);
    const auto* v = std::get_if<std::vector<T>>(&answer.elements);
    return v ? *v : std::vector<T>{};
}

std::vector<QByteArray> texts(std::initializer_list<const char*> texts) {
    return std::vector<QByteArray>(texts.begin(), texts.end());
}

// Because UNS is configured to fail, the second read mixes three kinds of failure with successful
// reads in one request.
TEST_F(KvrnsimTest, SimpleReadsAgreeWithTheParser) {
    Simulator sim(Args({QStringLiteral("--fail-vars"), QStringLiteral("UNS")}));
    EXPECT_EQ(readSimple(sim, "&var1=BIT&var2=SIG&var3=LNG&var4=FLT&var5=ISA&var6=BCD", 6),
              texts({"0", "50", "199999", "3.5", "1083179008", "600"}));
    // Unknown, configured to fail, an array: each fails alone, the rest is read.
    EXPECT_EQ(readSimple(sim, "&var1=NOPE&var2=SIG&var3=UNS&var4=WORDS&var5=BIT", 5),
              texts({comm::kFailedValue, "50", comm::kFailedValue, comm::kFailedValue, "0"}));
}

// The array start values are checked element by element, once with a read that starts inside an
// array.
TEST_F(KvrnsimTest, ArrayReadsAgreeWithTheParser) {
    Simulator sim(Args());
    EXPECT_EQ(elements<std::int16_t>(readArray(sim, "WORDS", comm::kArrayIntType, 0, 8)),
              (std::vector<std::int16_t>{650, 651, 652, 653}));
    EXPECT_EQ(elements<std::int32_t>(readArray(sim, "LONGS", comm::kArrayLongType, 0, 16)),
              (std::vector<std::int32_t>{799999, 865536, 931073, 996610}));
    // Offset and size are in bytes: offset 4 skips one 4-byte element and size 8 covers two, so
    // elements 1 and 2 come back.
    EXPECT_EQ(elements<std::int32_t>(readArray(sim, "LONGS", comm::kArrayLongType, 4, 8)),
              (std::vector<std::int32_t>{865536, 931073}));
    EXPECT_EQ(elements<float>(readArray(sim, "REALS", comm::kArrayFloatType, 0, 12)),
              (std::vector<float>{9.5f, 9.75f, 10.0f}));
    // 200 bytes travel as several Base64 lines.
    const auto big = elements<std::int16_t>(readArray(sim, "BIG", comm::kArrayIntType, 0, 200));
    // The 200 bytes of 2-byte elements give 100 values, and the last one is expected to be 1049.
    ASSERT_EQ(big.size(), 100u);
    EXPECT_EQ(big[99], 1000 - 50 + 99);
    // An unknown or simple variable answers one line only: a malformed answer to the server.
    EXPECT_EQ(readArray(sim, "NOPE", comm::kArrayIntType, 0, 4).status,
              comm::ArrayAnswerStatus::Malformed);
    EXPECT_EQ(readArray(sim, "SIG", comm::kArrayIntType, 0, 4).status,
              comm::ArrayAnswerStatus::Malformed);
}

// Element bytes as the server's writer makes them, independent of the simulator's code.
QByteArray intBytes(std::initializer_list<int> values) {
    // This is little-endian 16-bit encoding: 1 becomes 01 00 and -1 becomes FF FF, since the masks
    // keep the low byte and then the next byte of the two's complement value.
    QByteArray out;
    for (int v : values) {
        out.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF));
    }
    return out;
}

// Builds the writeArray target for bytes written from offset 0, with size as the byte count. 200
// bytes encode to 268 Base64 characters, so line breaks every 76 characters fall inside the value.
QByteArray writeArrayTarget(const char* name, const QByteArray& bytes) {
    // CR LF of long Base64 texts cannot stand raw in a request line: sent escaped.
    QByteArray value = toolbox::base64Encode(bytes, toolbox::Base64Lines::Crlf76);
    value.replace("\r\n", "%0D%0A");
    return QByteArray("/goform/writeArray?var=") + name +
           "&offset=0&size=" + QByteArray::number(bytes.size()) + "&value=" + value;
}

// In a write request the double ampersand separates the variable names from their values.
TEST_F(KvrnsimTest, WrittenValuesAreReadBack) {
    Simulator sim(Args());
    // 12,5 is written with a comma and read back as 12.5, and 255 written to a Bit reads back as
    // 1.
    const Reply simple = sim.get("/goform/writeVariable?novars=5&var1=SIG&var2=FLT&var3=ISA&var4="
                                 "BIT&var5=LNG&&value1=-7&value2=12,5&value3=1065353216&value4="
                                 "255&value5=70000");
    EXPECT_EQ(simple.body, "OK\n");
    EXPECT_EQ(readSimple(sim, "&var1=SIG&var2=FLT&var3=ISA&var4=BIT&var5=LNG", 5),
              texts({"-7", "12.5", "1065353216", "1", "70000"}));

    // Each array write covers only the first bytes of its array, so the elements past them keep
    // their start values in the reads below.
    const struct {
        const char* name;
        QByteArray bytes;
    } arrays[] = {
        {"WORDS", intBytes({1, -1})},
        {"LONGS", QByteArray::fromHex("0100020000000000")}, // 65538, 0
        {"REALS", QByteArray::fromHex("0000803f00000000")}, // 1.0, 0.0
    };
    for (const auto& a : arrays) {
        EXPECT_EQ(sim.get(writeArrayTarget(a.name, a.bytes)).body, "OK\n") << a.name;
    }
    EXPECT_EQ(elements<std::int16_t>(readArray(sim, "WORDS", comm::kArrayIntType, 0, 8)),
              (std::vector<std::int16_t>{1, -1, 652, 653}));
    EXPECT_EQ(elements<std::int32_t>(readArray(sim, "LONGS", comm::kArrayLongType, 0, 16)),
              (std::vector<std::int32_t>{65538, 0, 931073, 996610}));
    EXPECT_EQ(elements<float>(readArray(sim, "REALS", comm::kArrayFloatType, 0, 12)),
              (std::vector<float>{1.0f, 0.0f, 10.0f}));

    // Every element of BIG is overwritten, with values from -15000 to 15789 in steps of 311; all
    // lie inside the int16 range, so the cast does not wrap.
    std::vector<std::int16_t> want;
    QByteArray bytes;
    for (int i = 0; i < 100; ++i) {
        want.push_back(static_cast<std::int16_t>(i * 311 - 15000));
        bytes += intBytes({want.back()});
    }
    EXPECT_EQ(sim.get(writeArrayTarget("BIG", bytes)).body, "OK\n");
    EXPECT_EQ(elements<std::int16_t>(readArray(sim, "BIG", comm::kArrayIntType, 0, 200)), want);

    // Refused writes leave the values alone.
    EXPECT_EQ(sim.get("/goform/writeVariable?novars=2&var1=NOPE&var2=SIG&&value1=1&value2=x").body,
              "ERROR\nNOPE#\t1\nSIG#\t4\n");
    // SIG keeps the -7 from above although its new value was part of the refused request.
    EXPECT_EQ(readSimple(sim, "&var1=SIG", 1), texts({"-7"}));
}

// The demo catalogue written by --write-catalogue must equal the source demo file byte for byte,
// and every simple variable in it must be readable.
TEST_F(KvrnsimTest, CatalogueIsWrittenAndServedBack) {
    const QString demo = dir_.filePath(QStringLiteral("demo.ini"));
    ASSERT_EQ(QProcess::execute(QStringLiteral(KVRNSIM_PATH),
                                {QStringLiteral("--write-catalogue"), demo}),
              0);
    QFile written(demo);
    QFile source(QStringLiteral(KVRNSIM_DEMO_CATALOGUE));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly) && source.open(QIODevice::ReadOnly));
    const QByteArray text = written.readAll();
    EXPECT_EQ(text, source.readAll());

    // Every simple variable of the demo is served from the written file.
    const auto entries = kvrnsim::parseCatalogue(text, nullptr);
    ASSERT_TRUE(entries);
    QByteArray command;
    int count = 0;
    for (const auto& e : *entries) {
        if (!kvrnsim::isArray(e.kind)) {
            command += "&var" + QByteArray::number(++count) + "=" + e.name;
        }
    }
    ASSERT_GT(count, 5);
    // This simulator runs without --static and with the written file, so it serves the demo
    // catalogue rather than kCatalogue.
    Simulator sim(
        {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--catalogue"), demo});
    // A failed value anywhere means some simple variable of the demo cannot be served.
    for (const QByteArray& value : readSimple(sim, command, count)) {
        EXPECT_NE(value, comm::kFailedValue);
    }
}

// One connection carries pipelined, repeated and refused requests; after each answer the
// connection must still take the next request in order.
TEST_F(KvrnsimTest, HttpKeepAlivePipeliningAndErrors) {
    Simulator sim(Args({QStringLiteral("--delay-ms"), QStringLiteral("20")}));
    auto socket = sim.connectClient();
    const QByteArray read = "GET /goform/readVariable?novars=1&var1=SIG HTTP/1.1\r\n\r\n";
    // Two requests in one segment, then a third on the same connection, answered in order.
    socket->write(read + "GET /goform/readVariable?novars=1&var1=BCD HTTP/1.1\r\n\r\n");
    EXPECT_EQ(readReply(*socket).body, "OK\nSIG#Signed\t0\n50\n");
    EXPECT_EQ(readReply(*socket).body, "OK\nBCD#BCD\t0\n600\n");
    // The POST's 3-byte body must be skipped by its Content-Length; otherwise "abc" would be read
    // as the start of the following GET, and its 200 would not come.
    socket->write("POST /goform/readVariable HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc" + read);
    EXPECT_EQ(readReply(*socket).status, 405);
    EXPECT_EQ(readReply(*socket).status, 200);
    socket->write("GET /index.html HTTP/1.1\r\n\r\n");
    EXPECT_EQ(readReply(*socket).status, 404);

    // HTTP/1.0: kept open only when asked for.
    auto kept = sim.connectClient();
    // The first HTTP/1.0 request asks for keep-alive and the second does not, so the second answer
    // announces the close with the same body.
    kept->write(
        "GET /goform/readVariable?novars=1&var1=SIG HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
    const Reply keptReply = readReply(*kept);
    EXPECT_TRUE(keptReply.head.contains("Connection: keep-alive"));
    kept->write("GET /goform/readVariable?novars=1&var1=SIG HTTP/1.0\r\n\r\n");
    const Reply last = readReply(*kept);
    EXPECT_TRUE(last.head.contains("Connection: close"));
    EXPECT_EQ(last.body, keptReply.body);
    // Either the socket has already seen the close or it sees it within kWaitMs.
    EXPECT_TRUE(kept->state() == QAbstractSocket::UnconnectedState ||
                kept->waitForDisconnected(kWaitMs));

    // Garbage gets a 400 and the connection closes.
    auto bad = sim.connectClient();
    bad->write("hello\r\n\r\n");
    EXPECT_EQ(readReply(*bad).status, 400);
    // novars=2 with only one variable named is refused as a whole with 400, not answered with one
    // failed value.
    EXPECT_EQ(sim.get("/goform/readVariable?novars=2&var1=SIG").status, 400);
}

// A configured HTTP status replaces the answer, and its body must not parse as an Ok answer
// either.
TEST_F(KvrnsimTest, WholeRequestFailures) {
    Simulator failing(Args({QStringLiteral("--http-status"), QStringLiteral("503")}));
    const Reply reply = failing.get("/goform/readVariable?novars=1&var1=SIG");
    EXPECT_EQ(reply.status, 503);
    EXPECT_FALSE(comm::parseArrayAnswer(reply.body, "SIG", comm::kArrayIntType, 1).status ==
                 comm::ArrayAnswerStatus::Ok);
}

// An unanswered request is logged; a later request on another connection is answered, and by
// then the first connection has still received nothing (the simulator works in order).
TEST_F(KvrnsimTest, SilentRequestsAreNeverAnswered) {
    // Each case pairs options with a request they leave unanswered: a read naming one silent
    // variable among answered ones, a silent array, and any request under --no-answer.
    const struct {
        QStringList options;
        QByteArray silent;
    } cases[] = {
        {{QStringLiteral("--silent-vars"), QStringLiteral("LNG,WORDS")},
         "/goform/readVariable?novars=2&var1=SIG&var2=LNG"},
        {{QStringLiteral("--silent-vars"), QStringLiteral("WORDS")},
         "/goform/readArray?&var=WORDS&offs=0&size=8"},
        {{QStringLiteral("--no-answer")}, "/goform/readVariable?novars=1&var1=SIG"},
    };
    for (const auto& c : cases) {
        // With --log-requests the simulator prints the unanswered request after its listening
        // line, which readLine below waits for.
        Simulator sim(Args(c.options + QStringList{QStringLiteral("--log-requests")}));
        auto first = sim.connectClient();
        first->write("GET " + c.silent + " HTTP/1.1\r\n\r\n");
        // The request must have left this socket before the wait for the log line; otherwise the
        // wait could time out with the request still buffered here.
        ASSERT_TRUE(first->waitForBytesWritten(kWaitMs));
        EXPECT_TRUE(sim.readLine().trimmed().endsWith(c.silent + " unanswered"))
            << c.silent.constData();
        // Under --no-answer the second request would be silent too, so only the other cases check
        // that the simulator still answers.
        if (!c.options.contains(QStringLiteral("--no-answer"))) {
            EXPECT_EQ(sim.get("/goform/readVariable?novars=1&var1=SIG").status, 200);
        }
        // waitForReadyRead(0) only polls; the answer given on the other connection shows the
        // silent request was passed over, not merely not yet reached.
        EXPECT_FALSE(first->waitForReadyRead(0));
        EXPECT_EQ(first->bytesAvailable(), 0);
        EXPECT_EQ(first->state(), QAbstractSocket::ConnectedState);
    }
}

// A fleet on consecutive ports: a healthy device, one that refuses connections, one that never
// answers; at its end each device says how many requests it had open at once.
TEST_F(KvrnsimTest, AFleetServesHealthyRefusingAndSilentDevices) {
    // Several devices run in one process and print several listening lines, so the single-line
    // Simulator class is not used here.
    QProcess process;
    process.setProgram(QStringLiteral(KVRNSIM_PATH));
    process.setArguments(Args(
        {"--devices", "3", "--refusing-devices", "1", "--silent-devices", "1", "--log-requests"}));
    process.start();
    ASSERT_TRUE(process.waitForStarted(kWaitMs));
    QByteArray out;
    // Reads stdout until text occurs the given number of times in everything read so far, and
    // returns false if a wait times out.
    const auto waitFor = [&](const QByteArray& text, int times) {
        while (out.count(text) < times) {
            if (!process.waitForReadyRead(kWaitMs)) {
                return false;
            }
            out += process.readAllStandardOutput();
        }
        return true;
    };
    ASSERT_TRUE(waitFor("kvrnsim listening on", 3)) << out.constData();
    // Group 1 is the port and group 2 the rest of the line: empty for a healthy device and "
    // refusing" or " silent" otherwise. The expected list below also fixes the order in which the
    // ports are announced.
    const QRegularExpression listening(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)(.*)"));
    QList<quint16> ports;
    QStringList kinds;
    for (auto it = listening.globalMatch(QString::fromLatin1(out)); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        ports << static_cast<quint16>(m.captured(1).toUInt());
        kinds << m.captured(2);
    }
    ASSERT_EQ(kinds, QStringList({"", " refusing", " silent"}));
    // This only starts the connection; each caller decides whether connecting is expected to
    // succeed or fail.
    const auto open = [](quint16 port) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QStringLiteral("127.0.0.1"), port);
        return socket;
    };

    auto healthy = open(ports[0]);
    ASSERT_TRUE(healthy->waitForConnected(kWaitMs));
    healthy->write("GET /goform/readVariable?novars=1&var1=SIG HTTP/1.1\r\n\r\n");
    EXPECT_EQ(readReply(*healthy).status, 200);
    auto refused = open(ports[1]);
    EXPECT_FALSE(refused->waitForConnected(kWaitMs));
    EXPECT_EQ(refused->error(), QAbstractSocket::ConnectionRefusedError);
    // Two concurrent requests to the silent device, both left hanging, give it two requests open
    // at once.
    std::unique_ptr<QTcpSocket> silent[2] = {open(ports[2]), open(ports[2])};
    for (auto& socket : silent) {
        ASSERT_TRUE(socket->waitForConnected(kWaitMs));
        socket->write("GET /goform/readVariable?novars=1&var1=SIG HTTP/1.1\r\n\r\n");
        ASSERT_TRUE(socket->waitForBytesWritten(kWaitMs));
    }
    // Both silent requests must be logged before termination, so the final counts include them.
    ASSERT_TRUE(waitFor("unanswered", 2)) << out.constData();

    // The per-device summaries come at the end of the run, so they are searched only after the
    // process has finished.
    process.terminate();
    ASSERT_TRUE(process.waitForFinished(kWaitMs));
    out += process.readAllStandardOutput();
    const auto said = [&](quint16 port, const char* text) {
        return out.contains("kvrnsim 127.0.0.1:" + QByteArray::number(port) + ": " + text);
    };
    EXPECT_TRUE(said(ports[0], "1 requests, at most 1 at once")) << out.constData();
    EXPECT_TRUE(said(ports[1], "0 requests, at most 0 at once")) << out.constData();
    EXPECT_TRUE(said(ports[2], "2 requests, at most 2 at once")) << out.constData();
}

} // namespace
