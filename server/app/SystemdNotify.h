#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <sys/socket.h>
#include <sys/un.h>

#include <chrono>
#include <functional>
#include <optional>

namespace opckvrn {

class DeviceStatusTable;

// The socket NOTIFY_SOCKET names: a path, or an abstract name written with a leading "@".
// nullopt for anything else (empty, relative, longer than a socket address holds).
struct NotifyAddress {
    sockaddr_un address{};
    socklen_t length = 0;
};
std::optional<NotifyAddress> notifyAddress(const QByteArray& variable);

// The watchdog interval WATCHDOG_USEC asks of process `self` (WATCHDOG_PID, when set, must name
// it); zero when there is no watchdog or the values are no numbers.
std::chrono::microseconds watchdogInterval(const QByteArray& usec, const QByteArray& pid,
                                           long long self);

// "N tags, A of D devices answering, C clients": one line for `systemctl status`.
QString serviceStatusText(long long tags, const DeviceStatusTable& devices, int clients);

// Tells the service manager about start-up, reloads and liveness with datagrams on the socket
// NOTIFY_SOCKET names. Without that variable it does nothing at all. The watchdog is fed from a
// timer on the event loop at half the interval asked, so a loop that hangs stops feeding it;
// the same timer sends the status line again when it changed.
class SystemdNotifier : public QObject {
public:
    SystemdNotifier();
    ~SystemdNotifier() override;
    SystemdNotifier(const SystemdNotifier&) = delete;
    SystemdNotifier& operator=(const SystemdNotifier&) = delete;

    // Composes the STATUS= line when a message carries one.
    std::function<QString()> status;

    bool active() const { return socket_ >= 0; }
    // READY=1: the server serves (start-up or reload done).
    void ready();
    // RELOADING=1: the project is read again; ready() follows.
    void reloading();
    // STOPPING=1: the close has begun.
    void stopping();
    // STATUS= alone, e.g. why the server is not ready.
    void tell(const QString& text);

private:
    void tick();
    void send(QByteArray message, bool withStatus);

    int socket_ = -1;
    NotifyAddress address_;
    bool watchdog_ = false;
    QTimer timer_;
    QString lastStatus_;
};

} // namespace opckvrn
