#pragma once

#include <functional>

namespace opckvrn {

// What the headless service does on its signals (numbers as in <csignal>): SIGHUP reloads the
// project, SIGINT and SIGTERM ask to close. A project load and the close question pump the event
// loop, so a signal that arrives while one of them runs, or during start-up, waits until it is
// done; a close request wins over a further reload.
class ServiceSignals {
public:
    std::function<void()> reload;
    // The close question; true when the program may end now.
    std::function<bool()> askToClose;
    // True while connected clients are being asked to leave: signals change nothing then.
    std::function<bool()> closing;
    std::function<void()> quit;
    // True while the operator's own project save or load runs: a reload or close inside it would
    // replace or remove the tags it is walking, so the signal waits and retryLater is asked for a
    // call of retry() once the event loop is back.
    std::function<bool()> projectBusy;
    std::function<void()> retryLater;

    void handle(int number);
    // Start-up is over: a signal that came during it is handled now, later ones at once.
    void started();
    // Handles a signal that waited for a project save or load.
    void retry();

private:
    void remember(int number);

    bool busy_ = true;
    int deferred_ = 0;
};

} // namespace opckvrn
