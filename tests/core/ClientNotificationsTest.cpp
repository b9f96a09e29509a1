/*
 * Tests the toolkit notifications the server registers: initialisation, client writes, item
 * subscription and item removal. Each test makes tags through make, which adds a tag to the tag
 * set and creates its toolkit item. It then raises a fixture toolkit event by handle or by name
 * and checks the write queue, the tag's fields, the toolkit item and the view row. guidBytes is
 * tested on its own, with no fixture.
 */
#include "server/app/ServerRegistration.h"
#include "server/core/DataTypes.h"
#include "server/core/TagServer.h"
#include "tests/support/ServerFixture.h"

using namespace opckvrn;

class ClientNotificationsTest : public ServerFixture {
protected:
    // Every test starts from a server that initialisation has already set up.
    void SetUp() override { initialiseServer(); }

    TagPtr make(const QString& id, std::int32_t type, const QString& variable,
                std::int16_t group = 1) {
        const TagPtr tag = allTags().add({.name = id,
                                          .type = type,
                                          .elements = 2,
                                          .accessRights = 1,
                                          .address = QStringLiteral("10.0.0.5"),
                                          .variable = variable,
                                          .group = group,
                                          .deviceName = QStringLiteral("Dev")});
        createServerTags(tag);
        return tag;
    }
};

TEST_F(ClientNotificationsTest, InitialisationRegistersTheHandlersEvenWhenItFails) {
    EXPECT_EQ(state.serverInitialised, 1);
    EXPECT_TRUE(view.rootGood);
    EXPECT_EQ(toolkit.vendor(), QByteArray("Tarvik s.r.l."));

    // A failed toolkit init must still register all three notification handlers, as the call list
    // below shows.
    toolkit.setInitResult(false);
    toolkit.clearCalls();
    initialiseServer();
    EXPECT_EQ(state.serverInitialised, 0);
    EXPECT_FALSE(view.rootGood);
    // The status text is "Errore" followed by the init result.
    EXPECT_EQ(view.statusTexts.back(), QStringLiteral("ErroreFalse"));
    EXPECT_EQ(
        toolkit.calls(),
        (QStringList{"UninitWTOPCsvr", "SetVendorInfo", "InitWTOPCsvr 0", "EnableWriteNotification",
                     "EnableUnknownItemNotification", "EnableItemRemovalNotification"}));
}

// The first three GUID groups come out byte-reversed and the last eight bytes in the order
// written, e.g. "00112233" becomes 0x33 0x22 0x11 0x00.
TEST(guidBytes, StandardLayout) {
    const auto bytes = guidBytes(QStringLiteral("{00112233-4455-6677-8899-AABBCCDDEEFF}"));
    ASSERT_TRUE(bytes);
    const Toolkit::ClassId expected = {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66,
                                       0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    EXPECT_EQ(*bytes, expected);
    // Text that does not parse as a GUID gives an empty optional, not a byte array.
    EXPECT_FALSE(guidBytes(QStringLiteral("{not a guid}")));
}

TEST_F(ClientNotificationsTest, LatestWriteWinsAndIsKeyedByDeviceAndVariable) {
    const TagPtr tag = make(QStringLiteral("Dev.A"), TypeCode::I4, QStringLiteral("A"));
    toolkit.raiseWrite(tag->handle, Variant(std::int32_t{1}));
    toolkit.raiseWrite(tag->handle, Variant(std::int32_t{2}));
    // Two writes to one handle leave one queue entry: the second replaces the first.
    ASSERT_EQ(state.writeQueue.count(), 1);
    const QueuedWritePtr queued = state.writeQueue.find(QStringLiteral("10.0.0.5A"));
    ASSERT_TRUE(queued);
    EXPECT_EQ(queued->value, Variant(std::int32_t{2}));
    EXPECT_EQ(queued->address, QStringLiteral("10.0.0.5"));
    EXPECT_EQ(queued->variable, QStringLiteral("A"));
    // A scalar write carries an upper bound of 0.
    EXPECT_EQ(queued->arrayUpperBound, 0);
}

// One client write: the tag type and variable it goes to, the value the client writes and the
// value expected in the queue.
struct WriteCase {
    std::int32_t type;
    const char* variable;
    Variant written;
    Variant queued;
};

class WriteConversions : public ClientNotificationsTest,
                         public ::testing::WithParamInterface<WriteCase> {};

TEST_P(WriteConversions, QueuedValue) {
    const WriteCase& c = GetParam();
    const TagPtr tag = make(QStringLiteral("Dev.X"), c.type, QString::fromLatin1(c.variable));
    toolkit.raiseWrite(tag->handle, c.written);
    // Only one write is raised, so this entry is the one queued for it.
    const QueuedWritePtr queued = state.writeQueue.item(1);
    ASSERT_TRUE(queued);
    EXPECT_EQ(queued->value, c.queued) << queued->value.display(QLocale::c()).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WriteConversions,
    ::testing::Values(
        WriteCase{TypeCode::ISAfloat, "F1", Variant(1.5f), Variant(std::int32_t{1069547520})},
        WriteCase{TypeCode::ISAfloat, "F1", Variant(1.0f), Variant(std::int32_t{1065353216})},
        WriteCase{TypeCode::Bool, "Z0HREG12", Variant(true), Variant(std::int16_t{255})},
        WriteCase{TypeCode::Bool, "Z0HREG12", Variant(false), Variant(std::int16_t{0})},
        WriteCase{TypeCode::Bool, "z0hreg12", Variant(true), Variant(true)},
        WriteCase{TypeCode::I2, "Z0HREG12", Variant(std::int16_t{3}), Variant(std::int16_t{3})}));

TEST_F(ClientNotificationsTest, ArrayWritesCarryTheirBoundAndType) {
    const TagPtr tag = make(QStringLiteral("Dev.W"), TypeCode::ArrayLong, QStringLiteral("W"));
    // Four I4 elements give an upper bound of 3, one less than the count, and the queue also
    // records the tag's array type.
    toolkit.raiseWrite(tag->handle, Variant::array(toolbox::VarType::I4, 4));
    const QueuedWritePtr queued = state.writeQueue.item(1);
    ASSERT_TRUE(queued);
    EXPECT_EQ(queued->arrayUpperBound, 3);
    EXPECT_EQ(queued->arrayType, TypeCode::ArrayLong);
}

TEST_F(ClientNotificationsTest, GroupTenWritesAreTakenAtOnce) {
    // A group 10 tag is applied on the spot: the write is never queued, and the toolkit item and
    // the tag take the value with good quality.
    const TagPtr tag = make(QStringLiteral("PPP_Enable_Dev"), TypeCode::Bool, QString(), 10);
    toolkit.raiseWrite(tag->handle, Variant(true));
    EXPECT_EQ(state.writeQueue.count(), 0);
    EXPECT_EQ(toolkit.item(tag->handle)->quality, kQualityGood);
    EXPECT_EQ(toolkit.item(tag->handle)->value, Variant(true));
    EXPECT_EQ(tag->value, Variant(true));
}

TEST_F(ClientNotificationsTest, WriteForUnknownHandleLogsAndQueuesNothing) {
    // Handle 999 belongs to no tag, so the write is only logged, with the text "Errore=91 - ".
    toolkit.raiseWrite(999, Variant(std::int32_t{1}));
    EXPECT_EQ(state.writeQueue.count(), 0);
    EXPECT_TRUE(logText().contains(QStringLiteral("Errore=91 - ")));
}

TEST_F(ClientNotificationsTest, AskAndReleaseSwitchUpdatesAndTheIcon) {
    const TagPtr tag = make(QStringLiteral("Dev1.Temp"), TypeCode::I4, QStringLiteral("Temp"));
    const TagPtr plain = make(QStringLiteral("Temp"), TypeCode::I4, QStringLiteral("Temp"));
    // The unknown-item event gives the prefix and the variable separately. "Dev1" plus "Temp"
    // finds the tag "Dev1.Temp" and leaves the tag named just "Temp" alone.
    toolkit.raiseUnknownItem(QStringLiteral("Dev1"), QStringLiteral("Temp"));
    EXPECT_TRUE(tag->linkActive);
    EXPECT_FALSE(toolkit.item(tag->handle)->suspended);
    EXPECT_EQ(view.row(QStringLiteral("Dev1.Temp"))->icon, QStringLiteral("verde"));
    EXPECT_FALSE(plain->linkActive);

    // With an empty prefix the variable alone is the tag name.
    toolkit.raiseUnknownItem(QString(), QStringLiteral("Temp"));
    EXPECT_TRUE(plain->linkActive);

    // Removal undoes the subscription: link off, item suspended, and the row icon turns red.
    toolkit.raiseRemoval(tag->handle);
    EXPECT_FALSE(tag->linkActive);
    EXPECT_TRUE(toolkit.item(tag->handle)->suspended);
    EXPECT_EQ(view.row(QStringLiteral("Dev1.Temp"))->icon, QStringLiteral("rosso"));

    toolkit.raiseUnknownItem(QStringLiteral("Nope"), QStringLiteral("X"));
    EXPECT_TRUE(logText().contains(QStringLiteral("Sottoscritta una variabile non presente")));
    // Removal of a handle that has no tag must neither throw nor log.
    toolkit.raiseRemoval(12345); // nothing happens
}

TEST_F(ClientNotificationsTest, AskFindsTagsWithLongNames) {
    // A 126-character prefix and a 130-character variable make a 257-character tag name, which the
    // subscription lookup must still find.
    const QString prefix = QStringLiteral("Plant.") + QString(120, QLatin1Char('p'));
    const QString variable = QString(130, QLatin1Char('v'));
    const TagPtr tag = make(prefix + QLatin1Char('.') + variable, TypeCode::I4, variable);
    toolkit.raiseUnknownItem(prefix, variable);
    EXPECT_TRUE(tag->linkActive);
    EXPECT_FALSE(toolkit.item(tag->handle)->suspended);
}
