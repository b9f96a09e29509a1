// The engine as start-up wires it, and the read time-out against a late answer.
#include "server/app/Startup.h"
#include "tests/comm/EngineFixture.h"

#include <QFile>

using namespace enginetest;

namespace {

class EngineCycleTest : public EngineFixture {};

TEST_F(EngineCycleTest, TimersTakeTheirIntervalsFromTheSettingsFile) {
    QFile settings(state.settingsFile());
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write("[timerOPC]\r\ntimergruppo1=1100\r\ntimergruppo2=2200\r\ntimergruppo3=3300\r\n"
                   "timerscrittura=4400\r\ntimeoutlettura=5500\r\ntimeoutscrittura=6600\r\n");
    settings.close();
    runStartup();
    ScriptedDevice device([](const QByteArray&) { return QByteArray("OK\n"); });
    device.hold = true;
    const TagPtr tag = addTag("A", TypeCode::I4, device.address(), "A");
    startEngine();

    EXPECT_EQ(engine->groupTimer(1).interval(), 1100);
    EXPECT_EQ(engine->groupTimer(2).interval(), 2200);
    EXPECT_EQ(engine->groupTimer(3).interval(), 3300);
    EXPECT_TRUE(engine->groupTimer(1).isActive() && engine->groupTimer(2).isActive() &&
                engine->groupTimer(3).isActive());
    EXPECT_EQ(engine->writePassTimer().interval(), 4400); // the first pass found nothing to write
    EXPECT_TRUE(engine->writePassTimer().isActive());

    engine->groupTick(1);
    engine->readCycleTick();
    EXPECT_TRUE(engine->readTimeout().isActive());
    EXPECT_EQ(engine->readTimeout().interval(), 5500);

    toolkit.raiseWrite(tag->handle, Variant(std::int32_t{1}));
    engine->writePassTick();
    EXPECT_TRUE(engine->writeTimeout().isActive());
    EXPECT_EQ(engine->writeTimeout().interval(), 6600);
}

// The time-out cancels the read: an answer arriving afterwards never reaches the tag.
TEST_F(EngineCycleTest, ReadAnswerAfterItsTimeoutIsDropped) {
    ScriptedDevice device([](const QByteArray&) { return QByteArray("OK\n"); });
    device.hold = true;
    const TagPtr a = addTag("A", TypeCode::I4, device.address(), "A");
    startEngine();
    engine->groupTick(1);
    engine->readCycleTick();
    ASSERT_TRUE(waitUntil([&] { return device.targets().size() == 1; }));
    engine->readTimeoutTick();
    EXPECT_FALSE(engine->readPoller().isReadPending());

    device.hold = false;
    device.release(0, "OK\nA#\t0\n1\n");
    // A write to the same device answers after the late read answer would have come in.
    toolkit.raiseWrite(a->handle, Variant(std::int32_t{2}));
    ASSERT_TRUE(writePass());
    EXPECT_EQ(quality("A"), kQualityUncertain);
    EXPECT_TRUE(a->value == Variant(std::int32_t{0}));
    EXPECT_EQ(engine->readCommands().item(1)->failedReads, 1);
}

} // namespace
