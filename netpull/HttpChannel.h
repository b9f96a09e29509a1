#pragma once

#include "netpull/HttpRequest.h"
#include "netpull/HttpResponseParser.h"

#include <QObject>
#include <QString>

#include <functional>
#include <string>
#include <unordered_set>

class QTcpSocket;

namespace netpull {

// One transfer channel: at most one GET in flight, on one keep-alive connection to the host of
// the last request. Driven by the event loop; no threads, no time-outs of its own.
//
// Connection policy: the connection of the previous transfer is reused for the next one to the
// same host:port when the server left it open. If a reused connection fails before the first
// byte of the answer (the server dropped it while idle), the request is sent once more on a fresh
// connection. A cancelled transfer, a failed one, leftover bytes or "Connection: close" all close
// the connection, so a late answer can never be taken for the answer to a later request.
class HttpChannel : public QObject {
public:
    // Called on success (2xx) with the whole body, as the last thing the channel does: the
    // channel is idle by then and the handler may start the next transfer or destroy the channel.
    using BodyHandler = std::function<void(std::string&& body)>;

    explicit HttpChannel(BodyHandler onBody, HttpLimits limits = {});
    ~HttpChannel() override;

    HttpChannel(const HttpChannel&) = delete;
    HttpChannel& operator=(const HttpChannel&) = delete;

    // Cancels a pending transfer, then starts a GET of the URL. Returns false, with an English
    // description, if the URL cannot be requested; the channel is idle then.
    bool start(const QString& url, QString* error = nullptr);
    // Returns false if nothing was pending.
    bool cancel();
    bool isPending() const { return pending_; }
    // Why the last transfer raised no body ("Connection refused", "body too large", "HTTP
    // status 404"); empty after a success and while one is pending.
    const QString& lastError() const { return lastError_; }

private:
    void openConnection();
    void sendRequest();
    void onConnected();
    void onReadyRead();
    void onSocketEnded();
    // Reads what is there into the parser; true if the connection has ended.
    bool feedAvailable();
    void endOfConnection();
    void completeTransfer(bool connectionUsable);
    void failTransfer(const QString& reason);
    // The failure reason for a transfer that ended without a complete answer.
    QString endReason() const;
    // Developer log: a warning when a host starts failing, debug for each repetition.
    void noteOutcome(const QString& failure);
    void dropSocket();

    BodyHandler onBody_;
    HttpResponseParser parser_;

    QTcpSocket* socket_ = nullptr; // owned; see dropSocket
    HttpTarget socketTarget_;
    bool socketReusable_ = false; // connected and carried a complete answer

    bool pending_ = false;
    bool requestSent_ = false;
    bool onReusedSocket_ = false;
    bool retried_ = false;
    bool leftoverBytes_ = false;
    bool drainedAtCompletion_ = false;
    QString lastUrl_;
    QString lastError_;
    // "host:port" of the hosts whose last transfer failed, for logging changes only.
    std::unordered_set<std::string> failingHosts_;
    std::string request_;
    HttpTarget target_;

    // Depth of socket signal handlers on the stack: a socket must not be deleted from inside its
    // own signal, so while this is above zero it goes through deleteLater.
    int socketSignalDepth_ = 0;
};

} // namespace netpull
