/*
 * Serialises the service's signals. busy_ starts true, so signals that arrive during start-up are
 * only remembered. One deferred signal is kept and replayed by started, by retry, or after a
 * reload ends.
 */
#include "server/app/ServiceSignals.h"

#include <csignal>
#include <utility>

namespace opckvrn {

void ServiceSignals::remember(int number) {
    // The latest signal wins unless a close is already waiting, so SIGTERM followed by SIGHUP
    // still closes.
    if (deferred_ != SIGINT && deferred_ != SIGTERM) {
        deferred_ = number;
    }
}

void ServiceSignals::handle(int number) {
    if (busy_) {
        remember(number);
        return;
    }
    if (closing && closing()) {
        return;
    }
    if (projectBusy && projectBusy()) {
        remember(number);
        if (retryLater) {
            retryLater();
        }
        return;
    }
    busy_ = true;
    if (number == SIGHUP) {
        reload();
        busy_ = false;
        if (deferred_ != 0) {
            // Recursion replays the signal that came in during the reload.
            handle(std::exchange(deferred_, 0));
        }
        return;
    }
    const bool close = askToClose();
    busy_ = false;
    // Any signal that arrived during the close question is dropped, whatever the answer.
    deferred_ = 0;
    if (close) {
        quit();
    }
}

void ServiceSignals::started() {
    busy_ = false;
    if (deferred_ != 0) {
        handle(std::exchange(deferred_, 0));
    }
}

void ServiceSignals::retry() {
    if (!busy_ && deferred_ != 0) {
        handle(std::exchange(deferred_, 0));
    }
}

} // namespace opckvrn
