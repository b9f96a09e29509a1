#pragma once

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>

namespace opckvrn {

class ServerState;

// Start-up after the single-instance check: settings, toolkit, last project. The caller then
// starts the communication engine. True when the last project was loaded.
bool runStartup();

// The operator's language from the settings ("lingua"): 1105 English, anything else Italian.
void readLanguageSetting(ServerState& state);

// The close request of the main window: with no client connected the server ends at once;
// with clients connected they are asked to leave and the request is repeated by closeRetryTimer up
// to the fourth attempt, which closes whatever happens.
class CloseProtocol : public QObject {
    Q_OBJECT
public:
    // headless: nobody can answer the question about connected clients; it is taken as Yes.
    explicit CloseProtocol(bool headless);

    // True when the server may end now (the close is not cancelled). mayAsk false: nobody is
    // there to answer (a signal at logout or service stop), clients are asked to leave at once.
    bool queryUnload(bool mayAsk = true);
    void closeRetryTick();

    std::int16_t closeAttempts = 0;
    QTimer closeRetryTimer;
    // The communication engine: stop its timers, and unload it (cancel transfers, release the
    // runtime client). Both may be called more than once.
    std::function<void()> stopCommunicationTimers;
    std::function<void()> unloadCommunication;
    // Timers of other windows to stop at the end.
    std::function<void()> stopOtherTimers;
    // Closes the operator's open question box (a signal came while it was open).
    std::function<void()> answerOpenQuestion;

signals:
    // The protocol decided the server ends (from a closeRetryTimer tick).
    void closed();

private:
    void finishClose();
    bool headless_;
    // A close asked for by a signal: no box is shown on any attempt, nobody would answer it.
    bool unattended_ = false;
    bool asking_ = false; // the close question is open
};

} // namespace opckvrn
