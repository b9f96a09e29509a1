#include "server/core/SystemTags.h"

#include "server/core/TagServer.h"
#include "tests/support/ServerFixture.h"

#include <QTemporaryFile>

#include <limits>

using namespace opckvrn;

TEST(PercentualeCPU, Formula) {
    struct Case {
        std::uint64_t idle, time;
        int processors;
        std::int32_t expected;
    };
    const Case cases[] = {
        {30000000, 10000000, 4, 25}, // 4 processors idle 3 of 4 CPU-seconds
        {0, 10000000, 2, 100},       {20000000, 10000000, 2, 0},
        {10000000, 10000000, 2, 50}, {5, 0, 2, -1}, // no time passed: cannot be measured
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CpuLoadPercent(c.idle, c.time, c.processors), c.expected)
            << c.idle << "/" << c.time;
    }
}

TEST(PercentualeCPU, ReadsTheStatFile) {
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    file.write("cpu  100 0 100 600 200 0 0 0 0 0\n"
               "cpu0 50 0 50 300 100 0 0 0 0 0\n"
               "cpu1 50 0 50 300 100 0 0 0 0 0\n"
               "intr 1 2 3\n");
    file.close();
    const std::optional<CpuSample> sample = ReadCpuSample(file.fileName());
    ASSERT_TRUE(sample);
    EXPECT_EQ(sample->processors, 2);
    const std::uint64_t tick = 10000000ULL / static_cast<std::uint64_t>(sysconf(_SC_CLK_TCK));
    EXPECT_EQ(sample->idle, 800 * tick);
    EXPECT_EQ(sample->time, 500 * tick);
    EXPECT_FALSE(ReadCpuSample(QStringLiteral("/nonexistent/stat")));
}

class SystemTagsTest : public ServerFixture {};

TEST_F(SystemTagsTest, TwoGoodItemsFirstAndRefreshOnlyOnChange) {
    state.systemTags().CreaTagSistema();
    ASSERT_EQ(Tags().Count(), 2);
    const TagPtr computer = Tags().Item(1);
    const TagPtr cpu = Tags().Item(2);
    EXPECT_EQ(computer->ID(), kTagComputerUtente);
    EXPECT_EQ(cpu->ID(), kTagCPU);
    for (const TagPtr& tag : {computer, cpu}) {
        EXPECT_EQ(tag->Gruppo, 10);
        EXPECT_EQ(tag->DirittiAccesso, 0);
        EXPECT_EQ(tag->Descrizione, QStringLiteral("Creato dal Server"));
        EXPECT_EQ(toolkit.item(tag->Handle)->quality, kQualityGood);
    }
    EXPECT_TRUE(computer->Valore.text().startsWith(QStringLiteral("Nome Utente: ")));
    EXPECT_TRUE(computer->Valore.text().contains(QStringLiteral("   Nome Computer: ")));
    EXPECT_TRUE(state.systemTags().Timer5.isActive());

    cpu->Valore = Variant(std::int32_t{-2}); // differs from any reading
    // From zero counters the reading is the average since boot: always a figure.
    state.cpuPreviousIdle = 0;
    state.cpuPreviousTime = 0;
    toolkit.clearCalls();
    state.systemTags().Timer5Tick();
    EXPECT_EQ(toolkit.calls().size(), 1);
    toolkit.clearCalls();
    // While closing, the tick does nothing.
    cpu->Valore = Variant(std::int32_t{-2});
    state.InChiusura = true;
    state.systemTags().Timer5Tick();
    EXPECT_TRUE(toolkit.calls().isEmpty());
}

TEST_F(SystemTagsTest, ASampleThatCannotBeMeasuredPublishesNothing) {
    state.systemTags().CreaTagSistema();
    const TagPtr cpu = Tags().Item(kTagCPU);
    cpu->Valore = Variant(std::int32_t{55});
    // The idle counter going backwards (iowait may) gives no figure for this sample.
    state.cpuPreviousIdle = std::numeric_limits<std::uint64_t>::max();
    toolkit.clearCalls();
    state.systemTags().Timer5Tick();
    EXPECT_TRUE(toolkit.calls().isEmpty());
    EXPECT_EQ(cpu->Valore, Variant(std::int32_t{55}));
}
