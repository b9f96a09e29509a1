// The read chain end to end: real simulator or scripted device over loopback.
#include "server/core/StringTable.h"
#include "tests/comm/EngineFixture.h"
#include "toolbox/Base64.h"

#include <QRegularExpression>

using namespace enginetest;

namespace {

// Fixture with no members of its own: every test below takes the engine, the toolkit double, the
// shared state and helpers such as addTag, readGroup, quality and diagnostics from EngineFixture.
class EngineReadTest : public EngineFixture {};

// The simulator's start values (--static): entry i starts at the documented formula.
const QStringList kCatalogue = {
    "SIG=Signed:2",   "BIT=Bit:1", "LNG=Long:4",       "FLT=Float:4",        "ISA=ISaFLOAT:4",
    "UNS=Unsigned:2", "BCD=BCD:2", "WORDS=ArrayInt:8", "LONGS=ArrayLong:16", "REALS=ArrayFloat:12"};

// The seven scalar tags share group 1 and are split into packets, as the logged requests show:
// five variables in the first request and two in the second. The three array tags sit in group 2
// and each needs a request of its own.
TEST_F(EngineReadTest, ReadsEveryTypeFromTheSimulatorInPackets) {
    const auto catalogue = Catalogue(kCatalogue);
    // --static keeps the simulator at its start values, so the expected values below hold on every
    // run. --log-requests lets waitLogged see each request target.
    Kvrnsim sim({"--static", "--log-requests", "--catalogue", catalogue->fileName()});
    const QString d = sim.address();
    // Each row is what the engine must publish for the simulator's start value. UNS is configured
    // as I4 and BCD as I2, so both arrive as 32-bit integers. ISA is compared as a float and FLT
    // as a double.
    struct Expect {
        const char* id;
        std::int32_t type;
        const char* variable;
        Variant value;
    } simple[] = {
        {"S", TypeCode::I2, "SIG", Variant(std::int32_t{-50})},
        {"B", TypeCode::Bool, "BIT", Variant(true)},
        {"L", TypeCode::I4, "LNG", Variant(std::int32_t{199999})},
        {"F", TypeCode::R4, "FLT", Variant(3.5)},
        {"I", TypeCode::ISAfloat, "ISA", Variant(4.5f)},
        {"U", TypeCode::I4, "UNS", Variant(std::int32_t{5000})},
        {"D", TypeCode::I2, "BCD", Variant(std::int32_t{600})},
    };
    for (const Expect& e : simple) {
        addTag(e.id, e.type, d, e.variable);
    }
    // The arguments after the variable name are the group and the element count: four elements of
    // the 8-byte ArrayInt, all read in group 2.
    addTag("AI", TypeCode::ArrayInt, d, "WORDS", 2, 4);
    addTag("AL", TypeCode::ArrayLong, d, "LONGS", 2, 4);
    addTag("AF", TypeCode::ArrayFloat, d, "REALS", 2, 3);
    startEngine();

    ASSERT_TRUE(readGroup(1));
    for (const Expect& e : simple) {
        // Each scalar is checked three ways, which must agree: the value published to clients, its
        // quality, and the value kept on the tag in allTags.
        EXPECT_TRUE(Published(e.id).value == e.value)
            << e.id << " " << qPrintable(Published(e.id).value.display());
        EXPECT_EQ(quality(e.id), kQualityGood) << e.id;
        EXPECT_TRUE(allTags().item(e.id)->value == e.value) << e.id;
    }
    EXPECT_TRUE(sim.waitLogged("/goform/readVariable?novars=5&var1=SIG&var2=BIT&var3=LNG"
                               "&var4=FLT&var5=ISA"));
    EXPECT_TRUE(sim.waitLogged("/goform/readVariable?novars=2&var1=UNS&var2=BCD"));
    // readCount grows by one per request sent, so seven scalars in two packets give 2.
    EXPECT_EQ(state.readCount, 2);

    ASSERT_TRUE(readGroup(2));
    // The C locale fixes the separators in the display text, so it does not depend on the
    // machine's locale.
    const auto elements = [](const Variant& v) { return v.display(QLocale::c()); };
    EXPECT_EQ(elements(Published("AI").value), "(650,651,652,653)");
    EXPECT_EQ(elements(Published("AL").value), "(799999,865536,931073,996610)");
    EXPECT_EQ(elements(Published("AF").value), "(9.5,9.75,10)");
    EXPECT_EQ(quality("AL"), kQualityGood);
    // size=16 is the byte length of four 4-byte longs, and offs=0 because the tag starts at the
    // first element.
    EXPECT_TRUE(sim.waitLogged("/goform/readArray?&var=LONGS&offs=0&size=16"));
    // The three array requests come on top of the two scalar ones, giving 5.
    EXPECT_EQ(state.readCount, 5);
    EXPECT_FALSE(diagnostics("L").isEmpty());
}

// Exact answer texts: conversions under a comma-decimal locale, errors and overflow.
TEST_F(EngineReadTest, ConvertsValueTextsAndDegradesWhatDoesNotConvert) {
    // Under a German default locale the comma is the decimal separator. The answers trace as
    // follows: "12.5" still becomes 12.5 for the R4 tag, "2,5" ends up as 2 in the I4 tag and "0"
    // becomes false. "3000000000" does not fit I4, and "abc" is not taken by the String tag.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    ScriptedDevice device([](const QByteArray&) {
        return QByteArray("OK\nR#\t0\n12.5\nI#\t0\n2,5\nO#\t0\n3000000000\nX#\t0\nabc\n"
                          "B#\t0\n0\n");
    });
    // A packet size of 10 puts all five variables in one request, so a single scripted answer
    // covers them.
    state.parameters.packetSize = 10;
    addTag("R", TypeCode::R4, device.address(), "R");
    addTag("I", TypeCode::I4, device.address(), "I");
    addTag("O", TypeCode::I4, device.address(), "O");
    addTag("X", TypeCode::String, device.address(), "X");
    addTag("B", TypeCode::Bool, device.address(), "B");
    startEngine();
    ASSERT_TRUE(readGroup(1));
    // The default locale goes back to C once the read is done, before the checks.
    QLocale::setDefault(QLocale::c());

    EXPECT_TRUE(Published("R").value == Variant(12.5));
    EXPECT_TRUE(allTags().item("R")->value == Variant(12.5));
    EXPECT_TRUE(Published("I").value == Variant(std::int32_t{2}));
    EXPECT_TRUE(Published("B").value == Variant(false));
    // Never good: the type does not fit what the device sends.
    EXPECT_EQ(quality("O"), kQualityConfigError);
    EXPECT_EQ(quality("X"), kQualityConfigError);
    // The overflow leaves the command one time-out from degrading.
    EXPECT_EQ(engine->readCommands().item(1)->failedReads, 6);
}

// Only B's status field is switched between "0" and "1". A and C stay at 0, so their qualities
// show that one variable's error status touches that variable alone.
TEST_F(EngineReadTest, ErrorStatusCountsRetriesBeforeDegrading) {
    QByteArray status = "0";
    ScriptedDevice device([&status](const QByteArray&) {
        return "OK\nA#\t0\n1\nB#x\t" + status + "\n2\nC#\t0\n3\n";
    });
    for (const char* v : {"A", "B", "C"}) {
        addTag(v, TypeCode::I4, device.address(), v);
    }
    startEngine();
    ASSERT_TRUE(readGroup(1));
    EXPECT_EQ(quality("B"), kQualityGood);

    status = "1";
    // While the error status holds, B stays good and its retries counter climbs by one per read,
    // up to singleRetries + 1. Only the next error answer degrades it. With singleRetries = 3, for
    // instance, four error answers keep B good and the fifth makes it last-known.
    const int singleRetries = state.parameters.singleRetries;
    for (int i = 1; i <= singleRetries + 1; ++i) {
        ASSERT_TRUE(readGroup(1));
        EXPECT_EQ(quality("B"), kQualityGood) << i;
        EXPECT_EQ(allTags().item("B")->retries, i);
    }
    toolkit.clearCalls();
    ASSERT_TRUE(readGroup(1));
    EXPECT_EQ(quality("B"), kQualityLastKnown);
    // Last-known keeps the value of the last good answer, which is 2.
    EXPECT_TRUE(Published("B").value == Variant(std::int32_t{2}));
    EXPECT_EQ(quality("A"), kQualityGood);
    EXPECT_EQ(quality("C"), kQualityGood);
    // Each error answer leaves a "####" row in the LR category, at least singleRetries + 2 of them
    // in all.
    EXPECT_TRUE(diagnostics("LR").filter("####").size() >= singleRetries + 2);

    status = "0";
    // A single answer with status 0 resets both the quality and the retry counter.
    ASSERT_TRUE(readGroup(1));
    EXPECT_EQ(quality("B"), kQualityGood);
    EXPECT_EQ(allTags().item("B")->retries, 0);
}

// B is asked for, but the answer skips from A to C.
TEST_F(EngineReadTest, MissingNameAbandonsTheAnswer) {
    ScriptedDevice device([](const QByteArray&) { return QByteArray("OK\nA#\t0\n1\nC#\t0\n3\n"); });
    for (const char* v : {"A", "B", "C"}) {
        addTag(v, TypeCode::I4, device.address(), v);
    }
    startEngine();
    toolkit.clearCalls();
    ASSERT_TRUE(readGroup(1));
    // No UpdateTag at all: even A and C, which are present in the answer, are not published.
    EXPECT_TRUE(toolkit.calls().filter("UpdateTag").isEmpty());
    const QStringList rows = diagnostics("LR");
    // There are exactly two LR rows: one for the read itself, then the buffer-error text.
    ASSERT_EQ(rows.size(), 2);
    EXPECT_TRUE(rows[0].endsWith(" Lettura0 1"));
    EXPECT_EQ(rows[1], Testo(Text::ReadBufferError));
}

TEST_F(EngineReadTest, TimeoutsDegradeAfterReadRetriesAndSaturate) {
    ScriptedDevice device([](const QByteArray&) { return QByteArray("OK\nA#\t0\n1\nB#\t0\n2\n"); });
    addTag("A", TypeCode::I4, device.address(), "A");
    addTag("B", TypeCode::I4, device.address(), "B");
    // The trailing 2 puts Never in group 2, so it has a read command of its own and is read only
    // by the group-2 ticks further down.
    addTag("Never", TypeCode::I4, device.address(), "N", 2);
    startEngine();
    ASSERT_TRUE(readGroup(1));
    // The group-1 command is looked up by the key made of the device address and "1_1".
    const ReadCommandPtr command = engine->readCommands().find(device.address() + "1_1");
    ASSERT_TRUE(command);

    struct Step {
        int ntimeout;
        std::int32_t quality;
    } steps[] = {
        {1, kQualityGood}, {2, kQualityGood}, {3, kQualityLastKnown}, {3, kQualityLastKnown}};
    // Each step drives one cycle by hand. groupTick marks group 1 due, readCycleTick sends, and
    // readTimeoutTick fires before the loopback answer can be taken. failedReads climbs 1, 2, 3
    // and then stays at 3. From the third time-out on, A is last-known, and both A and B get an
    // UpdateTag on every further time-out.
    for (const Step& step : steps) {
        toolkit.clearCalls();
        engine->groupTick(1);
        engine->readCycleTick();   // sends
        engine->readTimeoutTick(); // before any answer could be taken
        EXPECT_EQ(command->failedReads, step.ntimeout);
        EXPECT_EQ(quality("A"), step.quality);
        EXPECT_EQ(toolkit.calls().filter("UpdateTag").size(), step.quality == kQualityGood ? 0 : 2);
    }
    // Four time-outs leave four buffer-error rows, each one the device address, six spaces and the
    // text.
    EXPECT_EQ(
        diagnostics("LR").filter(device.address() + "      " + Testo(Text::ReadBufferError)).size(),
        4);

    // A tag that never was good goes to plain bad.
    for (int i = 0; i < 3; ++i) {
        engine->groupTick(2);
        engine->readCycleTick();
        engine->readTimeoutTick();
    }
    // A tag with no good value to keep goes to bad under the time-out rule, not to last-known.
    EXPECT_EQ(quality("Never"), kQualityBad);

    ASSERT_TRUE(readGroup(1));
    // One answered read resets the failure counter to 0 and brings A back to good.
    EXPECT_EQ(command->failedReads, 0);
    EXPECT_EQ(quality("A"), kQualityGood);
}

// A value the tag's item cannot hold is no value: the item keeps the last one it could hold,
// with a configuration-error quality (not that of a dead link), and later failures of the
// device degrade it like any other item.
TEST_F(EngineReadTest, ValuesTheItemCannotHoldDegradeIt) {
    // Each case pairs a text the item can hold, and the value it becomes, with one it cannot. The
    // second texts are out of range for I2, R4 and Byte, beyond I4, not a number for the String
    // and R4 items, and 1e400, beyond even a double.
    const struct Case {
        const char* id;
        std::int32_t type;
        const char* fits;
        Variant fitted;
        const char* beyond;
    } cases[] = {
        {"Unsigned", TypeCode::I2, "32767", Variant(std::int32_t{32767}), "40000"},
        {"Signed", TypeCode::I2, "-32768", Variant(std::int32_t{-32768}), "-32769"},
        {"Real", TypeCode::R4, "3.4e38", Variant(3.4e38), "3.5e38"},
        {"Byte", TypeCode::Byte, "255", Variant(std::int32_t{255}), "256"},
        {"Long", TypeCode::I4, "-7", Variant(std::int32_t{-7}), "3000000000"},
        {"Text", TypeCode::String, "12", Variant(std::int32_t{12}), "twelve"},
        {"RealText", TypeCode::R4, "2.5", Variant(2.5), "abc"},
        {"RealHuge", TypeCode::R4, "-2.5", Variant(-2.5), "1e400"},
    };
    // The device lambda reads beyond on each request, so flipping it changes the next answer.
    bool beyond = false;
    ScriptedDevice device([&](const QByteArray&) {
        QByteArray answer = "OK\n";
        for (const Case& c : cases) {
            answer += QByteArray(c.id) + "#\t0\n" + (beyond ? c.beyond : c.fits) + "\n";
        }
        return answer;
    });
    // A packet size of 10 keeps all eight variables in one request.
    state.parameters.packetSize = 10;
    for (const Case& c : cases) {
        addTag(c.id, c.type, device.address(), c.id);
    }
    startEngine();
    ASSERT_TRUE(readGroup(1));
    for (const Case& c : cases) {
        ASSERT_EQ(quality(c.id), kQualityGood) << c.id;
    }

    // Each beyond text gives config-error quality, while both the published and the stored value
    // stay at the fitted one.
    beyond = true;
    ASSERT_TRUE(readGroup(1));
    for (const Case& c : cases) {
        EXPECT_EQ(quality(c.id), kQualityConfigError) << c.id;
        EXPECT_TRUE(Published(c.id).value == c.fitted) << c.id;
        EXPECT_TRUE(allTags().item(c.id)->value == c.fitted) << c.id;
    }

    // The device stops answering: every item of it takes the time-out rule.
    device.hold = true;
    // Calls are cleared each round, so the UpdateTag count is that of the last round alone: one
    // per item, when all eight go last-known together, config-error items included.
    for (int i = 0; i < state.parameters.readRetries; ++i) {
        toolkit.clearCalls();
        engine->groupTick(1);
        engine->readCycleTick();
        engine->readTimeoutTick();
    }
    EXPECT_EQ(toolkit.calls().filter("UpdateTag").size(), std::size(cases));
    for (const Case& c : cases) {
        EXPECT_EQ(quality(c.id), kQualityLastKnown) << c.id;
    }
}

// Answers that are not answers to the request (a web page, another device's variables, an
// empty body) deliver nothing: they count like time-outs until RetryLettura, then degrade.
TEST_F(EngineReadTest, UnusableAnswersCountLikeTimeouts) {
    const QByteArray kGood = "OK\nA#\t0\n1\nB#\t0\n2\n";
    // The four bodies are: a web page that contains the names, the right format with other names,
    // an answer with one name missing, and an empty body.
    const QByteArray unusable[] = {
        "<html>\n<body>A# B#</body>\n</html>\n",
        "OK\nX#\t0\n1\nY#\t0\n2\n",
        "OK\nA#\t0\n1\n", // B missing
        "",
    };
    QByteArray body = kGood;
    ScriptedDevice device([&body](const QByteArray&) { return body; });
    addTag("A", TypeCode::I4, device.address(), "A");
    addTag("B", TypeCode::I4, device.address(), "B");
    startEngine();
    // Each body starts from a good read, so failedReads is 0 and A is good. The bad body then
    // raises failedReads by one per read. A and B stay good below readRetries and go last-known
    // together when it is reached.
    for (const QByteArray& bad : unusable) {
        body = kGood;
        ASSERT_TRUE(readGroup(1));
        const ReadCommandPtr command = engine->readCommands().item(1);
        ASSERT_EQ(command->failedReads, 0);
        ASSERT_EQ(quality("A"), kQualityGood);

        body = bad;
        for (int i = 1; i <= state.parameters.readRetries; ++i) {
            ASSERT_TRUE(readGroup(1));
            EXPECT_EQ(command->failedReads, i) << bad.constData();
            const std::int32_t want =
                i < state.parameters.readRetries ? kQualityGood : kQualityLastKnown;
            EXPECT_EQ(quality("A"), want) << bad.constData() << " " << i;
            EXPECT_EQ(quality("B"), want) << bad.constData() << " " << i;
        }
        // B keeps the 2 from the last good answer.
        EXPECT_TRUE(Published("B").value == Variant(std::int32_t{2}));
    }
}

// Array answers that are not the array asked for degrade the tag at once and leave its value;
// time-outs degrade it once RetryLettura is reached.
TEST_F(EngineReadTest, ArrayAnswersThatAreNoValueDegradeTheTag) {
    // Builds an array answer: the name line with status 0, the raw bytes in base64, then CRLF.
    const auto answer = [](std::initializer_list<int> bytes) {
        QByteArray raw;
        for (int b : bytes) {
            raw.append(static_cast<char>(b));
        }
        return "W#ArrayLong\t0\n" + toolbox::base64Encode(raw) + "\r\n";
    };
    // Each long is read high 16-bit word first, each word low byte first. So 1,0 and 2,0 give
    // words 1 and 2, which makes 1*65536 + 2 = 65538, and 0,0,5,0 gives 5.
    const QByteArray kGood = answer({1, 0, 2, 0, 0, 0, 5, 0}); // 65538, 5
    // The cases are: status 4 with no data, six bytes (one long and a half), four bytes (one long
    // of two), twelve bytes (three longs), a web page, and the name XW instead of W.
    const struct {
        const char* what;
        QByteArray body;
    } cases[] = {
        {"malformed", "W#ArrayLong\t4\n"},
        {"incomplete element", answer({1, 0, 2, 0, 9, 9})},
        {"short", answer({1, 0, 2, 0})},
        {"long", answer({1, 0, 2, 0, 0, 0, 5, 0, 7, 7, 7, 7})},
        {"web page", "<html>\n<body>Login</body>\n</html>\n"},
        {"another variable", "X" + kGood},
    };
    QByteArray body = kGood;
    ScriptedDevice device([&body](const QByteArray&) { return body; });
    // Group 1 with two elements, so the good answer carries 8 bytes.
    const TagPtr tag = addTag("AL", TypeCode::ArrayLong, device.address(), "W", 1, 2);
    startEngine();
    const auto shown = [this] { return Published("AL").value.display(QLocale::c()); };
    for (const auto& c : cases) {
        body = kGood;
        ASSERT_TRUE(readGroup(1));
        ASSERT_EQ(quality("AL"), kQualityGood);
        ASSERT_EQ(shown(), "(65538,5)");
        // Clearing the diagnostics each round makes the row count below that of the bad answer
        // alone.
        view.diagnostics.clear();

        body = c.body;
        ASSERT_TRUE(readGroup(1));
        // Unlike the scalar answers of the previous test, one wrong array answer is enough to
        // degrade the tag.
        EXPECT_EQ(quality("AL"), kQualityLastKnown) << c.what;
        EXPECT_EQ(shown(), "(65538,5)") << c.what;
        EXPECT_EQ(tag->value.display(QLocale::c()), "(65538,5)") << c.what;
        EXPECT_EQ(diagnostics("LR").filter("Risposta: Lettura non corretta").size(), 1) << c.what;
    }

    body = kGood;
    ASSERT_TRUE(readGroup(1));
    device.hold = true;
    // Time-outs, unlike wrong array answers, only degrade the tag once readRetries is reached.
    for (int i = 1; i <= state.parameters.readRetries; ++i) {
        engine->groupTick(1);
        engine->readCycleTick();
        engine->readTimeoutTick();
        EXPECT_EQ(quality("AL"),
                  i < state.parameters.readRetries ? kQualityGood : kQualityLastKnown);
    }
}

// A request that cannot be made (a variable name the command text cannot give back) is reported
// with string 683 and ends in the time-out handling: nothing goes out, the tag degrades.
TEST_F(EngineReadTest, ARequestThatCannotBeMadeReports683AndTimesOut) {
    ScriptedDevice device([](const QByteArray&) { return QByteArray("OK\nvarX#\t0\n1\n"); });
    addTag("V", TypeCode::I4, device.address(), "varX");
    startEngine();
    const ReadCommandPtr command = engine->readCommands().item(1);
    // In each cycle nothing is pending in the poller but the time-out is armed, so readTimeoutTick
    // does the same failure counting as for a real time-out.
    for (int i = 1; i <= state.parameters.readRetries; ++i) {
        engine->groupTick(1);
        engine->readCycleTick();
        EXPECT_FALSE(engine->readPoller().isReadPending());
        EXPECT_TRUE(engine->readTimeout().isActive());
        engine->readTimeoutTick();
        EXPECT_EQ(command->failedReads, i);
    }
    // Each cycle adds two rows: the network-down text and the address-prefixed buffer error.
    EXPECT_EQ(diagnostics("LR").filter(Testo(Text::ReadErrorNetworkDown)).size(),
              state.parameters.readRetries);
    EXPECT_EQ(
        diagnostics("LR").filter(device.address() + "      " + Testo(Text::ReadBufferError)).size(),
        state.parameters.readRetries);
    // The result is bad, not last-known, since V never had a good value.
    EXPECT_EQ(quality("V"), kQualityBad);
    // readCount stays 0 and the device sees no request at all.
    EXPECT_EQ(state.readCount, 0);
    EXPECT_TRUE(device.targets().isEmpty());
}

TEST_F(EngineReadTest, ScanStartsAfterTheFirstCommandAndWatchdogRestarts) {
    ScriptedDevice device([](const QByteArray&) { return QByteArray("OK\n"); });
    // The device holds every answer, and a packet size of 1 gives VA and VB a command each. The
    // first tick sends VB, the second command, not VA.
    device.hold = true;
    state.parameters.packetSize = 1;
    addTag("A", TypeCode::I4, device.address(), "VA");
    addTag("B", TypeCode::I4, device.address(), "VB");
    startEngine();
    engine->groupTick(1);
    engine->readCycleTick();
    ASSERT_TRUE(waitUntil([&] { return device.targets().size() == 1; }));
    EXPECT_TRUE(device.targets()[0].endsWith("novars=1&var1=VB"));

    // The answer never comes: the watchdog resumes the cycle, which sends the next due command.
    engine->readWatchdogTick();
    // The watchdog leaves a single "Restart" row in the C category. It then sends VA, which brings
    // readCount to 2 and re-arms the watchdog.
    EXPECT_EQ(diagnostics("C"), QStringList{"Restart"});
    ASSERT_TRUE(waitUntil([&] { return device.targets().size() == 2; }));
    EXPECT_TRUE(device.targets()[1].endsWith("novars=1&var1=VA"));
    EXPECT_EQ(state.readCount, 2);
    EXPECT_TRUE(engine->readWatchdog().isActive());
}

TEST_F(EngineReadTest, PauseAndRestartOfTheCommunication) {
    ScriptedDevice device([](const QByteArray&) { return QByteArray("OK\nA#\t0\n1\n"); });
    const TagPtr a = addTag("A", TypeCode::I4, device.address(), "A");
    startEngine();
    // Registers a client on A, so the pause has a held item to suspend.
    toolkit.raiseUnknownItem(QString(), "A"); // a client holds the item
    ASSERT_TRUE(readGroup(1));
    ASSERT_EQ(quality("A"), kQualityGood);

    // With communication off, one cycle tick sets A to uncertain, clears linkActive, suspends the
    // client's item and sets the cycle timer to 800 ms.
    state.communicationActive = false;
    engine->readCycleTick();
    EXPECT_EQ(quality("A"), kQualityUncertain);
    EXPECT_FALSE(a->linkActive);
    EXPECT_TRUE(toolkit.item(a->handle)->suspended);
    EXPECT_EQ(engine->readCycleTimer().interval(), 800);
    toolkit.clearCalls();
    // A second paused tick publishes nothing again.
    engine->readCycleTick();
    EXPECT_TRUE(toolkit.calls().filter("UpdateTag").isEmpty());

    // A configuration change: new tag, restart requested.
    addTag("B", TypeCode::I4, device.address(), "B", 2);
    // The restart takes two ticks. The first switches communication back on, still with the single
    // old command. The second rebuilds the commands, now two with B's group 2, and clears the
    // request.
    state.restartRequested = true;
    engine->readCycleTick();
    EXPECT_TRUE(state.communicationActive);
    EXPECT_EQ(engine->readCommands().count(), 1);
    engine->readCycleTick();
    EXPECT_FALSE(state.restartRequested);
    EXPECT_EQ(engine->readCommands().count(), 2);
    ASSERT_TRUE(readGroup(1));
    EXPECT_EQ(quality("A"), kQualityGood);
}

TEST_F(EngineReadTest, NothingHappensWhileClosing) {
    ScriptedDevice device([](const QByteArray&) { return QByteArray("OK\nA#\t0\n1\n"); });
    addTag("A", TypeCode::I4, device.address(), "A");
    startEngine();
    engine->groupTick(1);
    // closing is set after group 1 is marked due. Then every tick, the write pass and unload add
    // no rows, send no read and leave nothing pending.
    state.closing = true;
    const auto rows = view.diagnostics.size();
    engine->readCycleTick();
    engine->readWatchdogTick();
    engine->readTimeoutTick();
    engine->writePassTick();
    engine->unload();
    EXPECT_EQ(view.diagnostics.size(), rows);
    EXPECT_EQ(state.readCount, 0);
    EXPECT_FALSE(engine->readPoller().isReadPending());
}

} // namespace

namespace {
// Collects warnings of the opckvrn.comm category while keepCommWarnings is installed; it drops
// every other message.
QStringList commWarnings;
void keepCommWarnings(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtWarningMsg && QByteArrayView(context.category) == "opckvrn.comm") {
        commWarnings << text;
    }
}
} // namespace

// A device that stops answering is warned about once, not once per read command, and the read
// is named as the project has it, apart from the address.
TEST_F(EngineReadTest, AFailingDeviceIsWarnedAboutOnce) {
    // A web page answer is unusable for every command.
    ScriptedDevice device([](const QByteArray&) { return QByteArray("<html>\n</html>\n"); });
    // A packet size of 1 with ten tags gives ten read commands on one device.
    state.parameters.packetSize = 1;
    for (int i = 0; i < 10; ++i) {
        addTag(QStringLiteral("T%1").arg(i), TypeCode::I4, device.address(),
               QStringLiteral("V%1").arg(i));
    }
    startEngine();
    commWarnings.clear();
    // The handler is swapped in only around the reads, and the previous one is restored
    // afterwards.
    const QtMessageHandler previous = qInstallMessageHandler(keepCommWarnings);
    for (int i = 0; i < state.parameters.readRetries; ++i) {
        EXPECT_TRUE(readGroup(1));
    }
    qInstallMessageHandler(previous);
    // One warning in all, across ten commands and readRetries rounds.
    ASSERT_EQ(commWarnings.size(), 1) << commWarnings.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(commWarnings[0].contains(device.address() + QStringLiteral(" gave")))
        << commWarnings[0].toStdString();
    // The command is named by its number and group, with " read N of group 1 " matched for any N.
    EXPECT_TRUE(
        commWarnings[0].contains(QRegularExpression(QStringLiteral(" read \\d+ of group 1 "))))
        << commWarnings[0].toStdString();
    EXPECT_EQ(quality("T9"), kQualityBad); // every item degrades all the same
}
