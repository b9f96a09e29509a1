#include "netpull/Netpull_Brelin.h"

#include <QLoggingCategory>

namespace netpull {

namespace {
Q_LOGGING_CATEGORY(lcNetpull, "opckvrn.netpull")
}

Netpull_Brelin::Netpull_Brelin(QObject* parent)
    : QObject(parent), read_([this](std::string&& body) { Deliver(std::move(body)); }),
      write_([this](std::string&& body) { Deliver(std::move(body)); }) {}

Netpull_Brelin::~Netpull_Brelin() = default;

std::int16_t Netpull_Brelin::WriteHttp(const QString& url) {
    QString error;
    if (!write_.Start(url, &error)) {
        qCWarning(lcNetpull).noquote() << "Errore Scrittura: " + error;
    }
    return 0;
}

std::int16_t Netpull_Brelin::ReadHttp(const QString& url) {
    read_.Start(url);
    return 0;
}

void Netpull_Brelin::TotalCancel() {
    read_.Cancel();
    write_.Cancel();
}

bool Netpull_Brelin::ReadCancel() {
    return read_.Cancel();
}

bool Netpull_Brelin::WriteCancel() {
    return write_.Cancel();
}

void Netpull_Brelin::Deliver(std::string&& body) {
    const QString text = QString::fromLatin1(body.data(), static_cast<qsizetype>(body.size()));
    body = std::string();
    // Last statement: the handler may call us again or delete us.
    emit RispostaHTTP(text);
}

} // namespace netpull
