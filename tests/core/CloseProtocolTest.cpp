/*
 * Tests CloseProtocol, which closes the server while OPC clients may still be connected, against a
 * fixture toolkit and scripted message-box answers. SetUp registers one tag, turns communication
 * on and swaps the timer-stop and unload hooks for counters. Each test calls queryUnload once.
 * When clients stay, it then calls closeRetryTick by hand in place of closeRetryTimer and checks
 * state.closing, state.communicationActive, the toolkit items, the disconnect requests and the
 * closed signal.
 */
#include "server/app/Startup.h"
#include "server/core/DataTypes.h"
#include "server/core/TagServer.h"
#include "tests/support/ServerFixture.h"

#include <QSignalSpy>

using namespace opckvrn;

class CloseProtocolTest : public ServerFixture {
protected:
    void SetUp() override {
        // One I4 tag on device "Dev", so a completed close has a toolkit item and a tag to remove.
        createServerTags(allTags().add({.name = QStringLiteral("Dev.A"),
                                        .type = TypeCode::I4,
                                        .accessRights = 1,
                                        .address = QStringLiteral("10.0.0.5"),
                                        .variable = QStringLiteral("A"),
                                        .group = 1,
                                        .deviceName = QStringLiteral("Dev")}));
        state.communicationActive = true;
        // The hooks only count calls, so the tests can see whether the close stopped the timers or
        // unloaded communication.
        closeProtocol.stopCommunicationTimers = [this] { ++timerStops; };
        closeProtocol.unloadCommunication = [this] { ++unloads; };
    }

    // Not headless, so the question about connected clients is answered from scripted.answers.
    CloseProtocol closeProtocol{/*headless=*/false};
    int timerStops = 0;
    int unloads = 0;
};

TEST_F(CloseProtocolTest, WithoutClientsEverythingIsRemovedAndNothingLogged) {
    EXPECT_TRUE(closeProtocol.queryUnload());
    EXPECT_TRUE(state.closing);
    EXPECT_FALSE(state.communicationActive);
    // With no clients, queryUnload returns true at once and removes every item and tag without
    // asking or logging.
    EXPECT_TRUE(toolkit.items().empty());
    EXPECT_EQ(allTags().count(), 0);
    EXPECT_GE(unloads, 1);
    EXPECT_TRUE(scripted.questions.empty());
    EXPECT_EQ(logText(), QString());
}

TEST_F(CloseProtocolTest, AnsweringNoKeepsTheServerRunningAndAsksAgainNextTime) {
    toolkit.setClientCount(1);
    scripted.answers = {MessageAnswer::No};
    EXPECT_FALSE(closeProtocol.queryUnload());
    // Answering No leaves closeAttempts at 0, communication on and no disconnect sent.
    EXPECT_EQ(closeProtocol.closeAttempts, 0);
    EXPECT_TRUE(state.communicationActive);
    EXPECT_FALSE(state.closing);
    EXPECT_EQ(timerStops, 0);
    EXPECT_EQ(toolkit.disconnectRequests(), 0);
    scripted.answers = {MessageAnswer::No};
    closeProtocol.queryUnload();
    // The refusal is not remembered, so the second call shows the box again.
    EXPECT_EQ(scripted.messageTexts().size(), 2);
}

TEST_F(CloseProtocolTest, ClientsThatNeverLeaveEndAtTheFourthAttempt) {
    toolkit.setClientCount(1);
    scripted.answers = {MessageAnswer::Yes};
    QSignalSpy closed(&closeProtocol, &CloseProtocol::closed);
    EXPECT_FALSE(closeProtocol.queryUnload());
    EXPECT_EQ(scripted.messageTexts(),
              QStringList{QStringLiteral("Ci sono dei client connessi, verranno disconnessi")});
    EXPECT_TRUE(state.closing);
    EXPECT_FALSE(state.communicationActive);
    EXPECT_EQ(timerStops, 1);
    // The first retry waits 1000 ms; each later tick re-arms the timer at 500 ms.
    EXPECT_EQ(closeProtocol.closeRetryTimer.interval(), 1000);
    EXPECT_TRUE(closeProtocol.closeRetryTimer.isActive());

    const int intervals[] = {500, 500};
    for (int expected : intervals) {
        closeProtocol.closeRetryTick();
        EXPECT_EQ(closeProtocol.closeRetryTimer.interval(), expected);
        EXPECT_TRUE(closeProtocol.closeRetryTimer.isActive());
        // state.closing reads false between retries while the retry timer runs.
        EXPECT_FALSE(state.closing);
    }
    // One disconnect request from queryUnload and one from each of the two ticks.
    EXPECT_EQ(toolkit.disconnectRequests(), 3);
    // The fourth attempt ends the close: closed is emitted and the operator is told to close the
    // client by hand, yet the toolkit items stay.
    closeProtocol.closeRetryTick();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(scripted.messageTexts().last(),
              QStringLiteral("OPC Client non si sconnette, chiuderlo manualmente"));
    EXPECT_EQ(toolkit.items().size(), 1u); // the items stay
}

TEST_F(CloseProtocolTest, HeadlessTakesTheQuestionAsYesAndClosesWhenClientsLeave) {
    CloseProtocol headless(/*headless=*/true);
    toolkit.setClientCount(2);
    QSignalSpy closed(&headless, &CloseProtocol::closed);
    // Headless skips the question, acts as if Yes were answered and sends one disconnect request.
    EXPECT_FALSE(headless.queryUnload());
    EXPECT_TRUE(scripted.questions.empty());
    EXPECT_EQ(toolkit.disconnectRequests(), 1);
    toolkit.setClientCount(0);
    // With the clients gone, one tick completes the close and removes the items.
    headless.closeRetryTick();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_TRUE(toolkit.items().empty());
    EXPECT_EQ(logText(), QString());
}

// A signal at logout or a service stop: nobody answers, so no box is shown on any attempt, and
// clients that never leave still end the close at the fourth attempt.
TEST_F(CloseProtocolTest, UnattendedCloseShowsNoBoxEvenWhenClientsNeverLeave) {
    toolkit.setClientCount(1);
    QSignalSpy closed(&closeProtocol, &CloseProtocol::closed);
    // mayAsk false skips the box but still starts the disconnect and the retry timer.
    EXPECT_FALSE(closeProtocol.queryUnload(/*mayAsk=*/false));
    EXPECT_TRUE(state.closing);
    EXPECT_EQ(toolkit.disconnectRequests(), 1);
    EXPECT_TRUE(closeProtocol.closeRetryTimer.isActive());
    // Ticks for attempts 2 to 4; the last of them emits closed.
    for (int attempt = 2; attempt <= 4; ++attempt) {
        closeProtocol.closeRetryTick();
    }
    EXPECT_EQ(closed.count(), 1);
    EXPECT_TRUE(scripted.questions.empty());
}
