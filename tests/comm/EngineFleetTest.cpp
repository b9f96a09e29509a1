// Many devices polled at once, some of them dead, and the demotion of a device that keeps
// failing: real sockets, the simulator serving a fleet or scripted devices.
#include "server/core/StringTable.h"
#include "tests/comm/EngineFixture.h"

#include <QMap>

using namespace enginetest;

namespace {

// The simulator serving a fleet: one port per device, the last `silent` of them accept
// connections and never answer. At its end it says how many requests each device had open at
// most at once.
class Fleet {
public:
    Fleet(int devices, int silent, QStringList args) {
        process_.setProgram(QStringLiteral(KVRNSIM_PATH));
        process_.setArguments(args << "--port"
                                   << "0"
                                   << "--devices" << QString::number(devices) << "--silent-devices"
                                   << QString::number(silent));
        process_.start();
        if (!process_.waitForStarted(kWaitMs)) {
            ADD_FAILURE() << "kvrnsim did not start";
            return;
        }
        while (out_.count('\n') < devices && process_.waitForReadyRead(kWaitMs)) {
            out_ += process_.readAllStandardOutput();
        }
        const QByteArray prefix = "kvrnsim listening on ";
        for (const QByteArray& line : out_.split('\n')) {
            if (line.startsWith(prefix)) {
                const QList<QByteArray> words = line.mid(prefix.size()).split(' ');
                addresses_ << QString::fromLatin1(words[0]);
            }
        }
        if (addresses_.size() != devices) {
            ADD_FAILURE() << "kvrnsim said: " << out_.constData();
        }
    }
    ~Fleet() { stop(); }

    const QStringList& addresses() const { return addresses_; }
    // Ends the simulator; per address, the most requests it had open at once.
    QMap<QString, int> stop() {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(kWaitMs)) {
                process_.kill();
                process_.waitForFinished(kWaitMs);
            }
            out_ += process_.readAllStandardOutput();
        }
        QMap<QString, int> most;
        const QRegularExpression line(QStringLiteral("^kvrnsim (\\S+): \\d+ requests, at most "
                                                     "(\\d+) at once$"),
                                      QRegularExpression::MultilineOption);
        for (auto it = line.globalMatch(QString::fromLatin1(out_)); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            most.insert(match.captured(1), match.captured(2).toInt());
        }
        return most;
    }

private:
    QProcess process_;
    QByteArray out_;
    QStringList addresses_;
};

class EngineFleetTest : public EngineFixture {
protected:
    const DeviceStatus* status(const QString& address) {
        for (const DeviceStatus* device : engine->deviceStatuses().devices()) {
            if (device->address == address) {
                return device;
            }
        }
        return nullptr;
    }
    std::uint64_t answers(const QString& address) {
        const DeviceStatus* device = status(address);
        return device != nullptr ? device->answers : 0;
    }
};

// Four devices at once, two of six never answering: the healthy ones are read at every turn of
// their group beside them, and no device is ever asked two things at once. Without a read
// time-out the silent ones each hold one read for good (one device at a time would wait for
// ever); with one they time out read after read meanwhile.
class EngineFleetReadTest : public EngineFleetTest, public ::testing::WithParamInterface<int> {};

TEST_P(EngineFleetReadTest, HealthyDevicesAreReadBesideSilentOnes) {
    const int timeoutMs = GetParam();
    const auto catalogue = Catalogue({"A=Signed:2", "B=Signed:2", "C=Signed:2"});
    // Answers a little late, so that two requests to one device would overlap.
    Fleet fleet(6, 2, {"--static", "--delay-ms", "5", "--catalogue", catalogue->fileName()});
    ASSERT_EQ(fleet.addresses().size(), 6);
    state.parameters.parallelDevices = 4;
    state.parameters.packetSize = 2; // two reads per device: A and B, then C
    state.parameters.readTimeoutMs = timeoutMs;
    for (int d = 0; d < 6; ++d) {
        const QString name = QStringLiteral("Dev%1").arg(d);
        for (const char* variable : {"A", "B", "C"}) {
            addTag(name + '.' + variable, TypeCode::I2, fleet.addresses()[d], variable, 1, 0, 0,
                   name);
        }
    }
    startEngine();
    const QStringList healthy = fleet.addresses().mid(0, 4);
    const QStringList silent = fleet.addresses().mid(4);

    for (std::uint64_t turn = 1; turn <= 5; ++turn) {
        engine->groupTick(1);
        engine->readCycleTick();
        ASSERT_TRUE(waitUntil([&] {
            return std::all_of(healthy.begin(), healthy.end(),
                               [&](const QString& a) { return answers(a) == 2 * turn; });
        })) << "turn "
            << turn;
    }
    if (timeoutMs == kNever) {
        for (const QString& address : silent) {
            EXPECT_EQ(status(address)->reads, 1U) << qPrintable(address);
        }
        EXPECT_EQ(engine->readsInFlight(), 2);
    } else {
        ASSERT_TRUE(waitUntil([&] {
            return std::all_of(silent.begin(), silent.end(),
                               [&](const QString& a) { return status(a)->timeouts >= 3; });
        }));
    }
    EXPECT_EQ(quality("Dev0.C"), kQualityGood);

    const QMap<QString, int> most = fleet.stop();
    ASSERT_EQ(most.size(), 6);
    for (auto it = most.begin(); it != most.end(); ++it) {
        EXPECT_EQ(it.value(), 1) << qPrintable(it.key());
    }
}

INSTANTIATE_TEST_SUITE_P(ReadTimeout, EngineFleetReadTest, ::testing::Values(kNever, 100));

// After DemoteAfter failed reads the device is left alone for DemoteForMs while the others go
// on; then one read probes it, a failed probe demotes it again, the first usable answer ends it.
// The operator is told once of each: diagnostics and event log.
TEST_F(EngineFleetTest, DemotionStartsAfterFailuresProbesAndEndsAtAnAnswer) {
    ScriptedDevice dead([](const QByteArray&) { return QByteArray("OK\nA#\t0\n5\n"); });
    dead.hold = true;
    ScriptedDevice live([](const QByteArray&) { return QByteArray("OK\nA#\t0\n7\n"); });
    ServerParameters& p = state.parameters;
    p.parallelDevices = 2;
    p.demoteAfter = 3;
    p.demoteForMs = 800;
    p.readTimeoutMs = 100;
    p.group1TimerMs = 20; // the engine's own group timer drives the reads here
    addTag("X", TypeCode::I4, dead.address(), "A", 1, 0, 0, "Dead");
    addTag("H", TypeCode::I4, live.address(), "A", 1, 0, 0, "Live");
    startEngine();

    ASSERT_TRUE(waitUntil([&] { return status(dead.address())->demoted; }));
    const DeviceStatus& device = *status(dead.address());
    EXPECT_EQ(dead.targets().size(), 3);
    EXPECT_EQ(quality("X"), kQualityBad);
    EXPECT_GT(device.demotedUntil, QDateTime::currentMSecsSinceEpoch());

    // Nothing is sent to it before the demotion runs out; the live device goes on meanwhile.
    const qsizetype liveBefore = live.targets().size();
    bool earlyRead = false;
    ASSERT_TRUE(waitUntil([&] {
        earlyRead = earlyRead || (!device.demotionEnds.hasExpired() && dead.targets().size() > 3);
        return live.targets().size() >= liveBefore + 3;
    }));
    EXPECT_FALSE(earlyRead);

    // One probe, which fails: demoted again, the operator not told twice.
    ASSERT_TRUE(waitUntil([&] { return dead.targets().size() == 4; }));
    ASSERT_TRUE(waitUntil([&] { return device.failedInARow == 4; }));
    EXPECT_TRUE(device.demoted);
    EXPECT_FALSE(device.demotionEnds.hasExpired());
    EXPECT_EQ(dead.targets().size(), 4);

    // The device answers again: the next probe ends the demotion.
    dead.hold = false;
    ASSERT_TRUE(waitUntil([&] { return !device.demoted; }));
    ASSERT_TRUE(waitUntil([&] { return quality("X") == kQualityGood; }));

    const QString demoted =
        Testo(Text::DeviceDemoted).section(QStringLiteral("%2"), 0, 0).arg("Dead");
    const QString recovered = Testo(Text::DeviceRecovered).arg("Dead");
    EXPECT_EQ(diagnostics("C").filter(demoted).size(), 1)
        << qPrintable(diagnostics("C").join(QLatin1Char(10)));
    EXPECT_EQ(diagnostics("C").filter(recovered).size(), 1);
    const QString log = logText();
    EXPECT_EQ(log.count(QStringLiteral("Dispositivo Dead sospeso fino alle ")), 1)
        << qPrintable(log);
    EXPECT_TRUE(log.contains(QStringLiteral(" dopo 3 letture fallite"))) << qPrintable(log);
    EXPECT_EQ(log.count(QStringLiteral("Dispositivo Dead di nuovo raggiungibile")), 1)
        << qPrintable(log);
}

// One device at a time and no demotion: the requests go out in exactly the order they always
// did (list order, round-robin, a rebuild starting at the second command), a device that never
// answers costing its time-out in its place.
TEST_F(EngineFleetTest, OneDeviceAtATimeKeepsTheOrderOnTheWire) {
    using Server = netpull::test::TestHttpServer;
    QStringList wire;
    const auto device = [&wire](bool silent) {
        return std::make_unique<Server>([&wire, silent](const Server::Request& request) {
            wire << QString::fromLatin1(request.target);
            if (silent) {
                return Server::Reply{{}, Server::After::Hold};
            }
            return Server::Reply{{Server::ok("OK\nA#\t0\n1\nB#\t0\n2\n")}, Server::After::KeepOpen};
        });
    };
    const auto a = device(false);
    const auto b = device(false);
    const auto c = device(true);
    const auto address = [](const Server& server) {
        return QStringLiteral("127.0.0.1:%1").arg(server.port());
    };
    state.parameters.packetSize = 1;
    state.parameters.readTimeoutMs = 50;
    addTag("A1", TypeCode::I4, address(*a), "A");
    addTag("A2", TypeCode::I4, address(*a), "B");
    addTag("C1", TypeCode::I4, address(*c), "A");
    addTag("B1", TypeCode::I4, address(*b), "A");
    addTag("B2", TypeCode::I4, address(*b), "B");
    startEngine();
    ASSERT_TRUE(readGroup(1));
    ASSERT_TRUE(readGroup(1));

    const ReadCommands& commands = engine->readCommands();
    const int count = static_cast<int>(commands.count());
    ASSERT_EQ(count, 5);
    QStringList expected;
    for (int turn = 0; turn < 2; ++turn) {
        for (int k = 0; k < count; ++k) {
            const ReadCommandPtr command = commands.item(k + 2 > count ? 1 : k + 2);
            expected << "/goform/readVariable?novars=1" + command->requestText;
        }
    }
    EXPECT_EQ(wire, expected);
    EXPECT_EQ(status(address(*c))->timeouts, 2U);
    EXPECT_EQ(state.readCount, 10);
}

// Writes: a device that never answers holds up no other device's writes, whether it takes a
// write channel of its own (several devices at once) or is demoted (its write fails at once).
TEST_F(EngineFleetTest, ADeadDeviceHoldsUpNoOtherWrites) {
    ScriptedDevice dead([](const QByteArray&) { return QByteArray("OK\n"); });
    dead.hold = true;
    ScriptedDevice demoted([](const QByteArray&) { return QByteArray("OK\n"); });
    demoted.hold = true;
    ScriptedDevice live([](const QByteArray&) { return QByteArray("OK\n"); });
    ServerParameters& p = state.parameters;
    p.parallelDevices = 2;
    p.demoteAfter = 1;
    p.demoteForMs = kNever;
    p.readTimeoutMs = 50;
    // Only the demoted device is read; the others are written to and never read.
    const TagPtr w = addTag("W", TypeCode::I4, dead.address(), "A", 0, 0, 0, "Dead");
    const TagPtr d = addTag("D", TypeCode::I4, demoted.address(), "A", 1, 0, 0, "Demoted");
    const TagPtr l = addTag("L", TypeCode::I4, live.address(), "A", 0, 0, 0, "Live");
    startEngine();
    engine->groupTick(1);
    engine->readCycleTick();
    ASSERT_TRUE(waitUntil([&] { return status(demoted.address())->demoted; }));

    toolkit.raiseWrite(w->handle, Variant(std::int32_t{1}));
    toolkit.raiseWrite(d->handle, Variant(std::int32_t{2}));
    toolkit.raiseWrite(l->handle, Variant(std::int32_t{3}));
    engine->writePassTick();
    ASSERT_TRUE(waitUntil([&] { return !live.targets().isEmpty(); }));
    EXPECT_EQ(live.targets().first(), "/goform/writeVariable?novars=1&var1=A&&value1=3");
    ASSERT_TRUE(waitUntil([&] { return dead.targets().size() == 1; }));
    EXPECT_EQ(dead.targets().first(), "/goform/writeVariable?novars=1&var1=A&&value1=1");
    for (const QByteArray& target : demoted.targets()) {
        EXPECT_FALSE(target.contains("writeVariable")) << target.constData();
    }
    EXPECT_EQ(diagnostics("S").filter(Testo(Text::WriteTimedOut)).size(), 1);
    EXPECT_EQ(status(demoted.address())->timeouts, 2U); // its read and its write
}

} // namespace
