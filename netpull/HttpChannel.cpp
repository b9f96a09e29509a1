#include "netpull/HttpChannel.h"

#include "netpull/Logging.h"

#include <QNetworkProxy>
#include <QPointer>
#include <QTcpSocket>

#include <utility>

namespace netpull {

HttpChannel::HttpChannel(BodyHandler onBody, HttpLimits limits)
    : onBody_(std::move(onBody)), parser_(limits) {}

HttpChannel::~HttpChannel() {
    dropSocket();
}

bool HttpChannel::start(const QString& url, QString* error) {
    cancel();
    // The engine asks the same URLs over and over: parse each only when it changes.
    if (request_.empty() || url != lastUrl_) {
        std::optional<HttpTarget> target = parseHttpUrl(url, error);
        if (!target) {
            lastUrl_.clear();
            request_.clear();
            return false;
        }
        target_ = std::move(*target);
        request_ = buildGetRequest(target_);
        lastUrl_ = url;
    }
    parser_.reset();
    lastError_.clear();
    pending_ = true;
    requestSent_ = false;
    retried_ = false;
    leftoverBytes_ = false;

    // Anything waiting on an idle connection is not the answer to this request: start afresh.
    // Inside our own completion the last read is known to have emptied the socket, which saves
    // asking the kernel.
    const bool reuse =
        socket_ != nullptr && socketReusable_ && socketTarget_.host == target_.host &&
        socketTarget_.port == target_.port && socket_->state() == QAbstractSocket::ConnectedState &&
        ((socketSignalDepth_ > 0 && drainedAtCompletion_) || socket_->bytesAvailable() == 0);
    if (reuse) {
        socketReusable_ = false;
        onReusedSocket_ = true;
        sendRequest();
    } else {
        dropSocket();
        openConnection();
    }
    return true;
}

bool HttpChannel::cancel() {
    if (!pending_) {
        return false;
    }
    pending_ = false;
    // The answer may still be on its way: the connection cannot carry another request.
    dropSocket();
    return true;
}

void HttpChannel::openConnection() {
    socket_ = new QTcpSocket;
    // Devices sit on the plant network; an application-wide proxy must not reroute them.
    socket_->setProxy(QNetworkProxy::NoProxy);
    socketTarget_ = target_;
    socketReusable_ = false;
    onReusedSocket_ = false;

    // Every handler counts itself on the stack (see socketSignalDepth_) and survives the channel
    // being destroyed by the body handler.
    const auto guarded = [this](void (HttpChannel::*handler)()) {
        return [this, handler, socket = socket_] {
            if (socket != socket_) {
                return;
            }
            QPointer<HttpChannel> self(this);
            ++socketSignalDepth_;
            (this->*handler)();
            if (self) {
                --socketSignalDepth_;
            }
        };
    };
    connect(socket_, &QTcpSocket::connected, this, guarded(&HttpChannel::onConnected));
    connect(socket_, &QTcpSocket::readyRead, this, guarded(&HttpChannel::onReadyRead));
    connect(socket_, &QTcpSocket::errorOccurred, this, guarded(&HttpChannel::onSocketEnded));
    connect(socket_, &QTcpSocket::disconnected, this, guarded(&HttpChannel::onSocketEnded));
    // Unbuffered: writes go straight to the kernel instead of through Qt's write buffer and its
    // write notifier, which costs two event-loop wake-ups per request.
    socket_->connectToHost(QString::fromStdString(target_.host), target_.port,
                           QIODevice::ReadWrite | QIODevice::Unbuffered);
}

void HttpChannel::sendRequest() {
    requestSent_ = true;
    const auto size = static_cast<qint64>(request_.size());
    if (socket_->write(request_.data(), size) != size) {
        onSocketEnded();
        return;
    }
    // Out now rather than at the next turn of the event loop: saves a loop pass per request.
    socket_->flush();
}

void HttpChannel::onConnected() {
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    sendRequest();
}

void HttpChannel::onReadyRead() {
    if (!pending_ || !requestSent_) {
        // Bytes nobody asked for, or the close of an idle connection: either way it is done.
        dropSocket();
        return;
    }
    const bool ended = feedAvailable();
    switch (parser_.getState()) {
    case HttpResponseParser::State::Complete:
        completeTransfer(!ended);
        break;
    case HttpResponseParser::State::Failed:
        failTransfer(endReason());
        break;
    case HttpResponseParser::State::Incomplete:
        if (ended) {
            endOfConnection();
        }
        break;
    }
}

void HttpChannel::onSocketEnded() {
    if (!pending_) {
        dropSocket();
        return;
    }
    feedAvailable();
    if (parser_.getState() == HttpResponseParser::State::Complete) {
        completeTransfer(false);
    } else if (parser_.getState() == HttpResponseParser::State::Failed) {
        failTransfer(endReason());
    } else {
        endOfConnection();
    }
}

void HttpChannel::endOfConnection() {
    // A server may drop a kept-alive connection just as the next request goes out. Nothing of
    // the answer has arrived, so the request is sent again once on a fresh connection.
    if (onReusedSocket_ && !retried_ && !parser_.anyByteSeen()) {
        retried_ = true;
        dropSocket();
        parser_.reset();
        requestSent_ = false;
        openConnection();
        return;
    }
    if (requestSent_) {
        parser_.finishAtEof();
    }
    if (parser_.getState() == HttpResponseParser::State::Complete) {
        completeTransfer(false);
    } else {
        failTransfer(endReason());
    }
}

QString HttpChannel::endReason() const {
    if (parser_.getState() == HttpResponseParser::State::Failed) {
        return QString::fromLatin1(parser_.failureReason());
    }
    if (socket_ != nullptr && socket_->error() != QAbstractSocket::UnknownSocketError) {
        return socket_->errorString();
    }
    return QStringLiteral("connection ended");
}

void HttpChannel::noteOutcome(const QString& failure) {
    constexpr std::size_t kMaxHostsRemembered = 4096;
    const std::string host = target_.host + ':' + std::to_string(target_.port);
    if (failure.isEmpty()) {
        if (failingHosts_.erase(host) > 0) {
            qCInfo(lcHttp).noquote() << QString::fromStdString(host) << "answers again";
        }
        return;
    }
    if (failingHosts_.size() >= kMaxHostsRemembered) {
        failingHosts_.clear();
    }
    if (failingHosts_.insert(host).second) {
        qCWarning(lcHttp).noquote() << "GET" << lastUrl_ << "failed:" << failure;
    } else {
        qCDebug(lcHttp).noquote() << "GET" << lastUrl_ << "failed again:" << failure;
    }
}

bool HttpChannel::feedAvailable() {
    // Bytes that follow a complete answer are not looked for here: start() refuses to reuse a
    // connection with anything waiting on it, and an idle connection that receives bytes is
    // dropped.
    char buffer[16384];
    while (parser_.getState() == HttpResponseParser::State::Incomplete) {
        const qint64 n = socket_->read(buffer, sizeof buffer);
        if (n < 0) {
            return true; // end of stream or error; unbuffered sockets report both only here
        }
        if (n == 0) {
            break;
        }
        const std::size_t used = parser_.feed(std::string_view(buffer, std::size_t(n)));
        if (used < std::size_t(n)) {
            leftoverBytes_ = true;
        }
        // A short read took everything the kernel had.
        drainedAtCompletion_ = n < qint64(sizeof buffer);
    }
    return socket_->state() != QAbstractSocket::ConnectedState;
}

void HttpChannel::completeTransfer(bool connectionUsable) {
    pending_ = false;
    if (connectionUsable && parser_.keepAlive() && !leftoverBytes_) {
        socketReusable_ = true;
    } else {
        dropSocket();
    }
    const int status = parser_.StatusCode();
    if (status < 200 || status > 299) {
        lastError_ = QStringLiteral("HTTP status ") + QString::number(status);
        noteOutcome(lastError_);
        return;
    }
    noteOutcome(QString());
    // Last statement: the handler may start the next transfer or destroy this channel.
    const BodyHandler handler = onBody_;
    handler(parser_.takeBody());
}

void HttpChannel::failTransfer(const QString& reason) {
    pending_ = false;
    // Stops reading: an oversized or broken answer costs nothing more.
    dropSocket();
    lastError_ = reason;
    noteOutcome(reason);
}

void HttpChannel::dropSocket() {
    if (socket_ == nullptr) {
        return;
    }
    QTcpSocket* socket = std::exchange(socket_, nullptr);
    socketReusable_ = false;
    QObject::disconnect(socket, nullptr, this, nullptr);
    socket->abort();
    if (socketSignalDepth_ > 0) {
        socket->deleteLater();
    } else {
        delete socket;
    }
}

} // namespace netpull
