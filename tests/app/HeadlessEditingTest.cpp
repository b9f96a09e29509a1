// The operator's editing procedures with no window at all.
#include "server/app/TimingParameters.h"
#include "server/comm/DeviceEngine.h"
#include "server/core/SettingsKeys.h"
#include "tests/support/DeviceEngineTestAccess.h"
#include "tests/support/ServerFixture.h"
#include "toolbox/Ini.h"

#include <optional>
#include <vector>

using namespace opckvrn;

class HeadlessEditingTest : public ServerFixture {
protected:
    DeviceEngine engine;
};

// New timings are kept, reach the engine's running timers at once and are announced while
// communication is paused.
TEST_F(HeadlessEditingTest, TimingsAppliedReachTheEngineAndAreAnnounced) {
    for (int group = 1; group <= 3; ++group) {
        DeviceEngineTestAccess::groupTimer(engine, group).start(1000);
    }
    DeviceEngineTestAccess::writePassTimer(engine).start(500);
    state.ComunicazioneAttiva = true;
    TimingParameters timings(engine);
    int announced = 0;
    QObject::connect(&timings, &TimingParameters::applied, [&] {
        EXPECT_FALSE(state.ComunicazioneAttiva);
        ++announced;
    });

    timings.apply({.group1Ms = 1500,
                   .group2Ms = 2500,
                   .group3Ms = 3500,
                   .writePassMs = 700,
                   .readTimeoutMs = 4000,
                   .writeTimeoutMs = 4500,
                   .packetSize = 25});

    EXPECT_EQ(announced, 1);
    EXPECT_TRUE(state.ComunicazioneAttiva);
    const std::vector<int> intervals = {
        engine.groupTimer(1).interval(), engine.groupTimer(2).interval(),
        engine.groupTimer(3).interval(), engine.writePassTimer().interval()};
    EXPECT_EQ(intervals, (std::vector<int>{1500, 2500, 3500, 700}));
    EXPECT_TRUE(engine.groupTimer(3).isActive());
    EXPECT_TRUE(engine.writePassTimer().isActive());
    EXPECT_EQ(TimingParameters::current().readTimeoutMs, 4000);
    EXPECT_EQ(state.ParametriServer.DimPacchetto, 25);
    toolbox::Ini settings;
    settings.setFile(state.settingsFile());
    settings.setSezione(kSectionTimers);
    EXPECT_EQ(settings.LeggiChiave(kKeyTimerGruppo3), QStringLiteral("3500"));
    EXPECT_EQ(settings.LeggiChiave(kKeyTimeoutScrittura), QStringLiteral("4500"));
    EXPECT_EQ(settings.LeggiChiave(kKeyDimPacchetto), QStringLiteral("25"));
}

TEST(TimingCorrections, OutOfRangeValuesGoBackToTheNearestLimit) {
    const struct {
        double value;
        int minimum;
        std::optional<int> corrected;
    } cases[] = {{499.9, 500, 500},
                 {500, 500, std::nullopt},
                 {60000, 50, std::nullopt},
                 {60000.5, 50, 60000},
                 {-1, 50, 50}};
    for (const auto& c : cases) {
        EXPECT_EQ(TimingParameters::timeCorrection(c.value, c.minimum), c.corrected) << c.value;
    }
    EXPECT_EQ(TimingParameters::packetSizeCorrection(0), std::optional<int>(1));
    EXPECT_EQ(TimingParameters::packetSizeCorrection(71), std::optional<int>(70));
    EXPECT_EQ(TimingParameters::packetSizeCorrection(70), std::nullopt);
}
