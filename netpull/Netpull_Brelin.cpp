/*
 * Runs two separate HTTP GET exchanges, one for reads and one for writes, and emits each answer
 * body as Latin-1 text through RispostaHTTP. Both share one delivery path and one body cap, and a
 * request that cannot start is only logged.
 */
#include "netpull/Netpull_Brelin.h"

#include "netpull/Logging.h"

namespace netpull {

namespace {
// Keeps the default header limit and changes only the body cap.
HttpLimits AnswerLimits() {
    HttpLimits limits;
    limits.maxBodyBytes = Netpull_Brelin::kMaxAnswerBytes;
    return limits;
}
} // namespace

Netpull_Brelin::Netpull_Brelin(QObject* parent)
    : QObject(parent),
      read_([this](std::string&& body) { Deliver(std::move(body)); }, AnswerLimits()),
      write_([this](std::string&& body) { Deliver(std::move(body)); }, AnswerLimits()) {}

Netpull_Brelin::~Netpull_Brelin() = default;

std::int16_t Netpull_Brelin::WriteHttp(const QString& url) {
    QString error;
    if (!write_.Start(url, &error)) {
        qCWarning(lcHttp).noquote() << "Errore Scrittura: " + error;
    }
    // 0 whether or not the request started.
    return 0;
}

std::int16_t Netpull_Brelin::ReadHttp(const QString& url) {
    QString error;
    if (!read_.Start(url, &error)) {
        qCDebug(lcHttp).noquote() << "cannot read" << url << error;
    }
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
    // Latin-1 maps each byte to one character, so any body converts.
    const QString text = QString::fromLatin1(body.data(), static_cast<qsizetype>(body.size()));
    body = std::string();
    // Last statement: the handler may call us again or delete us.
    emit RispostaHTTP(text);
}

} // namespace netpull
