// A signal (logout, service stop) that comes while the operator's close question is open.
#include "UiFixture.h"
#include "server/ui/QtOperator.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTimer>

using namespace opckvrn;

class CloseSignalTest : public UiFixture {};

// Nobody may be there to answer: the open question is taken as Yes, clients are asked to leave
// and no further box waits for an answer, even when they never leave.
TEST_F(CloseSignalTest, ASignalAnswersTheOpenCloseQuestion) {
    QtOperator qtOperator;
    qtOperator.setParent(window.get());
    state.setOperator(qtOperator);
    closeProtocol.answerOpenQuestion = [&qtOperator] { qtOperator.dismissOpenBox(); };
    toolkit.setClientCount(1);
    bool signalled = false;
    QTimer::singleShot(0, [&] {
        signalled = QApplication::activeModalWidget() != nullptr;
        EXPECT_FALSE(closeProtocol.queryUnload(/*mayAsk=*/false));
    });
    // Guards against a hang only: a box left open is closed after a long while.
    QTimer guard;
    QObject::connect(&guard, &QTimer::timeout, [] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            modal->close();
        }
    });
    guard.start(20000);
    window->close(); // the close box: the question opens, then the signal comes
    EXPECT_TRUE(signalled);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(toolkit.disconnectRequests(), 1);
    EXPECT_TRUE(state.closing);
    ASSERT_TRUE(closeProtocol.closeRetryTimer.isActive());
    EXPECT_EQ(closeProtocol.closeRetryTimer.interval(), 1000);

    QSignalSpy closed(&closeProtocol, &CloseProtocol::closed);
    for (int attempt = 2; attempt <= 4 && closed.isEmpty(); ++attempt) {
        closeProtocol.closeRetryTick();
    }
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    state.setOperator(scripted);
}
