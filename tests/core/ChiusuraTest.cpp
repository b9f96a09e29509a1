/*
 * Tests the close sequence of Chiusura against a fixture toolkit with scripted message-box answers
 * and one registered tag. SetUp turns communication on and swaps the timer-stop and unload hooks
 * for counters. Each test then drives QueryUnload once and, where clients stay connected, steps
 * Timer2Tick by hand in place of the real timer, checking the shared state flags, toolkit items,
 * disconnect requests and the chiusa signal.
 */
#include "server/app/Avvio.h"
#include "server/core/DataTypes.h"
#include "server/core/TagServer.h"
#include "tests/support/ServerFixture.h"

#include <QSignalSpy>

using namespace opckvrn;

class ChiusuraTest : public ServerFixture {
protected:
    void SetUp() override {
        // One I4 tag on device "Dev", so a completed close has a toolkit item and a tag to remove.
        CreaTagServer(Tags().Add({.name = QStringLiteral("Dev.A"),
                                  .type = TypeCode::I4,
                                  .accessRights = 1,
                                  .address = QStringLiteral("10.0.0.5"),
                                  .variable = QStringLiteral("A"),
                                  .group = 1,
                                  .deviceName = QStringLiteral("Dev")}));
        state.ComunicazioneAttiva = true;
        // The hooks only count calls, so a test can check whether the close stopped the timers or
        // unloaded communication without running either.
        chiusura.stopCommunicationTimers = [this] { ++timerStops; };
        chiusura.unloadCommunication = [this] { ++unloads; };
    }

    // Not headless, so the question about connected clients goes to the scripted answers.
    Chiusura chiusura{/*headless=*/false};
    int timerStops = 0;
    int unloads = 0;
};

TEST_F(ChiusuraTest, WithoutClientsEverythingIsRemovedAndNothingLogged) {
    EXPECT_TRUE(chiusura.QueryUnload());
    EXPECT_TRUE(state.InChiusura);
    EXPECT_FALSE(state.ComunicazioneAttiva);
    EXPECT_TRUE(toolkit.items().empty());
    EXPECT_EQ(Tags().Count(), 0);
    EXPECT_GE(unloads, 1);
    EXPECT_TRUE(scripted.questions.empty());
    EXPECT_EQ(logText(), QString());
}

TEST_F(ChiusuraTest, AnsweringNoKeepsTheServerRunningAndAsksAgainNextTime) {
    // With a client connected the close asks first; answering No must leave every flag, hook and
    // counter as it was.
    toolkit.setClientCount(1);
    scripted.answers = {MessageAnswer::No};
    EXPECT_FALSE(chiusura.QueryUnload());
    EXPECT_EQ(chiusura.TentativiChiusura, 0);
    EXPECT_TRUE(state.ComunicazioneAttiva);
    EXPECT_FALSE(state.InChiusura);
    EXPECT_EQ(timerStops, 0);
    EXPECT_EQ(toolkit.disconnectRequests(), 0);
    scripted.answers = {MessageAnswer::No};
    chiusura.QueryUnload();
    // Two message texts after two calls shows a refused close is not remembered: the next
    // QueryUnload asks again.
    EXPECT_EQ(scripted.messageTexts().size(), 2);
}

TEST_F(ChiusuraTest, ClientsThatNeverLeaveEndAtTheFourthAttempt) {
    toolkit.setClientCount(1);
    scripted.answers = {MessageAnswer::Yes};
    QSignalSpy closed(&chiusura, &Chiusura::chiusa);
    EXPECT_FALSE(chiusura.QueryUnload());
    EXPECT_EQ(scripted.messageTexts(),
              QStringList{QStringLiteral("Ci sono dei client connessi, verranno disconnessi")});
    EXPECT_TRUE(state.InChiusura);
    EXPECT_FALSE(state.ComunicazioneAttiva);
    EXPECT_EQ(timerStops, 1);
    // The first retry waits 1000 ms; the ticks below shorten it to 500 ms.
    EXPECT_EQ(chiusura.Timer2.interval(), 1000);
    EXPECT_TRUE(chiusura.Timer2.isActive());

    const int intervals[] = {500, 500};
    for (int expected : intervals) {
        chiusura.Timer2Tick();
        EXPECT_EQ(chiusura.Timer2.interval(), expected);
        EXPECT_TRUE(chiusura.Timer2.isActive());
        // InChiusura is false again between retries while the timer keeps running.
        EXPECT_FALSE(state.InChiusura);
    }
    // Three requests: one from QueryUnload and one from each of the two ticks.
    EXPECT_EQ(toolkit.disconnectRequests(), 3);
    // This fourth attempt gives up: chiusa is emitted and the operator is told to close the client
    // by hand.
    chiusura.Timer2Tick();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(scripted.messageTexts().last(),
              QStringLiteral("OPC Client non si sconnette, chiuderlo manualmente"));
    EXPECT_EQ(toolkit.items().size(), 1u); // the items stay
}

TEST_F(ChiusuraTest, HeadlessTakesTheQuestionAsYesAndClosesWhenClientsLeave) {
    Chiusura headless(/*headless=*/true);
    toolkit.setClientCount(2);
    QSignalSpy closed(&headless, &Chiusura::chiusa);
    // Headless never shows a box and acts as if the answer were Yes, so it sends the first
    // disconnect request at once.
    EXPECT_FALSE(headless.QueryUnload());
    EXPECT_TRUE(scripted.questions.empty());
    EXPECT_EQ(toolkit.disconnectRequests(), 1);
    toolkit.setClientCount(0);
    // Once the client count is zero, a single tick completes the close and removes the items.
    headless.Timer2Tick();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_TRUE(toolkit.items().empty());
    EXPECT_EQ(logText(), QString());
}

// A signal at logout or a service stop: nobody answers, so no box is shown on any attempt, and
// clients that never leave still end the close at the fourth attempt.
TEST_F(ChiusuraTest, UnattendedCloseShowsNoBoxEvenWhenClientsNeverLeave) {
    toolkit.setClientCount(1);
    QSignalSpy closed(&chiusura, &Chiusura::chiusa);
    EXPECT_FALSE(chiusura.QueryUnload(/*mayAsk=*/false));
    EXPECT_TRUE(state.InChiusura);
    EXPECT_EQ(toolkit.disconnectRequests(), 1);
    EXPECT_TRUE(chiusura.Timer2.isActive());
    for (int attempt = 2; attempt <= 4; ++attempt) {
        chiusura.Timer2Tick();
    }
    EXPECT_EQ(closed.count(), 1);
    EXPECT_TRUE(scripted.questions.empty());
}
