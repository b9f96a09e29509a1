#include "server/uatoolkit/OpcUaToolkit.h"

#include "server/app/ServerRegistration.h"
#include "server/core/DataTypes.h"
#include "server/core/ServerState.h"
#include "server/core/TagServer.h"
#include "tests/support/RecordingView.h"
#include "tests/support/ScriptedOperator.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace opckvrn;

class OpcUaToolkitTest : public ::testing::Test {
protected:
    // Port 0 leaves the choice to the system, and the first test expects a non-zero port
    // afterwards. The state constructor receives references to the members declared before it.
    OpcUaToolkitTest()
        : toolkit(QStringLiteral("127.0.0.1"), 0), state(appDir.path(), toolkit, scripted, view) {}

    void SetUp() override { initialiseServer(); }

    TagPtr make(const QString& id, std::int32_t type, std::int16_t group = 1) {
        const TagPtr tag = allTags().add({.name = id,
                                          .type = type,
                                          .elements = 2,
                                          .accessRights = 1,
                                          .address = QStringLiteral("10.0.0.5"),
                                          .variable = id.section('.', -1),
                                          .group = group,
                                          .deviceName = QStringLiteral("Dev")});
        createServerTags(tag);
        return tag;
    }

    opcua::DataValue read(std::int32_t handle) {
        opcua::DataValue value;
        // A failed lookup marks the test as failed but still returns an empty DataValue, so the
        // caller goes on.
        EXPECT_TRUE(toolkit.server().itemValue(handle, value));
        return value;
    }

    // The declaration order matters: appDir, toolkit, scripted and view are built before state,
    // which holds references to them, and they are destroyed after it.
    QTemporaryDir appDir;
    OpcUaToolkit toolkit;
    ScriptedOperator scripted;
    RecordingView view;
    ServerState state;
};

TEST_F(OpcUaToolkitTest, InitialisationListensOnAFreePort) {
    EXPECT_EQ(state.serverInitialised, 1);
    EXPECT_NE(toolkit.port(), 0);
    // A second server on the same port cannot start.
    OpcUaToolkit other(QStringLiteral("127.0.0.1"), toolkit.port());
    EXPECT_FALSE(other.initWTOPCsvr({}, 250));
    EXPECT_FALSE(other.errorString().isEmpty());
}

struct QualityCase {
    std::int32_t quality;
    opcua::StatusCode status;
};

class QualityThroughAdapter : public OpcUaToolkitTest,
                              public ::testing::WithParamInterface<QualityCase> {};

// Each table row gives the status for its quality at creation. An update with 192 must switch the
// status to Good, and a later update with the row's quality must bring that status back while the
// value still changes to 3.
TEST_P(QualityThroughAdapter, CreateAndUpdate) {
    const QualityCase& c = GetParam();
    const std::int32_t handle = toolkit.createTag(stringToBytes(QStringLiteral("Dev.Q")),
                                                  Variant(std::int16_t{1}), c.quality, 0);
    ASSERT_NE(handle, 0);
    EXPECT_EQ(read(handle).status, c.status);
    ASSERT_TRUE(toolkit.updateTag(handle, Variant(std::int16_t{2}), 192));
    EXPECT_EQ(read(handle).status, opcua::Status::Good);
    ASSERT_TRUE(toolkit.updateTag(handle, Variant(std::int16_t{3}), c.quality));
    EXPECT_EQ(read(handle).status, c.status);
    EXPECT_EQ(*read(handle).value.scalar<std::int16_t>(), 3);
}

INSTANTIATE_TEST_SUITE_P(Table, QualityThroughAdapter,
                         ::testing::Values(QualityCase{192, 0x00000000u},
                                           QualityCase{64, 0x40000000u},
                                           QualityCase{20, 0x808D0000u},
                                           QualityCase{0, 0x80000000u},
                                           QualityCase{8, 0x808A0000u}));

TEST_F(OpcUaToolkitTest, UpdatesConvertToTheItemsTypeOrAreRefused) {
    const std::int32_t handle =
        toolkit.createTag(stringToBytes(QStringLiteral("Dev.D")), Variant::date(45292.5), 192, 1);
    // The double 45293.0 is converted to the date item's type: 45293 days from 1899-12-30 is
    // 2024-01-02 00:00 UTC, which is 1704153600000 ms.
    ASSERT_TRUE(toolkit.updateTag(handle, Variant(45293.0), 192));
    EXPECT_EQ(read(handle).value.scalar<opcua::DateTime>()->toUnixMs(), 1704153600000LL);
    const std::int32_t small =
        toolkit.createTag(stringToBytes(QStringLiteral("Dev.S")), Variant(std::int16_t{0}), 192, 1);
    // 70000 does not fit the I2 item and is refused, while the string "12" parses to 12.
    EXPECT_FALSE(toolkit.updateTag(small, Variant(std::int32_t{70000}), 192));
    EXPECT_TRUE(toolkit.updateTag(small, Variant(QStringLiteral("12")), 192));
    EXPECT_EQ(*read(small).value.scalar<std::int16_t>(), 12);
    EXPECT_TRUE(toolkit.removeTag(small));
    // Once an item is removed, its handle is dead: updating it or removing it again fails.
    EXPECT_FALSE(toolkit.updateTag(small, Variant(std::int16_t{1}), 192));
    EXPECT_FALSE(toolkit.removeTag(small));
}

TEST_F(OpcUaToolkitTest, NamesArriveAsWindows1252) {
    const std::int32_t handle =
        toolkit.createTag(stringToBytes(QStringLiteral("Dev.Città")), Variant(true), 192, 1);
    ASSERT_NE(handle, 0);
    // The same name again is refused.
    EXPECT_EQ(toolkit.createTag(QByteArray("Dev.Citt\xE0\0", 10), Variant(true), 192, 1), 0);
}

TEST_F(OpcUaToolkitTest, WriteReachesTheWriteQueue) {
    const TagPtr tag = make(QStringLiteral("Dev.A"), TypeCode::I2);
    toolkit.clientWrote(tag->handle, opcua::Variant::scalar<std::int16_t>(42));
    const QueuedWritePtr queued = state.writeQueue.find(QStringLiteral("10.0.0.5A"));
    ASSERT_TRUE(queued);
    EXPECT_EQ(queued->value, Variant(std::int16_t{42}));
}

TEST_F(OpcUaToolkitTest, WriteToAServerItemUpdatesIt) {
    // Items in kGroupServer skip the write queue: the written value is stored directly and reads
    // back as Good.
    const TagPtr tag = make(QStringLiteral("PC_Server.Nota"), TypeCode::String, kGroupServer);
    toolkit.clientWrote(tag->handle, opcua::Variant::string("ciao"));
    EXPECT_EQ(state.writeQueue.count(), 0);
    EXPECT_EQ(*read(tag->handle).value.scalar<std::string>(), "ciao");
    EXPECT_EQ(read(tag->handle).status, opcua::Status::Good);
}

TEST_F(OpcUaToolkitTest, AskAndReleaseReachTheProgram) {
    const TagPtr tag = make(QStringLiteral("Dev.B"), TypeCode::I4);
    tag->linkActive = false;
    // An ask names the device and variable and sets linkActive. A release names the handle and
    // clears it. Unknown names and handles must not fail.
    toolkit.clientAsked("Dev", "B");
    EXPECT_TRUE(tag->linkActive);
    toolkit.clientReleased(tag->handle);
    EXPECT_FALSE(tag->linkActive);
    // An item nobody knows changes nothing.
    toolkit.clientAsked("Dev", "Nessuno");
    toolkit.clientReleased(9999);
}

TEST_F(OpcUaToolkitTest, FileTimes) {
    std::uint64_t fileTime = 0;
    ASSERT_TRUE(toolkit.convertVBDateToFileTime1(0.0, &fileTime));
    // VB day 0 (1899-12-30) lies 109205 days after the 1601 FILETIME epoch. At 864000000000 ticks
    // of 100 ns per day, that gives the expected tick count.
    EXPECT_EQ(fileTime, 109205ULL * 864000000000ULL);
    // Dates before 1601, such as -200000 days, and NaN cannot be converted, so the call returns
    // false.
    EXPECT_FALSE(toolkit.convertVBDateToFileTime1(-200000.0, &fileTime));
    EXPECT_FALSE(toolkit.convertVBDateToFileTime1(std::nan(""), &fileTime));
}

TEST_F(OpcUaToolkitTest, UninitStopsListening) {
    toolkit.uninitWTOPCsvr();
    EXPECT_EQ(toolkit.port(), 0);
    EXPECT_EQ(toolkit.numbrClientConnections(), 0);
    // After uninit, the port reads 0 and no clients remain. A new init picks a fresh port.
    EXPECT_TRUE(toolkit.initWTOPCsvr({}, 250));
    EXPECT_NE(toolkit.port(), 0);
}
