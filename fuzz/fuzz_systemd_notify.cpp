// Arbitrary bytes as NOTIFY_SOCKET and WATCHDOG_USEC/WATCHDOG_PID: an accepted address always
// fits the socket address, and an interval is never negative.
#include "server/app/SystemdNotify.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const auto address = opckvrn::notifyAddress(input)) {
        if (address->length > sizeof(sockaddr_un) ||
            address->length <= offsetof(sockaddr_un, sun_path)) {
            __builtin_trap();
        }
    }
    const qsizetype split = input.indexOf('\n');
    const QByteArray usec = split < 0 ? input : input.left(split);
    const QByteArray pid = split < 0 ? QByteArray() : input.mid(split + 1);
    if (opckvrn::watchdogInterval(usec, pid, 4242).count() < 0) {
        __builtin_trap();
    }
    return 0;
}
