// Gating of PPP stations: by enable tag without the runtime, by station state with it.
#include "server/core/StringTable.h"
#include "tests/comm/EngineFixture.h"
#include "tests/comm/FakeRuntimeClient.h"
#include "toolbox/Ini.h"

using namespace enginetest;

namespace {

// Fixture with three I4 tags. A and B answer from different replies and sit on different device
// keys, because B's address has a trailing slash. A2 repeats A's address, variable and station but
// sits in group 2, so group-1 events must leave it alone.
class PppTest : public EngineFixture {
protected:
    PppTest()
        : device([](const QByteArray& target) {
              // The scripted device answers any request naming VA with the reply for VA, and every
              // other request with the reply for VB.
              return target.contains("VA") ? QByteArray("OK\nVA#\t0\n11\n")
                                           : QByteArray("OK\nVB#\t0\n22\n");
          }) {
        addTag("A", TypeCode::I4, device.address(), "VA", 1, 0, 1, "StA");
        addTag("B", TypeCode::I4, device.address() + "/", "VB", 1, 0, 1, "StB");
        addTag("A2", TypeCode::I4, device.address(), "VA", 2, 0, 1, "StA");
    }

    // Finds the command whose item list holds the tag at index 1, the first tag slot of a command.
    // Returns nullptr when no command reads the tag.
    ReadCommandPtr command(const QString& stationTagId) {
        for (const ReadCommandPtr& c : engine->readCommands().all()) {
            if (c->itemIds && c->itemIds->value(1) == stationTagId) {
                return c;
            }
        }
        return nullptr;
    }

    // The engine takes ownership of the unique_ptr, so only a raw pointer is kept. It is valid
    // until unload. The station list holds a blank, a lower-case name and a duplicate, so the
    // engine's filtering can be checked.
    void startWithRuntime() {
        startEngine([this] {
            auto client = std::make_unique<FakeRuntimeClient>();
            client->stations = {"", "StA", "stc", "StA"};
            runtime = client.get();
            return client;
        });
    }

    ScriptedDevice device;
    FakeRuntimeClient* runtime = nullptr;
};

TEST_F(PppTest, WithoutRuntimeTheEnableTagGates) {
    // Without the runtime factory, startEngine installs no client, and no reconnect timer runs.
    startEngine();
    EXPECT_FALSE(engine->runtimeInstalled());
    EXPECT_EQ(engine->runtimeText(), Testo(Text::RuntimeRequired));
    EXPECT_FALSE(engine->runtimeReconnectTimer().isActive());

    // Before any enable tag is written, the tick leaves A's command not due.
    engine->groupTick(1);
    EXPECT_FALSE(command("A")->due);
    // Writing true to the station's enable tag through the toolkit enables only StA. StB's enable
    // tag is never written, so B is never read and keeps uncertain quality.
    toolkit.raiseWrite(allTags().item("PPP_Enable_StA")->handle, Variant(true));
    ASSERT_TRUE(readGroup(1));
    EXPECT_EQ(quality("A"), kQualityGood);
    EXPECT_EQ(quality("B"), kQualityUncertain);
    // One read in total: only the command for A became due.
    EXPECT_EQ(state.readCount, 1);
}

TEST_F(PppTest, RuntimeStationStatesGateAndDegrade) {
    startWithRuntime();
    ASSERT_TRUE(runtime);
    EXPECT_TRUE(engine->runtimeInstalled());
    EXPECT_EQ(engine->runtimeText(), Testo(Text::RuntimeInstalled));
    // The fake records the client name and text joined by a bar. An empty text leaves nothing
    // after the bar.
    EXPECT_EQ(runtime->connectCalls, QStringList{"OPC SERVER KVRN|"});
    // The reconnect timer runs from the connect call until clientConnected arrives.
    EXPECT_TRUE(engine->runtimeReconnectTimer().isActive());

    runtime->raiseClientConnected();
    EXPECT_TRUE(engine->runtimeConnected());
    EXPECT_FALSE(engine->runtimeReconnectTimer().isActive());
    EXPECT_TRUE(engine->runtimeCheck());
    EXPECT_EQ(engine->pppStations().size(), 2u); // blanks skipped, the repeated name kept once
    // watchStation is called for every non-blank entry, including the repeat, even though
    // pppStations keeps it once.
    EXPECT_EQ(runtime->watched, (QStringList{"StA", "stc", "StA"}));
    runtime->raiseStationState("Unknown", 2); // ignored
    EXPECT_EQ(engine->pppStations().size(), 2u);

    // State 2: read; the station missing from the runtime is reported by name at every tick.
    runtime->raiseStationState("StA", 2);
    ASSERT_TRUE(readGroup(1));
    EXPECT_EQ(quality("A"), kQualityGood);
    // StB is not among the runtime's stations, so its command is never made due.
    EXPECT_FALSE(command("B")->due);
    EXPECT_EQ(diagnostics("C").filter(Testo(Text::PppStationMissing) + ": StB").size(), 1);

    // State 3: not read, PPP tags of the group go to 20 once.
    runtime->raiseStationState("sta", 3);
    // Calls are cleared so that the UpdateTag count below covers only the ticks of state 3.
    toolkit.clearCalls();
    engine->groupTick(1);
    EXPECT_FALSE(command("A")->due);
    EXPECT_EQ(quality("A"), kQualityLastKnown);
    EXPECT_EQ(quality("B"), kQualityLastKnown);
    EXPECT_EQ(quality("A2"), kQualityUncertain); // another group
    const auto published = toolkit.calls().filter("UpdateTag").size();
    engine->groupTick(1);
    // A second tick in state 3 publishes nothing: the quality change is sent once, not at every
    // tick.
    EXPECT_EQ(toolkit.calls().filter("UpdateTag").size(), published);

    // State 5: reads resume and the tag is good again.
    runtime->raiseStationState("StA", 5);
    ASSERT_TRUE(readGroup(1));
    EXPECT_EQ(quality("A"), kQualityGood);

    // Connection lost: every PPP tag to 8, retries every 30 s, enable tags gate again.
    runtime->raiseClientDisconnected();
    EXPECT_FALSE(engine->runtimeConnected());
    EXPECT_TRUE(engine->runtimeReconnectTimer().isActive());
    EXPECT_EQ(engine->runtimeReconnectTimer().interval(), 30000);
    for (const char* id : {"A", "B", "A2"}) {
        EXPECT_EQ(quality(id), kQualityNotConnected) << id;
    }
    // On disconnect, the engine stores the PPPenable key as "0" in the Gestione Progetti section
    // of the settings file.
    toolbox::Ini settings;
    settings.setFile(state.settingsFile());
    settings.setSection("Gestione Progetti");
    EXPECT_EQ(settings.readKey("PPPenable"), "0");
    // A reconnect tick calls connectClient again, giving two recorded calls.
    engine->runtimeReconnectTick();
    EXPECT_EQ(runtime->connectCalls.size(), 2);
    engine->groupTick(1);
    // StA's enable tag was never written, so with the runtime gone A stays not due.
    EXPECT_FALSE(command("A")->due);

    runtime->raiseConnectionError();
    EXPECT_TRUE(engine->runtimeReconnectTimer().isActive());

    // The client is connected again, so unload has a connection to close and must call
    // disconnectClient once.
    runtime->raiseClientConnected();
    // The counter is copied out first, because unload destroys the fake and leaves runtime
    // dangling.
    const std::shared_ptr<int> disconnects = runtime->disconnectCalls;
    engine->unload();
    EXPECT_EQ(*disconnects, 1);
    EXPECT_EQ(engine->runtimeClient(), nullptr);
}

} // namespace
