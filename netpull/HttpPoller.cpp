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
    const QString text = QString::fromLatin1(body.data(), static_cast<qsizetype>(body.size()));
    body = std::string();
    // Last statement: the handler may call us again or delete us.
    emit answered(text);
}

} // namespace netpull
