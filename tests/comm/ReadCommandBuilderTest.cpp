// Read commands built from the tag table.
#include "tests/comm/EngineFixture.h"

using namespace enginetest;

namespace {

// Holds its own ReadCommands, built directly from the tag table and separate from the engine's.
class ReadCommandBuilderTest : public EngineFixture {
protected:
    ReadCommands commands;

    // Command keys in the order the collection yields them.
    QStringList keys() {
        QStringList out;
        for (const ReadCommandPtr& c : commands.all()) {
            out << c->key;
        }
        return out;
    }
};

TEST_F(ReadCommandBuilderTest, PacksSimpleVariablesAndMakesOneCommandPerArray) {
    const QString d = QStringLiteral("10.0.0.5");
    for (int i = 1; i <= 7; ++i) {
        addTag(QStringLiteral("T%1").arg(i), TypeCode::I4, d, QStringLiteral("V%1").arg(i));
    }
    addTag("W", TypeCode::ArrayLong, d, "W1", 1, 4, 0, "Dev", 10);
    addTag("X", TypeCode::ArrayInt, d, "X1", 1, 3, 1);
    addTag("Other", TypeCode::I4, "10.0.0.6", "Z", 2, 0, 0, "Dev6");
    // A tag with no address, a tag in the server group and a tag in group 0 all yield no command.
    addTag("NoDevice", TypeCode::I4, "", "N");
    addTag("Server", TypeCode::I4, "10.0.0.7", "S", kGroupServer);
    addTag("NotRead", TypeCode::I4, "10.0.0.7", "S0", 0);

    buildReadCommands(commands);
    EXPECT_EQ(keys(), (QStringList{"10.0.0.51_1", "10.0.0.51_2", "10.0.0.51A1", "10.0.0.51A2",
                                   "10.0.0.62_1"}));
    const ReadCommandPtr first = commands.find("10.0.0.51_1");
    EXPECT_EQ(first->requestText, "&var1=V1&var2=V2&var3=V3&var4=V4&var5=V5");
    EXPECT_EQ(first->variableCount, 5);
    EXPECT_EQ(first->itemIds->mid(1, 5), (QStringList{"T1", "T2", "T3", "T4", "T5"}));
    EXPECT_FALSE(first->ppp);
    const ReadCommandPtr second = commands.find("10.0.0.51_2");
    EXPECT_EQ(second->requestText, "&var1=V6&var2=V7");
    EXPECT_EQ(second->variableCount, 2);
    EXPECT_EQ(second->itemIds->mid(1, 2), (QStringList{"T6", "T7"}));
    const ReadCommandPtr longs = commands.find("10.0.0.51A1");
    // The size is in bytes: four longs give 16 bytes, which is 8 words. The three ints below give
    // 6 bytes and 3 words. The offset comes from the tag's last argument.
    EXPECT_EQ(longs->requestText, "&var=W1&offs=10&size=16");
    EXPECT_EQ(longs->arrayWords, 8);
    EXPECT_EQ(longs->arrayTagId, "W");
    EXPECT_EQ(longs->variableCount, 2);
    EXPECT_TRUE(longs->ppp); // the list holds a PPP tag
    const ReadCommandPtr ints = commands.find("10.0.0.51A2");
    EXPECT_EQ(ints->requestText, "&var=X1&offs=0&size=6");
    EXPECT_EQ(ints->arrayWords, 3);
    EXPECT_EQ(commands.find("10.0.0.62_1")->deviceName, "Dev6");
    // The PPP tag got its enable tag.
    EXPECT_TRUE(allTags().check("PPP_Enable_Dev"));
}

// Each case starts from an empty tag table, sets the packet size, then rebuilds. The key count is
// the number of tags divided by the packet size, rounded up.
TEST_F(ReadCommandBuilderTest, PacketSizesAndRebuild) {
    struct Case {
        int packetSize;
        int tags;
        QStringList keys;
    } cases[] = {
        {1, 3, {"D1_1", "D1_2", "D1_3"}},
        {5, 5, {"D1_1"}},
        {0, 2, {"D1_1", "D1_2"}}, // clamped to one variable a request
    };
    for (const Case& c : cases) {
        // Clears the previous case's tags so that only this case's tags are built.
        for (const TagPtr& tag : allTags().all()) {
            removeServerTags(tag);
        }
        state.parameters.packetSize = static_cast<std::int16_t>(c.packetSize);
        for (int i = 0; i < c.tags; ++i) {
            addTag(QStringLiteral("T%1").arg(i), TypeCode::I2, "D", QStringLiteral("V%1").arg(i));
        }
        buildReadCommands(commands);
        EXPECT_EQ(keys(), c.keys) << c.packetSize;
    }
    // The commands are marked as mid-use, so the rebuild below can be checked to start them fresh.
    for (const ReadCommandPtr& c : commands.all()) {
        c->due = true;
        c->failedReads = 3;
    }
    // A rebuild leaves no command due and resets every failure count to 0.
    buildReadCommands(commands);
    for (const ReadCommandPtr& c : commands.all()) {
        EXPECT_FALSE(c->due);
        EXPECT_EQ(c->failedReads, 0);
    }
}

// An array tag the engine cannot read is left out with one log line; its device's other tags
// and every later device are still read.
TEST_F(ReadCommandBuilderTest, UnreadableArrayTagsAreSkippedAlone) {
    // Each case plants one bad array tag B on device D2, beside a good scalar and a good array on
    // the same device. Good tags also sit on devices before and after D2.
    struct Case {
        const char* why;
        std::int32_t type;
        std::int16_t elements;
        bool scalarValue;
        const char* logged;
    } cases[] = {
        {"value not an array", TypeCode::ArrayInt, 2, true, "valore non array"},
        {"no elements", TypeCode::ArrayLong, 0, false, "array senza elementi"},
        {"unknown array type", 33, 2, false, "tipo array 33 sconosciuto"}, // last: see below
    };
    for (const Case& c : cases) {
        for (const TagPtr& tag : allTags().all()) {
            removeServerTags(tag);
        }
        addTag("A", TypeCode::I4, "D1", "V");
        const TagPtr broken = addTag("B", c.type, "D2", "W", 1, c.elements);
        if (c.scalarValue) {
            // An array tag given a scalar value, the first way an array tag can be unreadable.
            broken->value = Variant(std::int32_t{4});
        }
        addTag("B2", TypeCode::I4, "D2", "V");
        addTag("B3", TypeCode::ArrayInt, "D2", "X", 1, 2);
        addTag("C", TypeCode::I4, "D3", "V");
        buildReadCommands(commands);
        // Only B drops out. D2 keeps both its scalar packet and B3's array command, and D1 and D3
        // are untouched.
        EXPECT_EQ(keys(), (QStringList{"D11_1", "D21_1", "D21A1", "D31_1"})) << c.why;
        const ReadCommandPtr array = commands.find("D21A1");
        EXPECT_TRUE(array && array->arrayTagId == "B3") << c.why;
        EXPECT_TRUE(logText().contains(QStringLiteral("Variabile B esclusa dalla lettura: ") +
                                       QLatin1String(c.logged)))
            << c.why;
    }

    // A restart of the engine completes with such a tag in the project.
    startEngine();
    // With communication off and a restart pending, two read-cycle ticks carry the restart through
    // and rebuild the same four commands without a communication error.
    state.communicationActive = false;
    state.restartRequested = true;
    engine->readCycleTick();
    engine->readCycleTick();
    EXPECT_FALSE(state.restartRequested);
    EXPECT_EQ(engine->readCommands().count(), 4);
    EXPECT_FALSE(logText().contains("Errore Com_Com"));
}

} // namespace
