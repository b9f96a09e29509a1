#include "netpull/HttpChannel.h"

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
    std::optional<HttpTarget> target = ParseHttpUrl(url, error);
    if (!target) {
        return false;
    }
    target_ = std::move(*target);
    request_ = BuildGetRequest(target_);
    parser_.Reset();
    pending_ = true;
    requestSent_ = false;
    retried_ = false;
    leftoverBytes_ = false;

    const bool sameEndpoint = socket_ != nullptr && socketTarget_.host == target_.host &&
                              socketTarget_.port == target_.port;
    // Anything waiting on an idle connection is not the answer to this request: start afresh.
    if (sameEndpoint && socketReusable_ && socket_->state() == QAbstractSocket::ConnectedState &&
        socket_->bytesAvailable() == 0) {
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
    socket_->connectToHost(QString::fromStdString(target_.host), target_.port);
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
        // Bytes nobody asked for: the connection is out of step with us.
        DropSocket();
        return;
    }
    FeedAvailable();
    switch (parser_.GetState()) {
    case HttpResponseParser::State::Complete:
        CompleteTransfer(true);
        break;
    case HttpResponseParser::State::Failed:
        FailTransfer();
        break;
    case HttpResponseParser::State::Incomplete:
        break;
    }
}

void HttpChannel::OnSocketEnded() {
    if (!pending_) {
        DropSocket();
        return;
    }
    FeedAvailable();
    if (parser_.GetState() == HttpResponseParser::State::Incomplete) {
        // A server may drop a kept-alive connection just as the next request goes out. Nothing
        // of the answer has arrived, so the request is sent again once on a fresh connection.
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
    }
    if (parser_.GetState() == HttpResponseParser::State::Complete) {
        CompleteTransfer(false);
    } else {
        FailTransfer();
    }
}

void HttpChannel::FeedAvailable() {
    char buffer[16384];
    while (parser_.GetState() == HttpResponseParser::State::Incomplete) {
        const qint64 n = socket_->read(buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        const std::size_t used = parser_.Feed(std::string_view(buffer, std::size_t(n)));
        if (used < std::size_t(n)) {
            leftoverBytes_ = true;
        }
    }
    if (parser_.GetState() == HttpResponseParser::State::Complete &&
        socket_->bytesAvailable() > 0) {
        leftoverBytes_ = true;
    }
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
        return;
    }
    // Last statement: the handler may start the next transfer or destroy this channel.
    const BodyHandler handler = onBody_;
    handler(parser_.TakeBody());
}

void HttpChannel::FailTransfer() {
    pending_ = false;
    DropSocket();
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
