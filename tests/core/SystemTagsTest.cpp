/*
 * Covers the two tags the server publishes about itself, a user and computer text and a CPU load
 * figure, and the arithmetic and stat-file parsing behind the CPU figure. readCpuSample turns a
 * stat file into idle and elapsed totals, cpuLoadPercent turns their differences and the processor
 * count into a percentage, and refreshTick compares the result with the tag's value before
 * publishing. The previous counters live in the shared state, so tests set them to force a given
 * sample.
 */
#include "server/core/SystemTags.h"

#include "server/core/TagServer.h"
#include "tests/support/ServerFixture.h"

#include <QTemporaryFile>

#include <limits>

using namespace opckvrn;

TEST(cpuPercent, Formula) {
    struct Case {
        std::uint64_t idle, time;
        int processors;
        std::int32_t expected;
    };
    // Load is 100 minus idle over total capacity: 30000000 idle out of 10000000 × 4 is 75% idle,
    // giving 25; equal idle and time on 2 processors gives 50; zero elapsed time gives -1.
    const Case cases[] = {
        {30000000, 10000000, 4, 25}, // 4 processors idle 3 of 4 CPU-seconds
        {0, 10000000, 2, 100},       {20000000, 10000000, 2, 0},
        {10000000, 10000000, 2, 50}, {5, 0, 2, -1}, // no time passed: cannot be measured
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cpuLoadPercent(c.idle, c.time, c.processors), c.expected)
            << c.idle << "/" << c.time;
    }
}

TEST(cpuPercent, ReadsTheStatFile) {
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    // The idle total is the aggregate line's idle and iowait fields, 600 + 200 = 800 ticks; the
    // per-processor lines give the count of 2.
    file.write("cpu  100 0 100 600 200 0 0 0 0 0\n"
               "cpu0 50 0 50 300 100 0 0 0 0 0\n"
               "cpu1 50 0 50 300 100 0 0 0 0 0\n"
               "intr 1 2 3\n");
    file.close();
    const std::optional<CpuSample> sample = readCpuSample(file.fileName());
    ASSERT_TRUE(sample);
    EXPECT_EQ(sample->processors, 2);
    // Converts clock ticks to 100 ns units: 10000000 per second divided by the tick rate.
    const std::uint64_t tick = 10000000ULL / static_cast<std::uint64_t>(sysconf(_SC_CLK_TCK));
    EXPECT_EQ(sample->idle, 800 * tick);
    EXPECT_EQ(sample->time, 500 * tick);
    // An unreadable path gives no sample at all rather than zeros.
    EXPECT_FALSE(readCpuSample(QStringLiteral("/nonexistent/stat")));
}

class SystemTagsTest : public ServerFixture {};

// createSystemTags adds exactly these two tags, in this order, already at Good quality, and starts
// the refresh timer.
TEST_F(SystemTagsTest, TwoGoodItemsFirstAndRefreshOnlyOnChange) {
    state.systemTags().createSystemTags();
    ASSERT_EQ(allTags().count(), 2);
    const TagPtr computer = allTags().item(1);
    const TagPtr cpu = allTags().item(2);
    EXPECT_EQ(computer->ID(), kTagComputerUser);
    EXPECT_EQ(cpu->ID(), kTagCPU);
    for (const TagPtr& tag : {computer, cpu}) {
        EXPECT_EQ(tag->group, 10);
        EXPECT_EQ(tag->accessRights, 0);
        EXPECT_EQ(tag->description, QStringLiteral("Creato dal Server"));
        EXPECT_EQ(toolkit.item(tag->handle)->quality, kQualityGood);
    }
    EXPECT_TRUE(computer->value.text().startsWith(QStringLiteral("Nome Utente: ")));
    EXPECT_TRUE(computer->value.text().contains(QStringLiteral("   Nome Computer: ")));
    EXPECT_TRUE(state.systemTags().refreshTimer.isActive());

    cpu->value = Variant(std::int32_t{-2}); // differs from any reading
    // From zero counters the reading is the average since boot: always a figure.
    state.cpuPreviousIdle = 0;
    state.cpuPreviousTime = 0;
    toolkit.clearCalls();
    state.systemTags().refreshTick();
    // Exactly one toolkit call: the CPU tag, whose -2 cannot equal a reading, is republished.
    EXPECT_EQ(toolkit.calls().size(), 1);
    toolkit.clearCalls();
    // While closing, the tick does nothing.
    cpu->value = Variant(std::int32_t{-2});
    state.closing = true;
    state.systemTags().refreshTick();
    EXPECT_TRUE(toolkit.calls().isEmpty());
}

// A sample cpuLoadPercent cannot turn into a figure leaves the toolkit and the tag's stored value
// untouched.
TEST_F(SystemTagsTest, ASampleThatCannotBeMeasuredPublishesNothing) {
    state.systemTags().createSystemTags();
    const TagPtr cpu = allTags().item(kTagCPU);
    cpu->value = Variant(std::int32_t{55});
    // The idle counter going backwards (iowait may) gives no figure for this sample.
    state.cpuPreviousIdle = std::numeric_limits<std::uint64_t>::max();
    toolkit.clearCalls();
    state.systemTags().refreshTick();
    EXPECT_TRUE(toolkit.calls().isEmpty());
    EXPECT_EQ(cpu->value, Variant(std::int32_t{55}));
}
