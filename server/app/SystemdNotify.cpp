/*
 * Speaks the service manager's notification protocol in datagrams on a Unix socket. The free
 * helpers parse NOTIFY_SOCKET into an address and WATCHDOG_USEC and WATCHDOG_PID into an interval,
 * and they compose the status line. SystemdNotifier opens the socket in its constructor and starts
 * a repeating timer, which either feeds the watchdog or sends the status line again when it has
 * changed. Every message passes through send(), which does nothing without a socket. lastStatus_
 * is shared by tell, tick and send so that an unchanged status line is not repeated.
 */
#include "server/app/SystemdNotify.h"

#include "server/comm/DeviceStatus.h"
#include "server/core/Logging.h"

#include <QtGlobal>

#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>
#include <utility>

namespace opckvrn {

namespace {

// Digits only, no sign or blank, and small enough for a 64-bit count.
std::optional<unsigned long long> decimal(const QByteArray& text) {
    // Every 19-digit number is below 2^64, so toULongLong cannot overflow; 20 digits are refused
    // even when the value would fit.
    if (text.isEmpty() || text.size() > 19) {
        return std::nullopt;
    }
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
    }
    return text.toULongLong();
}

// Between status updates when no watchdog asks for more.
constexpr int kStatusPeriodMs = 10000;

} // namespace

std::optional<NotifyAddress> notifyAddress(const QByteArray& variable) {
    NotifyAddress out;
    out.address.sun_family = AF_UNIX;
    const auto room = static_cast<qsizetype>(sizeof(out.address.sun_path));
    const qsizetype size = variable.size();
    // The minimum of 2 bytes is "/" or "@" plus one character; an embedded zero byte is refused.
    if (size < 2 || variable.contains('\0')) {
        return std::nullopt;
    }
    if (variable.front() == '/') {
        // With room for N bytes a path may have at most N-1; the zero-initialised address supplies
        // the terminator that the length counts.
        if (size >= room) { // the path needs its terminating zero
            return std::nullopt;
        }
        std::memcpy(out.address.sun_path, variable.constData(), std::size_t(size));
        out.length = socklen_t(offsetof(sockaddr_un, sun_path) + std::size_t(size) + 1);
        return out;
    }
    if (variable.front() == '@') {
        // "@" becomes the leading zero byte, so a name may use the whole room; for "@bus" (size 4)
        // the four bytes are the zero and "bus".
        if (size > room) {
            return std::nullopt;
        }
        // An abstract name: a leading zero byte instead of "@", its length given, no terminator.
        out.address.sun_path[0] = '\0';
        std::memcpy(out.address.sun_path + 1, variable.constData() + 1, std::size_t(size - 1));
        out.length = socklen_t(offsetof(sockaddr_un, sun_path) + std::size_t(size));
        return out;
    }
    return std::nullopt;
}

std::chrono::microseconds watchdogInterval(const QByteArray& usec, const QByteArray& pid,
                                           long long self) {
    const auto interval = decimal(usec);
    // Unset, zero or not a number: no watchdog.
    if (!interval || *interval == 0) {
        return std::chrono::microseconds(0);
    }
    if (!pid.isEmpty()) {
        const auto owner = decimal(pid);
        // A WATCHDOG_PID naming another process means the watchdog is not this process's to feed.
        if (!owner || *owner != static_cast<unsigned long long>(self)) {
            return std::chrono::microseconds(0);
        }
    }
    return std::chrono::microseconds(
        static_cast<long long>(std::min<unsigned long long>(*interval, LLONG_MAX)));
}

QString serviceStatusText(long long tags, const DeviceStatusTable& devices, int clients) {
    long long answering = 0;
    for (const DeviceStatus* device : devices.devices()) {
        // Only the answering flag counts, so devices not read yet count as not answering.
        answering += device->answering ? 1 : 0;
    }
    return QStringLiteral("%1 tags, %2 of %3 devices answering, %4 clients")
        .arg(tags)
        .arg(answering)
        .arg(devices.devices().size())
        .arg(clients);
}

SystemdNotifier::SystemdNotifier() {
    const auto address = notifyAddress(qgetenv("NOTIFY_SOCKET"));
    if (!address) {
        // An unset variable gives an empty value and is skipped in silence; only one that is set
        // but unusable is warned about.
        if (qEnvironmentVariableIsSet("NOTIFY_SOCKET")) {
            qCWarning(lcApp) << "NOTIFY_SOCKET names no socket address:"
                             << qgetenv("NOTIFY_SOCKET");
        }
        return;
    }
    socket_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket_ < 0) {
        qCWarning(lcApp) << "cannot make the service notification socket:" << std::strerror(errno);
        return;
    }
    address_ = *address;
    const std::chrono::microseconds watchdog = watchdogInterval(
        qgetenv("WATCHDOG_USEC"), qgetenv("WATCHDOG_PID"), static_cast<long long>(::getpid()));
    watchdog_ = watchdog.count() > 0;
    // Half the interval, so that one late turn of the loop does not miss it.
    const long long halfMs = watchdog.count() / 2000;
    timer_.setInterval(watchdog_ ? int(std::clamp<long long>(halfMs, 1, INT_MAX))
                                 : kStatusPeriodMs);
    connect(&timer_, &QTimer::timeout, this, &SystemdNotifier::tick);
    timer_.start();
    qCDebug(lcApp) << "service notifications on" << qgetenv("NOTIFY_SOCKET") << "watchdog every"
                   << timer_.interval() << "ms" << (watchdog_ ? "" : "(none asked)");
}

SystemdNotifier::~SystemdNotifier() {
    if (socket_ >= 0) {
        ::close(socket_);
    }
}

void SystemdNotifier::ready() {
    send("READY=1", true);
}

void SystemdNotifier::reloading() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // The monotonic clock converted to microseconds, e.g. 5 s and 250000000 ns give 5250000.
    const long long usec = static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
    send("RELOADING=1\nMONOTONIC_USEC=" + QByteArray::number(usec), false);
}

void SystemdNotifier::stopping() {
    send("STOPPING=1", false);
}

void SystemdNotifier::tell(const QString& text) {
    if (!active()) {
        return;
    }
    lastStatus_ = text;
    // A copy, because replace works in place; a newline would end the STATUS= field early.
    QString line = text;
    send("STATUS=" + line.replace(QLatin1Char('\n'), QLatin1Char(' ')).toUtf8(), false);
}

void SystemdNotifier::tick() {
    // With a watchdog, each tick only feeds it, and the status rides along in send() when it has
    // changed.
    if (watchdog_) {
        send("WATCHDOG=1", true);
        return;
    }
    if (status && status() != lastStatus_) {
        tell(status());
    }
}

void SystemdNotifier::send(QByteArray message, bool withStatus) {
    if (!active()) {
        return;
    }
    if (withStatus && status) {
        QString line = status();
        // READY always carries the status line; other messages carry it only when it has changed.
        if (line != lastStatus_ || message.startsWith("READY=")) {
            lastStatus_ = line;
            message += "\nSTATUS=" + line.replace(QLatin1Char('\n'), QLatin1Char(' ')).toUtf8();
        }
    }
    // Never blocks the event loop: a manager that does not read loses a message, not the server.
    const ssize_t sent = ::sendto(
        socket_, message.constData(), std::size_t(message.size()), MSG_NOSIGNAL | MSG_DONTWAIT,
        reinterpret_cast<const sockaddr*>(&address_.address), address_.length);
    // A failure is logged at debug level and not retried.
    if (sent < 0) {
        qCDebug(lcApp) << "service notification not sent:" << std::strerror(errno);
    }
}

} // namespace opckvrn
