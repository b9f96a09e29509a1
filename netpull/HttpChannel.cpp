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
    DropSocket();
}

bool HttpChannel::Start(const QString& url, QString* error) {
    Cancel();
    // The engine asks the same URLs over and over: parse each only when it changes.
    if (request_.empty() || url != lastUrl_) {
        std::optional<HttpTarget> target = ParseHttpUrl(url, error);
        if (!target) {
            lastUrl_.clear();
            request_.clear();
            return false;
        }
        target_ = std::move(*target);
        request_ = BuildGetRequest(target_);
        lastUrl_ = url;
    }
    parser_.Reset();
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
        SendRequest();
    } else {
        DropSocket();
        OpenConnection();
    }
    return true;
}

bool HttpChannel::Cancel() {
    if (!pending_) {
        return false;
    }
    pending_ = false;
    // The answer may still be on its way: the connection cannot carry another request.
    DropSocket();
    return true;
}

void HttpChannel::OpenConnection() {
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
    connect(socket_, &QTcpSocket::connected, this, guarded(&HttpChannel::OnConnected));
    connect(socket_, &QTcpSocket::readyRead, this, guarded(&HttpChannel::OnReadyRead));
    connect(socket_, &QTcpSocket::errorOccurred, this, guarded(&HttpChannel::OnSocketEnded));
    connect(socket_, &QTcpSocket::disconnected, this, guarded(&HttpChannel::OnSocketEnded));
    // Unbuffered: writes go straight to the kernel instead of through Qt's write buffer and its
    // write notifier, which costs two event-loop wake-ups per request.
    socket_->connectToHost(QString::fromStdString(target_.host), target_.port,
                           QIODevice::ReadWrite | QIODevice::Unbuffered);
}

void HttpChannel::SendRequest() {
    requestSent_ = true;
    const auto size = static_cast<qint64>(request_.size());
    if (socket_->write(request_.data(), size) != size) {
        OnSocketEnded();
        return;
    }
    // Out now rather than at the next turn of the event loop: saves a loop pass per request.
    socket_->flush();
}

void HttpChannel::OnConnected() {
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    SendRequest();
}

void HttpChannel::OnReadyRead() {
    if (!pending_ || !requestSent_) {
        // Bytes nobody asked for, or the close of an idle connection: either way it is done.
        DropSocket();
        return;
    }
    const bool ended = FeedAvailable();
    switch (parser_.GetState()) {
    case HttpResponseParser::State::Complete:
        CompleteTransfer(!ended);
        break;
    case HttpResponseParser::State::Failed:
        FailTransfer(EndReason());
        break;
    case HttpResponseParser::State::Incomplete:
        if (ended) {
            EndOfConnection();
        }
        break;
    }
}

void HttpChannel::OnSocketEnded() {
    if (!pending_) {
        DropSocket();
        return;
    }
    FeedAvailable();
    if (parser_.GetState() == HttpResponseParser::State::Complete) {
        CompleteTransfer(false);
    } else if (parser_.GetState() == HttpResponseParser::State::Failed) {
        FailTransfer(EndReason());
    } else {
        EndOfConnection();
    }
}

void HttpChannel::EndOfConnection() {
    // A server may drop a kept-alive connection just as the next request goes out. Nothing of
    // the answer has arrived, so the request is sent again once on a fresh connection.
    if (onReusedSocket_ && !retried_ && !parser_.AnyByteSeen()) {
        retried_ = true;
        DropSocket();
        parser_.Reset();
        requestSent_ = false;
        OpenConnection();
        return;
    }
    if (requestSent_) {
        parser_.FinishAtEof();
    }
    if (parser_.GetState() == HttpResponseParser::State::Complete) {
        CompleteTransfer(false);
    } else {
        FailTransfer(EndReason());
    }
}

QString HttpChannel::EndReason() const {
    if (parser_.GetState() == HttpResponseParser::State::Failed) {
        return QString::fromLatin1(parser_.FailureReason());
    }
    if (socket_ != nullptr && socket_->error() != QAbstractSocket::UnknownSocketError) {
        return socket_->errorString();
    }
    return QStringLiteral("connection ended");
}

void HttpChannel::NoteOutcome(const QString& failure) {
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

bool HttpChannel::FeedAvailable() {
    // Bytes that follow a complete answer are not looked for here: Start() refuses to reuse a
    // connection with anything waiting on it, and an idle connection that receives bytes is
    // dropped.
    char buffer[16384];
    while (parser_.GetState() == HttpResponseParser::State::Incomplete) {
        const qint64 n = socket_->read(buffer, sizeof buffer);
        if (n < 0) {
            return true; // end of stream or error; unbuffered sockets report both only here
        }
        if (n == 0) {
            break;
        }
        const std::size_t used = parser_.Feed(std::string_view(buffer, std::size_t(n)));
        if (used < std::size_t(n)) {
            leftoverBytes_ = true;
        }
        // A short read took everything the kernel had.
        drainedAtCompletion_ = n < qint64(sizeof buffer);
    }
    return socket_->state() != QAbstractSocket::ConnectedState;
}

void HttpChannel::CompleteTransfer(bool connectionUsable) {
    pending_ = false;
    if (connectionUsable && parser_.KeepAlive() && !leftoverBytes_) {
        socketReusable_ = true;
    } else {
        DropSocket();
    }
    const int status = parser_.StatusCode();
    if (status < 200 || status > 299) {
        lastError_ = QStringLiteral("HTTP status ") + QString::number(status);
        NoteOutcome(lastError_);
        return;
    }
    NoteOutcome(QString());
    // Last statement: the handler may start the next transfer or destroy this channel.
    const BodyHandler handler = onBody_;
    handler(parser_.TakeBody());
}

void HttpChannel::FailTransfer(const QString& reason) {
    pending_ = false;
    // Stops reading: an oversized or broken answer costs nothing more.
    DropSocket();
    lastError_ = reason;
    NoteOutcome(reason);
}

void HttpChannel::DropSocket() {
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
