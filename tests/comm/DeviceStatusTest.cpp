/*
 * Checks DeviceStatusTable, which keeps one DeviceStatus per device address. The read hooks update
 * a record's counters and its answering flag against a retry limit. setDevices reconciles the
 * records with a new device list, keeping the counts of addresses that stay and changing
 * generation only when the list differs.
 */
#include "server/comm/DeviceStatus.h"

#include <gtest/gtest.h>

using namespace opckvrn;

namespace {
const QString kA = QStringLiteral("10.0.0.1");
const QString kB = QStringLiteral("10.0.0.2:8080");
} // namespace

TEST(DeviceStatus, NotAnsweringAfterTheRetriesAndBackAtTheNextAnswer) {
    DeviceStatusTable table;
    table.setDevices({{kA, QStringLiteral("Pump")}});
    DeviceStatus& device = *table.find(kA);
    EXPECT_FALSE(device.known);
    table.readSent(device);
    table.readAnswered(device, 4.0);
    EXPECT_TRUE(device.known && device.answering);
    EXPECT_EQ(device.lastResponseMs, 4.0);

    // With a limit of 3, failures in a row count together whatever their kind: a time-out, a
    // refused connection, then a time-out ends answering, and lastError keeps the text of the
    // latest one.
    table.readTimedOut(device, 3);
    table.readFailed(device, QStringLiteral("Connection refused"), 3);
    EXPECT_TRUE(device.answering) << "two failures of three";
    table.readTimedOut(device, 3);
    EXPECT_FALSE(device.answering);
    EXPECT_EQ(device.lastError, QStringLiteral("no answer in time"));
    EXPECT_EQ(device.timeouts, 2u);
    EXPECT_EQ(device.failedAnswers, 1u);

    // One answer restores the device and clears the error, while response times accumulate: 4 + 6
    // = 10 ms over 2 answers.
    table.readAnswered(device, 6.0);
    EXPECT_TRUE(device.answering);
    EXPECT_TRUE(device.lastError.isEmpty());
    EXPECT_EQ(device.answers, 2u);
    EXPECT_EQ(device.responseSumMs, 10.0);
}

TEST(DeviceStatus, RecordsFollowTheProjectAndKeepTheirCounts) {
    DeviceStatusTable table;
    table.setDevices({{kA, QStringLiteral("Pump")}, {kB, QString()}});
    const std::uint64_t first = table.generation();
    table.readSent(*table.find(kA));
    table.writeSent(*table.find(kA));

    // The same devices again: nothing changes, the counts stay.
    table.setDevices({{kA, QStringLiteral("Pump")}, {kB, QString()}});
    EXPECT_EQ(table.generation(), first);
    EXPECT_EQ(table.find(kA)->reads, 1u);

    // B leaves, A is renamed: A keeps its counts under its new name.
    table.setDevices({{kA, QStringLiteral("Pump 1")}});
    EXPECT_NE(table.generation(), first);
    EXPECT_EQ(table.find(kB), nullptr);
    ASSERT_EQ(table.devices().size(), 1u);
    EXPECT_EQ(table.devices()[0]->name, QStringLiteral("Pump 1"));
    EXPECT_EQ(table.find(kA)->reads, 1u);
    EXPECT_EQ(table.find(kA)->writes, 1u);
}
