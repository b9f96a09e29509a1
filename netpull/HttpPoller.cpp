#include "netpull/HttpPoller.h"

#include "netpull/Logging.h"

namespace netpull {

namespace {
HttpLimits answerLimits() {
    HttpLimits limits;
    limits.maxBodyBytes = HttpPoller::kMaxAnswerBytes;
    return limits;
}
} // namespace

HttpPoller::HttpPoller(QObject* parent)
    : QObject(parent),
      read_([this](std::string&& body) { deliver(std::move(body)); }, answerLimits()),
      write_([this](std::string&& body) { deliver(std::move(body)); }, answerLimits()) {}

HttpPoller::~HttpPoller() = default;

std::int16_t HttpPoller::startWrite(const QString& url) {
    QString error;
    if (!write_.start(url, &error)) {
        qCWarning(lcHttp).noquote() << "Errore Scrittura: " + error;
    }
    return 0;
}

std::int16_t HttpPoller::startRead(const QString& url) {
    QString error;
    if (!read_.start(url, &error)) {
        qCDebug(lcHttp).noquote() << "cannot read" << url << error;
    }
    return 0;
}

void HttpPoller::cancelAll() {
    read_.cancel();
    write_.cancel();
}

bool HttpPoller::cancelRead() {
    return read_.cancel();
}

bool HttpPoller::cancelWrite() {
    return write_.cancel();
}

void HttpPoller::deliver(std::string&& body) {
    // Ours until the handler returns, whatever it does to the channels or to us.
    const std::string bytes = std::move(body);
    // Last statement: the handler may call us again or delete us.
    emit answered(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

} // namespace netpull
