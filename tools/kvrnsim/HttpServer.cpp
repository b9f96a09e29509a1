/*
 * Accepts TCP connections and serves HTTP/1.x GET requests, answered from the SimulatedDevice or
 * from the fault options. onNewConnection wraps each socket in a Connection that buffers incoming
 * bytes and finds the end of each header. It parses the request line and the Connection,
 * Content-Length and Transfer-Encoding headers, then asks respond to build the whole answer into
 * its out_ buffer. A Connection answers one request at a time, right away or after delayMs, so
 * pipelined requests keep their order. requestStarted and requestEnded keep the set of sockets
 * with a request in flight, which feeds requestCount and mostAtOnce.
 */
#include "tools/kvrnsim/HttpServer.h"

#include <QTcpSocket>
#include <QTime>
#include <QTimer>

#include <sys/socket.h>

#include <cerrno>
#include <charconv>

namespace kvrnsim {

namespace {

constexpr qsizetype kMaxHeaderBytes = 64 * 1024;  // a write of a long array is a long URL
constexpr qint64 kMaxRequestBody = 1024 * 1024;   // GET bodies are skipped, up to this size
constexpr qint64 kSocketReadBuffer = 1024 * 1024; // back-pressure while an answer is delayed

// Maps a status to its reason phrase; a code not listed here, such as one from the httpStatus
// option, gets the generic "Status".
const char* reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 413:
        return "Content Too Large";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// If to_chars fails, no digits are written and the status line still gets its reason phrase.
void appendStatusLine(QByteArray& out, int status) {
    char digits[16];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, status);
    out.append("HTTP/1.1 ").append(digits, ec == std::errc() ? end - digits : 0);
    out.append(' ').append(reason(status)).append("\r\n");
}

// Headers and body of a complete response; the body is appended last.
void appendResponse(QByteArray& out, int status, bool keepAlive, bool http10, QByteArrayView body,
                    bool allowGet = false) {
    appendStatusLine(out, status);
    // Content-Length is always sent, so a keep-alive client knows where each answer ends.
    out.append("Content-Type: text/plain\r\nContent-Length: ");
    char digits[24];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, body.size());
    out.append(digits, ec == std::errc() ? end - digits : 0).append("\r\n");
    if (allowGet) {
        out.append("Allow: GET\r\n");
    }
    // HTTP/1.1 keeps the connection by default, so only closing needs a header there; HTTP/1.0
    // closes by default and must be told when it stays open.
    if (!keepAlive) {
        out.append("Connection: close\r\n");
    } else if (http10) {
        out.append("Connection: keep-alive\r\n");
    }
    out.append("\r\n").append(body);
}

// Case-insensitive substring scan, so "Close" matches, and so does a longer token that contains
// the word.
bool hasToken(QByteArrayView value, QByteArrayView token) {
    // Good enough for "Connection": a comma list of a few tokens.
    for (qsizetype at = 0; at + token.size() <= value.size(); ++at) {
        if (value.sliced(at, token.size()).compare(token, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

// Index just past the blank line that ends the header, or -1.
qsizetype findHeaderEnd(QByteArrayView in) {
    // Accepts both bare-LF and CRLF headers. For "GET / HTTP/1.1\r\n\r\n" the first LF is at 15,
    // index 16 is CR and 17 is LF, so 18 is returned: the whole 18 bytes.
    for (qsizetype lf = in.indexOf('\n'); lf >= 0; lf = in.indexOf('\n', lf + 1)) {
        if (lf + 1 < in.size() && in[lf + 1] == '\n') {
            return lf + 2;
        }
        if (lf + 2 < in.size() && in[lf + 1] == '\r' && in[lf + 2] == '\n') {
            return lf + 3;
        }
    }
    return -1;
}

QByteArrayView withoutCr(QByteArrayView line) {
    return line.endsWith('\r') ? line.chopped(1) : line;
}

// One client connection. Owns its socket; deletes itself when the peer goes away.
class Connection : public QObject {
public:
    // The server is the parent, so a connection dies with its server; the socket becomes its child
    // and dies with the connection. The read buffer cap lets TCP flow control hold the client back
    // while no bytes are being taken out.
    Connection(HttpServer& server, QTcpSocket* socket)
        : QObject(&server), server_(server), socket_(socket) {
        socket_->setParent(this);
        socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        socket_->setReadBufferSize(kSocketReadBuffer);
        connect(socket_, &QTcpSocket::readyRead, this, [this] { onReadyRead(); });
        // done_ stops any later write, and the socket leaves the outstanding set before the
        // connection is deleted.
        connect(socket_, &QTcpSocket::disconnected, this, [this] {
            done_ = true;
            server_.requestEnded(socket_);
            deleteLater();
        });
        // With the server as context: gone with it, never called on a half-destroyed server.
        connect(socket_, &QObject::destroyed, &server_,
                [server = &server_, socket = socket_] { server->requestEnded(socket); });
    }

private:
    // Moves every byte the socket holds into in_, then parses as many whole requests as it can.
    void onReadyRead() {
        if (done_ || stalled_) {
            // Requests behind an unanswered one can never be answered in order.
            socket_->skip(socket_->bytesAvailable());
            return;
        }
        if (waiting_) {
            // The bytes stay in the socket's buffer, which is capped at kSocketReadBuffer.
            return; // read once the delayed answer has gone out
        }
        const qint64 available = socket_->bytesAvailable();
        const qsizetype old = in_.size();
        in_.resize(old + available);
        const qint64 got = socket_->read(in_.data() + old, available);
        // read returns -1 on error; in_ shrinks back so no uninitialised bytes stay in it.
        in_.resize(old + (got > 0 ? got : 0));
        process();
    }

    void process() {
        // Answers pipelined requests one after another until in_ holds no complete header or a
        // flag stops the loop.
        while (!done_ && !stalled_ && !waiting_) {
            qsizetype skip = 0; // empty lines before a request line are allowed
            while (skip < in_.size() && (in_[skip] == '\r' || in_[skip] == '\n')) {
                ++skip;
            }
            if (skip > 0) {
                in_.remove(0, skip);
            }
            if (in_.isEmpty()) {
                return;
            }
            const qsizetype headerEnd = findHeaderEnd(in_);
            if (headerEnd < 0) {
                // More than 64 KiB without a blank line is answered with 431, and the connection
                // closes.
                if (in_.size() > kMaxHeaderBytes) {
                    fail(431);
                }
                return;
            }
            if (!handleOne(headerEnd)) {
                return;
            }
        }
    }

    // Parses and answers the request whose header ends at headerEnd; false to wait for more.
    bool handleOne(qsizetype headerEnd) {
        // findHeaderEnd found a newline, so lineEnd is never negative here.
        const QByteArrayView head(in_.constData(), headerEnd);
        const qsizetype lineEnd = head.indexOf('\n');
        const QByteArrayView requestLine = withoutCr(head.first(lineEnd));
        const qsizetype sp1 = requestLine.indexOf(' ');
        const qsizetype sp2 = sp1 < 0 ? -1 : requestLine.indexOf(' ', sp1 + 1);
        const QByteArrayView version = sp2 < 0 ? QByteArrayView() : requestLine.sliced(sp2 + 1);
        // For "GET /a HTTP/1.1", sp1 is 3 and sp2 is 6, so version is "HTTP/1.1". A line with
        // fewer than two spaces, or a version such as "HTTP/2", gets 400.
        if (sp2 < 0 || !version.startsWith("HTTP/1.")) {
            fail(400);
            return false;
        }
        const bool http10 = version == QByteArrayView("HTTP/1.0");
        // Only HTTP/1.0 starts out closing; every other 1.x version starts with keep-alive.
        bool keepAlive = !http10;
        qint64 bodyLength = 0;
        // head ends with a newline, so indexOf always finds one here. Lines with no colon, or with
        // a colon first, are skipped.
        for (qsizetype at = lineEnd + 1; at < headerEnd;) {
            qsizetype end = head.indexOf('\n', at);
            const QByteArrayView line = withoutCr(head.sliced(at, end - at));
            at = end + 1;
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0) {
                continue;
            }
            const QByteArrayView name = line.first(colon);
            const QByteArrayView value = line.sliced(colon + 1).trimmed();
            if (name.compare(QByteArrayView("Connection"), Qt::CaseInsensitive) == 0) {
                // "close" is checked first, so a value that holds both tokens closes.
                if (hasToken(value, "close")) {
                    keepAlive = false;
                } else if (hasToken(value, "keep-alive")) {
                    keepAlive = true;
                }
            } else if (name.compare(QByteArrayView("Content-Length"), Qt::CaseInsensitive) == 0) {
                // The value must be plain decimal digits: "+5", "5x" and values too big for qint64
                // all get 400. If the header repeats, the last valid value counts.
                const auto [ptr, ec] =
                    std::from_chars(value.data(), value.data() + value.size(), bodyLength);
                if (ec != std::errc() || ptr != value.data() + value.size() || bodyLength < 0) {
                    fail(400);
                    return false;
                }
                if (bodyLength > kMaxRequestBody) {
                    fail(413);
                    return false;
                }
            } else if (name.compare(QByteArrayView("Transfer-Encoding"), Qt::CaseInsensitive) ==
                       0) {
                // Chunked bodies are not parsed, so any Transfer-Encoding closes the connection
                // with 501.
                fail(501);
                return false;
            }
        }
        // Waits until the whole body has arrived; it is then dropped unread together with the
        // header.
        if (in_.size() < headerEnd + bodyLength) {
            return false;
        }
        const QByteArrayView method = requestLine.first(sp1);
        const QByteArrayView target = requestLine.sliced(sp1 + 1, sp2 - sp1 - 1);
        // Counted before respond, so an answer that never comes keeps this socket outstanding
        // until it disconnects or is destroyed.
        server_.requestStarted(socket_);

        const HttpServer::Outcome outcome =
            server_.respond(method, target, keepAlive, http10, out_);
        server_.log(*socket_, method, target, outcome);
        // The views above point into in_: drop the request only now.
        in_.remove(0, headerEnd + bodyLength);
        // After an unanswered request no later request can be answered in order. Input is
        // discarded from now on, but the connection stays open.
        if (!outcome.answer) {
            stalled_ = true;
            in_.clear();
            return false;
        }
        // true lets process go on to the next pipelined request, unless send has set waiting_.
        send(keepAlive);
        return true;
    }

    // With a delay, waiting_ blocks both reading and parsing until the timer fires. The timer uses
    // this connection as its context, so it is dropped if the connection is deleted first.
    void send(bool keepAlive) {
        const int delay = server_.options().delayMs;
        if (delay <= 0) {
            write(keepAlive);
            return;
        }
        waiting_ = true;
        QTimer::singleShot(delay, this, [this, keepAlive] {
            waiting_ = false;
            write(keepAlive);
            if (!done_ && !stalled_) {
                // Takes in the bytes that were held back in the socket while waiting; process then
                // also handles requests that were already complete in in_.
                onReadyRead(); // what arrived meanwhile, then what was already buffered
                process();
            }
        });
    }

    // The request stops counting as outstanding before its answer is written, so a client that
    // asks again as soon as the answer arrives is not counted twice.
    void write(bool keepAlive) {
        if (done_) {
            return;
        }
        server_.requestEnded(socket_);
        socket_->write(out_.constData(), out_.size());
        socket_->flush(); // now, not one event-loop turn later
        // Once the answer is written the connection is closing: stalled_ makes later input be
        // discarded.
        if (!keepAlive) {
            stalled_ = true;
            socket_->disconnectFromHost();
        }
    }

    // Error answers always close the connection. Their body is the reason phrase, and they replace
    // anything in out_.
    void fail(int status) {
        out_.resize(0);
        appendResponse(out_, status, false, false, reason(status));
        write(false);
    }

    HttpServer& server_;
    QTcpSocket* socket_;
    // Bytes received and not yet consumed. The views in handleOne point into it, so it must not
    // change until the request is handled.
    QByteArray in_;
    // One response at a time; it stays here until write sends it, even across a delay.
    QByteArray out_;
    bool done_ = false;    // the peer has gone
    bool stalled_ = false; // an unanswered request, or closing: nothing more is answered
    bool waiting_ = false; // a delayed answer is pending
};

} // namespace

// clock_ starts here, so the device time given to respond counts from the construction of the
// server.
HttpServer::HttpServer(SimulatedDevice& device, ServerOptions options, QObject* parent)
    : QObject(parent), device_(device), options_(options) {
    connect(&server_, &QTcpServer::newConnection, this, [this] { onNewConnection(); });
    clock_.start();
    body_.reserve(4096);
}

// port_ keeps the actual port, which is also the one assigned when port 0 was asked for, so
// lastPort still works after close.
bool HttpServer::listen(const QHostAddress& address, quint16 port) {
    if (!server_.listen(address, port)) {
        return false;
    }
    port_ = server_.serverPort();
    return true;
}

namespace {

// The peer has closed or reset the connection, though the event loop may not have told us yet:
// a client that gave up on a request and asks again on a new connection is not asking twice.
bool peerGone(const QTcpSocket* socket) {
    // No valid descriptor counts as gone. Otherwise one byte is peeked without being consumed or
    // blocking: 0 means an orderly close, an error other than EAGAIN or EWOULDBLOCK means a reset,
    // and EAGAIN means the peer is there but has sent nothing.
    const qintptr fd = socket->socketDescriptor();
    if (fd < 0) {
        return true;
    }
    char c = 0;
    const ssize_t n = ::recv(static_cast<int>(fd), &c, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

} // namespace

// Sockets whose peer has already left are pruned before the insert. Being a set, one socket counts
// only once; mostAtOnce_ is the highest count seen.
void HttpServer::requestStarted(const QTcpSocket* socket) {
    ++requests_;
    for (auto it = outstanding_.begin(); it != outstanding_.end();) {
        it = peerGone(*it) ? outstanding_.erase(it) : std::next(it);
    }
    outstanding_.insert(socket);
    mostAtOnce_ = std::max(mostAtOnce_, static_cast<int>(outstanding_.size()));
}

void HttpServer::requestEnded(const QTcpSocket* socket) {
    // Removing a socket that is not in the set does nothing, so the several callers need not check
    // first.
    outstanding_.remove(socket);
}

void HttpServer::onNewConnection() {
    // Drains every pending connection. Each Connection is parented to the server, which frees it.
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        new Connection(*this, socket);
    }
}

// Checks run in order: noAnswer (even for methods other than GET), then the method, then
// httpStatus, then answerBody, then the device. Each fault applies only when faultsArmed is set.
// For example, httpStatus 503 gives "HTTP/1.1 503 Service Unavailable" with the body "Service
// Unavailable".
HttpServer::Outcome HttpServer::respond(QByteArrayView method, QByteArrayView target,
                                        bool keepAlive, bool http10, QByteArray& out) {
    out.resize(0);
    Outcome outcome;
    const bool faults = options_.faultsArmed;
    if (faults && options_.noAnswer) {
        outcome.answer = false;
        return outcome;
    }
    if (method != QByteArrayView("GET")) {
        outcome.status = 405;
        appendResponse(out, outcome.status, keepAlive, http10, "Method Not Allowed\n", true);
        return outcome;
    }
    if (faults && options_.httpStatus != 0) {
        outcome.status = options_.httpStatus;
        appendResponse(out, outcome.status, keepAlive, http10, reason(options_.httpStatus));
        return outcome;
    }
    if (faults && options_.answerBody) {
        // The status keeps its default of 200, whatever target was asked for.
        appendResponse(out, outcome.status, keepAlive, http10, *options_.answerBody);
        return outcome;
    }
    outcome.status = device_.handle(target, clock_.elapsed(), body_);
    // The device can also choose to leave a request unanswered, for example for a variable it is
    // told to keep silent on.
    if (outcome.status == SimulatedDevice::kNoAnswer) {
        outcome.answer = false;
        return outcome;
    }
    appendResponse(out, outcome.status, keepAlive, http10, body_);
    return outcome;
}

// Writes the time of day with milliseconds, the peer address and port, the method, the target, and
// the status or "unanswered". The flush makes each line appear at once.
void HttpServer::log(const QTcpSocket& peer, QByteArrayView method, QByteArrayView target,
                     const Outcome& outcome) {
    if (!options_.log) {
        return;
    }
    const QByteArray time =
        QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")).toLatin1();
    const QByteArray address = peer.peerAddress().toString().toLatin1();
    // "unanswered" is 10 characters plus its NUL, so it fits the 16 bytes, as does any int printed
    // by snprintf.
    char status[16] = "unanswered";
    if (outcome.answer) {
        std::snprintf(status, sizeof status, "%d", outcome.status);
    }
    std::fprintf(options_.log, "%s %s:%u %.*s %.*s %s\n", time.constData(), address.constData(),
                 static_cast<unsigned>(peer.peerPort()), static_cast<int>(method.size()),
                 method.data(), static_cast<int>(target.size()), target.data(), status);
    std::fflush(options_.log);
}

} // namespace kvrnsim
