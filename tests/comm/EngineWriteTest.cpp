// The write chain end to end.
#include "server/core/StringTable.h"
#include "tests/comm/EngineFixture.h"

using namespace enginetest;

namespace {

// Adds two helpers. write raises a client write through the toolkit on the tag's handle, and array
// wraps arrayOf into a plain Variant.
class EngineWriteTest : public EngineFixture {
protected:
    void write(const TagPtr& tag, const Variant& value) { toolkit.raiseWrite(tag->handle, value); }
    static Variant array(toolbox::VarType type, std::vector<Variant> values) {
        return *Variant::arrayOf(type, std::move(values));
    }
};

TEST_F(EngineWriteTest, MergesOneDevicesWritesIntoOneRequestAndTheDeviceTakesThem) {
    const auto catalogue = Catalogue({"UNS=Unsigned:2", "SIG=Signed:2", "LNG=Long:4"});
    Kvrnsim sim({"--static", "--log-requests", "--catalogue", catalogue->fileName()});
    const TagPtr u = addTag("U", TypeCode::I4, sim.address(), "UNS");
    const TagPtr s = addTag("S", TypeCode::I2, sim.address(), "SIG");
    const TagPtr l = addTag("L", TypeCode::I4, sim.address(), "LNG");
    startEngine();
    write(u, Variant(std::int32_t{1}));
    write(s, Variant(std::int16_t{-7}));
    write(l, Variant(std::int32_t{123456}));
    // U is written twice. The merged request carries UNS once, in the place of its first write,
    // with the value 10.
    write(u, Variant(std::int32_t{10})); // the second value of a variable wins
    ASSERT_TRUE(writePass());
    EXPECT_TRUE(sim.waitLogged("/goform/writeVariable?novars=3&var1=UNS&var2=SIG&var3=LNG"
                               "&&value1=10&value2=-7&value3=123456"));
    // All three variables go in one request, so writeCount is 1.
    EXPECT_EQ(state.writeCount, 1);
    // The merge's duplicate keys (one log entry a second and category keeps only the last).
    EXPECT_TRUE(logText().contains("457 - "));
    EXPECT_TRUE(diagnostics("S").contains("Scrittura inviata correttamente"));

    // Reading group 1 back shows what the simulator stored. The -7 written as int16 comes back as
    // a 32-bit -7.
    ASSERT_TRUE(readGroup(1));
    EXPECT_TRUE(Published("U").value == Variant(std::int32_t{10}));
    EXPECT_TRUE(Published("S").value == Variant(std::int32_t{-7}));
    EXPECT_TRUE(Published("L").value == Variant(std::int32_t{123456}));
}

TEST_F(EngineWriteTest, FortyVariablesARequestTheRestNextPass) {
    ScriptedDevice device([](const QByteArray&) { return QByteArray("OK\n"); });
    std::vector<TagPtr> tags;
    for (int i = 0; i < 45; ++i) {
        tags.push_back(addTag(QStringLiteral("T%1").arg(i), TypeCode::I4, device.address(),
                              QStringLiteral("V%1").arg(i)));
    }
    startEngine();
    for (int i = 0; i < 45; ++i) {
        write(tags[static_cast<std::size_t>(i)], Variant(std::int32_t{i}));
    }
    // The first pass sends V0 to V39 in one request ending in value40=39, and leaves five writes
    // queued.
    ASSERT_TRUE(writePass());
    ASSERT_EQ(device.targets().size(), 1);
    EXPECT_TRUE(device.targets()[0].startsWith("/goform/writeVariable?novars=40&var1=V0&"));
    EXPECT_TRUE(device.targets()[0].endsWith("&value40=39"));
    EXPECT_EQ(state.writeQueue.count(), 5);
    // The second pass sends the five that are left.
    ASSERT_TRUE(writePass());
    ASSERT_EQ(device.targets().size(), 2);
    EXPECT_EQ(device.targets()[1], "/goform/writeVariable?novars=5&var1=V40&var2=V41&var3=V42"
                                   "&var4=V43&var5=V44&&value1=40&value2=41&value3=42"
                                   "&value4=43&value5=44");
}

TEST_F(EngineWriteTest, ArrayEncodingsAndOneElementArrays) {
    ScriptedDevice device([](const QByteArray&) { return QByteArray("OK\n"); });
    const QString d = device.address();
    const TagPtr ai = addTag("AI", TypeCode::ArrayInt, d, "WI", 1, 2);
    const TagPtr al = addTag("AL", TypeCode::ArrayLong, d, "WL", 1, 2, 0, "Dev", 10);
    const TagPtr af = addTag("AF", TypeCode::ArrayFloat, d, "WF", 1, 2);
    const TagPtr one = addTag("ONE", TypeCode::ArrayInt, d, "W1", 1, 1);
    const TagPtr simple = addTag("S", TypeCode::I4, d, "V");
    startEngine();
    using toolbox::VarType;
    write(ai, array(VarType::I2, {Variant(std::int16_t{1}), Variant(std::int16_t{-1})}));
    write(al, array(VarType::I4, {Variant(std::int32_t{65538}), Variant(std::int32_t{0})}));
    write(af, array(VarType::R4, {Variant(1.0f), Variant(0.0f)}));
    write(one, array(VarType::I2, {Variant(std::int16_t{7})}));
    write(simple, Variant(std::int32_t{5}));
    // Each array goes in a writeArray request of its own, with the size in bytes and the data in
    // base64: two I2 give 4, two I4 or R4 give 8, one I2 gives 2. The arrays go in the order
    // written, and the simple variable follows in a merged writeVariable.
    ASSERT_TRUE(writePass());
    EXPECT_EQ(device.targets(),
              (QList<QByteArray>{"/goform/writeArray?var=WI&offset=0&size=4&value=AQD//w==",
                                 "/goform/writeArray?var=WL&offset=0&size=8&value=AQACAAAAAAA=",
                                 "/goform/writeArray?var=WF&offset=0&size=8&value=AACAPwAAAAA=",
                                 "/goform/writeArray?var=W1&offset=0&size=2&value=BwA=",
                                 "/goform/writeVariable?novars=1&var1=V&&value1=5"}));
    EXPECT_EQ(state.writeQueue.count(), 0);

    // A value the array type cannot hold is dropped with a log line, the rest still goes.
    write(ai, array(VarType::I4, {Variant(std::int32_t{70000}), Variant(std::int32_t{1})}));
    write(simple, Variant(std::int32_t{6}));
    ASSERT_TRUE(writePass());
    EXPECT_EQ(device.targets().last(), "/goform/writeVariable?novars=1&var1=V&&value1=6");
    EXPECT_TRUE(logText().contains("Errore comando scrittura 12308"));
    EXPECT_EQ(state.writeQueue.count(), 0);
}

TEST_F(EngineWriteTest, LongArraysReachTheDeviceIntact) {
    const auto catalogue = Catalogue({"BIGL=ArrayLong:80"});
    Kvrnsim sim({"--static", "--catalogue", catalogue->fileName()});
    // Twenty 4-byte elements fill the 80-byte catalogue variable.
    const TagPtr big = addTag("BIG", TypeCode::ArrayLong, sim.address(), "BIGL", 1, 20);
    startEngine();
    std::vector<Variant> values;
    // The values run from -1000000 up in steps of 100003 to 900057. They cover both signs and
    // exceed 16 bits, so a word-order or sign error would show on the read back.
    for (int i = 0; i < 20; ++i) {
        values.emplace_back(std::int32_t{i * 100003 - 1000000});
    }
    const Variant written = array(toolbox::VarType::I4, values);
    write(big, written);
    ASSERT_TRUE(writePass());
    ASSERT_TRUE(readGroup(1));
    EXPECT_EQ(Published("BIG").value.display(QLocale::c()), written.display(QLocale::c()));
    EXPECT_EQ(quality("BIG"), kQualityGood);
}

TEST_F(EngineWriteTest, IsaFloatAndZ0hregConversions) {
    const auto catalogue = Catalogue({"ISA=ISaFLOAT:4", "Z0HREG1=Unsigned:2"});
    Kvrnsim sim({"--static", "--log-requests", "--catalogue", catalogue->fileName()});
    const TagPtr isa = addTag("ISA", TypeCode::ISAfloat, sim.address(), "ISA");
    const TagPtr z = addTag("Z", TypeCode::Bool, sim.address(), "Z0HREG1");
    // ZRAW reads the same variable as I4 in group 2, to see the raw stored value.
    addTag("ZRAW", TypeCode::I4, sim.address(), "Z0HREG1", 2);
    startEngine();
    // 1.5 goes out as 1069547520, the IEEE-754 single-precision bit pattern 0x3FC00000 taken as an
    // integer. true for Z0HREG1 goes out as 255, which ZRAW then reads back.
    write(isa, Variant(1.5));
    write(z, Variant(true));
    ASSERT_TRUE(writePass());
    EXPECT_TRUE(sim.waitLogged("novars=2&var1=ISA&var2=Z0HREG1&&value1=1069547520&value2=255"));
    ASSERT_TRUE(readGroup(1));
    ASSERT_TRUE(readGroup(2));
    EXPECT_TRUE(Published("ISA").value == Variant(1.5f));
    EXPECT_TRUE(Published("ZRAW").value == Variant(std::int32_t{255}));
}

TEST_F(EngineWriteTest, ServerTagsTakeWritesAtOnceAndTimeoutsDropTheWrite) {
    ScriptedDevice device([](const QByteArray&) { return QByteArray("OK\n"); });
    device.hold = true;
    // P's extra arguments make the engine create the server tag PPP_Enable_Remote, looked up
    // below.
    addTag("P", TypeCode::I4, device.address(), "V", 1, 0, 1, "Remote");
    const TagPtr s = addTag("S", TypeCode::I4, device.address(), "V");
    startEngine();
    const TagPtr enable = allTags().item("PPP_Enable_Remote");
    ASSERT_TRUE(enable);
    // A write to the server tag takes effect at once: good quality, value set, nothing queued.
    write(enable, Variant(true));
    EXPECT_EQ(quality("PPP_Enable_Remote"), kQualityGood);
    EXPECT_TRUE(enable->value == Variant(true));
    EXPECT_EQ(state.writeQueue.count(), 0);

    write(s, Variant(std::int32_t{3}));
    // The device holds the answer, so the write stays unanswered until writeTimeoutTick.
    engine->writePassTick();
    ASSERT_TRUE(waitUntil([&] { return device.targets().size() == 1; }));
    engine->writeTimeoutTick();
    EXPECT_EQ(diagnostics("S").last(), Testo(Text::WriteTimedOut));
    EXPECT_FALSE(engine->writePoller().isWritePending());
    EXPECT_EQ(engine->writeRequests().count(), 0); // the pass ended, nothing retried
    // The pass timer is armed again for the next pass.
    EXPECT_TRUE(engine->writePassTimer().isActive());

    // With communication off the chain stops and nothing is armed.
    write(s, Variant(std::int32_t{4}));
    // With communication off, the pass tick arms nothing and the queued write of 4 is never sent.
    state.communicationActive = false;
    engine->writePassTick();
    EXPECT_FALSE(engine->writePassTimer().isActive());
    EXPECT_EQ(device.targets().size(), 1);
}

// A restart cuts the pass short: the answered requests go, the one in flight and the unsent
// ones are sent with the next pass, together with what was queued meanwhile.
TEST_F(EngineWriteTest, RestartCarriesOverTheRestOfThePass) {
    ScriptedDevice device([](const QByteArray&) { return QByteArray("OK\n"); });
    device.hold = true;
    std::vector<TagPtr> arrays;
    // The four array writes each need a request of their own, sent one at a time.
    for (int i = 1; i <= 4; ++i) {
        arrays.push_back(addTag(QStringLiteral("A%1").arg(i), TypeCode::ArrayInt, device.address(),
                                QStringLiteral("W%1").arg(i), 1, 2));
    }
    const TagPtr simple = addTag("S", TypeCode::I4, device.address(), "V");
    startEngine();
    const auto writeArray = [&](int i) {
        write(arrays[static_cast<std::size_t>(i - 1)],
              array(toolbox::VarType::I2, {Variant(std::int16_t(i)), Variant(std::int16_t{0})}));
    };
    writeArray(1);
    writeArray(2);
    writeArray(3);
    engine->writePassTick();
    ASSERT_TRUE(waitUntil([&] { return device.targets().size() == 1; }));
    engine->writeTimeoutTick(); // W1 is done with; W2 goes out and stays in flight
    ASSERT_TRUE(waitUntil([&] { return device.targets().size() == 2; }));
    writeArray(4);
    write(simple, Variant(std::int32_t{5}));

    // From here on the device answers. The restart request takes effect over the two cycle ticks
    // below.
    device.hold = false;
    state.communicationActive = false;
    state.restartRequested = true;
    engine->readCycleTick(); // cancels both controls
    engine->readCycleTick(); // rebuilds and starts the write chain
    ASSERT_TRUE(waitUntil([this] {
        return !engine->writePoller().isWritePending() && engine->writeRequests().count() == 0;
    }));
    // Keeps the part of each target before the first '&', which is enough to tell which variable
    // each request wrote.
    QByteArrayList variables;
    for (const QByteArray& target : device.targets()) {
        variables << target.left(target.indexOf('&'));
    }
    // W2 appears twice: once in flight when the restart came, once resent. W1 is not repeated. W3,
    // the queued W4 and the simple write in one writeVariable follow.
    EXPECT_EQ(variables.join(' ').toStdString(),
              "/goform/writeArray?var=W1 /goform/writeArray?var=W2 /goform/writeArray?var=W2 "
              "/goform/writeArray?var=W3 /goform/writeArray?var=W4 "
              "/goform/writeVariable?novars=1");
    EXPECT_EQ(state.writeQueue.count(), 0);
}

// A write answered while communication is off was delivered: the restart does not repeat it.
TEST_F(EngineWriteTest, WriteAnsweredWhileCommunicationIsOffIsNotRepeated) {
    ScriptedDevice device([](const QByteArray&) { return QByteArray("OK\n"); });
    device.hold = true;
    const TagPtr a = addTag("A", TypeCode::I4, device.address(), "VA");
    const TagPtr b = addTag("B", TypeCode::ArrayInt, device.address(), "WB", 1, 2);
    startEngine();
    write(a, Variant(std::int32_t{1}));
    write(b, array(toolbox::VarType::I2, {Variant(std::int16_t{2}), Variant(std::int16_t{3})}));
    engine->writePassTick();
    ASSERT_TRUE(waitUntil([&] { return device.targets().size() == 1; }));
    // Communication goes off and a restart is requested before VA's held answer is released.
    state.communicationActive = false;
    state.restartRequested = true;
    // Releases held answer 0 with OK. The success row in the S category shows it counted as
    // delivered.
    device.release(0, "OK\n");
    ASSERT_TRUE(
        waitUntil([&] { return diagnostics("S").contains("Scrittura inviata correttamente"); }));

    device.hold = false;
    engine->readCycleTick();
    engine->readCycleTick();
    ASSERT_TRUE(waitUntil([this] {
        return !engine->writePoller().isWritePending() && engine->writeRequests().count() == 0;
    }));
    // Only two requests in all, VA's and then WB's: VA is not sent again.
    ASSERT_EQ(device.targets().size(), 2);
    EXPECT_EQ(device.targets()[0], "/goform/writeVariable?novars=1&var1=VA&&value1=1");
    EXPECT_TRUE(device.targets()[1].startsWith("/goform/writeArray?var=WB&"));
}

// More than 250 writes still queued once a pass is built are discarded with one log line.
TEST_F(EngineWriteTest, QueueOverflowIsDiscarded) {
    ScriptedDevice device([](const QByteArray&) { return QByteArray("OK\n"); });
    std::vector<TagPtr> tags;
    for (int i = 0; i < 291; ++i) {
        tags.push_back(addTag(QStringLiteral("T%1").arg(i), TypeCode::I4, device.address(),
                              QStringLiteral("V%1").arg(i)));
    }
    startEngine();
    const QString line =
        QStringLiteral("Scritture client superiore capacità Server cancellate 250 scritture");
    // With 290 writes, 40 go in the pass and 250 stay queued. With 291, the 251 left exceed 250,
    // so all of them are discarded with the log line and the queue is empty.
    struct Case {
        int writes;
        long long left;
        bool discarded;
    } cases[] = {{290, 250, false}, {291, 0, true}};
    for (const Case& c : cases) {
        // The queue is cleared per case, so each case's counts start from zero.
        state.writeQueue.clear();
        for (int i = 0; i < c.writes; ++i) {
            write(tags[static_cast<std::size_t>(i)], Variant(std::int32_t{i}));
        }
        ASSERT_TRUE(writePass());
        EXPECT_TRUE(device.targets().last().startsWith("/goform/writeVariable?novars=40&"));
        EXPECT_EQ(state.writeQueue.count(), c.left) << c.writes;
        EXPECT_EQ(logText().contains(line), c.discarded) << c.writes;
    }
    // The queue takes writes again.
    write(tags[0], Variant(std::int32_t{7}));
    ASSERT_TRUE(writePass());
    EXPECT_EQ(device.targets().last(), "/goform/writeVariable?novars=1&var1=V0&&value1=7");
}

} // namespace
