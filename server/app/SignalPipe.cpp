/*
 * Carries signals into the event loop. The handler writes the signal number as one byte into a
 * socket pair, and a notifier on the read end reads it back and emits received.
 */
#include "server/app/SignalPipe.h"

#include <QSocketNotifier>

#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

namespace opckvrn {

namespace {

// Kept at file scope because the handler cannot reach an object; the pair is created once and
// shared by every SignalPipe.
int pipeEnds[2] = {-1, -1};

void onSignal(int number) {
    const char byte = static_cast<char>(number);
    // The handler only calls write, which may be called from a signal handler.
    [[maybe_unused]] const ssize_t written = write(pipeEnds[1], &byte, 1);
}

} // namespace

SignalPipe::SignalPipe() = default;

SignalPipe::~SignalPipe() = default;

bool SignalPipe::open(std::initializer_list<int> numbers) {
    if (pipeEnds[0] < 0 && socketpair(AF_UNIX, SOCK_STREAM, 0, pipeEnds) != 0) {
        return false;
    }
    notifier_ = std::make_unique<QSocketNotifier>(pipeEnds[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &SignalPipe::readOne);
    for (const int number : numbers) {
        std::signal(number, onSignal);
    }
    return true;
}

void SignalPipe::readOne() {
    char byte = 0;
    // One byte is read per activation; any further bytes trigger the notifier again.
    if (read(pipeEnds[0], &byte, 1) == 1) {
        emit received(byte);
    }
}

} // namespace opckvrn
