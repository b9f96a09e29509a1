#pragma once

// A scripted HTTP server on 127.0.0.1 for the tests: it answers each request head with exactly
// the bytes a script returns, so that framing quirks of embedded web servers can be reproduced.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>
#include <map>

namespace netpull::test {

class TestHttpServer : public QObject {
public:
    struct Request {
        int connection = 0;        // 0-based, in order of acceptance
        int indexOnConnection = 0; // 0 for the first request of a connection
        QByteArray head;           // request line and headers, up to and with the blank line
        QByteArray target;         // the request target of the request line
    };
    enum class After {
        KeepOpen,           // answer, keep the connection
        Close,              // answer, then close
        CloseWithoutAnswer, // close at once
        Hold,               // answer nothing yet: see Release()
    };
    struct Reply {
        // Written one after the other, each in its own turn of the event loop, so that the
        // client sees them in separate reads.
        QList<QByteArray> parts;
        After after = After::KeepOpen;
    };
    using Script = std::function<Reply(const Request&)>;

    explicit TestHttpServer(Script script) : script_(std::move(script)) {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, this,
                         [this] { acceptConnection(); });
    }

    quint16 port() const { return server_.serverPort(); }
    QString url(const QString& pathAndQuery) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(pathAndQuery);
    }
    const QList<Request>& requests() const { return requests_; }
    int connections() const { return connections_; }

    // Answers a held request (by its index in requests()) if its connection is still open.
    void release(int requestIndex, const Reply& reply) {
        auto it = held_.find(requestIndex);
        if (it != held_.end() && it->second) {
            send(it->second, reply.parts, 0, reply.after);
        }
    }

    static QByteArray ok(const QByteArray& body, const QByteArray& headers = {}) {
        return "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n" +
               headers + "\r\n" + body;
    }

private:
    void acceptConnection() {
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            socket->setParent(this);
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            const int connection = connections_++;
            auto buffer = std::make_shared<QByteArray>();
            auto count = std::make_shared<int>(0);
            QObject::connect(socket, &QTcpSocket::readyRead, this,
                             [this, socket, connection, buffer, count] {
                                 buffer->append(socket->readAll());
                                 qsizetype end;
                                 while ((end = buffer->indexOf("\r\n\r\n")) >= 0) {
                                     Request request;
                                     request.connection = connection;
                                     request.indexOnConnection = (*count)++;
                                     request.head = buffer->left(end + 4);
                                     buffer->remove(0, end + 4);
                                     request.target = request.head.split(' ').value(1);
                                     handle(socket, request);
                                 }
                             });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    void handle(QTcpSocket* socket, const Request& request) {
        requests_.append(request);
        const Reply reply = script_(request);
        if (reply.after == After::Hold) {
            held_[int(requests_.size()) - 1] = socket;
        } else {
            send(socket, reply.parts, 0, reply.after);
        }
    }

    void send(QPointer<QTcpSocket> socket, QList<QByteArray> parts, int index, After after) {
        if (!socket) {
            return;
        }
        if (index < parts.size()) {
            socket->write(parts[index]);
            socket->flush();
        }
        if (index + 1 < parts.size()) {
            QTimer::singleShot(5, socket, [this, socket, parts, index, after] {
                send(socket, parts, index + 1, after);
            });
            return;
        }
        if (after == After::Close) {
            socket->disconnectFromHost();
        } else if (after == After::CloseWithoutAnswer) {
            socket->abort();
        }
    }

    Script script_;
    QTcpServer server_;
    QList<Request> requests_;
    std::map<int, QPointer<QTcpSocket>> held_;
    int connections_ = 0;
};

} // namespace netpull::test
