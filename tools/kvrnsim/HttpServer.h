#pragma once

// A small HTTP/1.1 server for the simulated device: GET only, keep-alive (HTTP/1.0 clients get
// it when they ask for it), pipelined requests answered in order, Content-Length always set.
// One thread; everything runs on the Qt event loop.

#include "tools/kvrnsim/SimulatedDevice.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QSet>
#include <QTcpServer>

#include <cstdio>
#include <optional>

namespace kvrnsim {

struct ServerOptions {
    int delayMs = 0;       // every answer is sent this late
    bool noAnswer = false; // requests are read and never answered; connections stay open
    int httpStatus = 0;    // non-zero: every GET is answered with this status and no data
    // Set: every GET is answered with status 200 and this body, whatever it asked for.
    std::optional<QByteArray> answerBody;
    // False: the faults above (noAnswer, httpStatus, answerBody) wait for armFaults().
    bool faultsArmed = true;
    std::FILE* log = nullptr; // one line per request when set
};

class HttpServer : public QObject {
public:
    HttpServer(SimulatedDevice& device, ServerOptions options, QObject* parent = nullptr);

    bool listen(const QHostAddress& address, quint16 port);
    QHostAddress address() const { return server_.serverAddress(); }
    quint16 port() const { return server_.serverPort(); }
    // The port it listened on, still known after close().
    quint16 lastPort() const { return port_; }
    void close() { server_.close(); }
    QString errorString() const { return server_.errorString(); }

    // What a connection does with one parsed request.
    struct Outcome {
        bool answer = true; // false: leave the request unanswered
        int status = 200;
    };
    // Builds the whole response (status line, headers, body) into out, replacing its content.
    Outcome respond(QByteArrayView method, QByteArrayView target, bool keepAlive, bool http10,
                    QByteArray& out);
    void log(const QTcpSocket& peer, QByteArrayView method, QByteArrayView target,
             const Outcome& outcome);
    const ServerOptions& options() const { return options_; }
    // From now on the configured faults apply (a device that goes wrong while in use).
    void armFaults() { options_.faultsArmed = true; }

    // Requests received and not yet answered, counted per connection: the peer of a fleet test
    // proves with it that a client never asks this device two things at once.
    void requestStarted(const QTcpSocket* socket);
    void requestEnded(const QTcpSocket* socket);
    quint64 requestCount() const { return requests_; }
    int mostAtOnce() const { return mostAtOnce_; }

private:
    void onNewConnection();

    SimulatedDevice& device_;
    ServerOptions options_;
    QTcpServer server_;
    QElapsedTimer clock_;
    QByteArray body_; // reused by every request
    QSet<const QTcpSocket*> outstanding_;
    quint16 port_ = 0;
    quint64 requests_ = 0;
    int mostAtOnce_ = 0;
};

} // namespace kvrnsim
