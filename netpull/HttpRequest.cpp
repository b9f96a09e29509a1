#include "netpull/HttpRequest.h"

namespace netpull {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Writes one byte as three characters, high nibble first, in upper-case hex: 0x0D becomes "%0D".
void appendPercent(std::string& out, unsigned char byte) {
    out += '%';
    out += kHexDigits[byte >> 4];
    out += kHexDigits[byte & 0x0F];
}

// ':' and '%' pass only inside brackets, so an IPv6 literal such as "[::1]" is accepted. Outside
// brackets a ':' has already been split off as the port separator.
bool isHostChar(char16_t c, bool bracketed) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_') {
        return true;
    }
    return bracketed && (c == ':' || c == '%');
}

std::optional<HttpTarget> failure(QString* error, const char* text) {
    if (error != nullptr) {
        *error = QString::fromLatin1(text);
    }
    return std::nullopt;
}

} // namespace

std::optional<HttpTarget> parseHttpUrl(const QString& url, QString* error) {
    static const QString kScheme = QStringLiteral("http://");
    if (!url.startsWith(kScheme, Qt::CaseInsensitive)) {
        return failure(error, "only http:// URLs are supported");
    }
    const QStringView rest = QStringView(url).mid(kScheme.size());
    qsizetype authorityEnd = 0;
    while (authorityEnd < rest.size() && rest[authorityEnd] != u'/' && rest[authorityEnd] != u'?' &&
           rest[authorityEnd] != u'#') {
        ++authorityEnd;
    }
    const QStringView authority = rest.left(authorityEnd);
    if (authority.contains(u'@')) {
        return failure(error, "user information in URLs is not supported");
    }

    QStringView host;
    QStringView portText;
    bool bracketed = false;
    if (authority.startsWith(u'[')) {
        const qsizetype close = authority.indexOf(u']');
        if (close < 0) {
            return failure(error, "unterminated IPv6 address");
        }
        bracketed = true;
        host = authority.mid(1, close - 1);
        const QStringView after = authority.mid(close + 1);
        if (!after.isEmpty()) {
            if (after[0] != u':') {
                return failure(error, "malformed host");
            }
            portText = after.mid(1);
        }
    } else {
        // Without brackets the first ':' starts the port, so an unbracketed IPv6 literal such as
        // "::1" is refused.
        const qsizetype colon = authority.indexOf(u':');
        host = colon < 0 ? authority : authority.left(colon);
        if (colon >= 0) {
            portText = authority.mid(colon + 1);
        }
    }
    if (host.isEmpty()) {
        return failure(error, "missing host");
    }
    for (const QChar c : host) {
        if (!isHostChar(c.unicode(), bracketed)) {
            return failure(error, "malformed host");
        }
    }

    HttpTarget target;
    if (!portText.isEmpty()) {
        unsigned port = 0;
        for (const QChar c : portText) {
            // The bound is checked before each multiply, so port stays at most 655359 and cannot
            // wrap. "70000" still leaves the loop and is refused by the check below, as is "0".
            if (c < u'0' || c > u'9' || port > 65535) {
                return failure(error, "malformed port");
            }
            port = port * 10 + unsigned(c.unicode() - u'0');
        }
        if (port == 0 || port > 65535) {
            return failure(error, "malformed port");
        }
        target.port = static_cast<std::uint16_t>(port);
    }
    // toLatin1 is exact here, because the host check and the port loop admitted only ASCII into
    // the authority.
    target.host = host.toLatin1().toStdString();
    target.authority = authority.toLatin1().toStdString();

    const QStringView path = rest.mid(authorityEnd);
    target.requestTarget.reserve(std::size_t(path.size()) + 1);
    if (path.isEmpty() || path[0] != u'/') {
        target.requestTarget += '/';
    }
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t c = path[i].unicode();
        if (c < 0x20 || c == 0x7F || c == u' ') {
            appendPercent(target.requestTarget, static_cast<unsigned char>(c));
        } else if (c < 0x80) {
            target.requestTarget += static_cast<char>(c);
        } else if (c <= 0xFF) {
            appendPercent(target.requestTarget, static_cast<unsigned char>(c));
        } else {
            // Beyond Latin-1 no 8-bit byte exists: send the UTF-8 form, encoded.
            char32_t code = c;
            // A valid surrogate pair is joined into one code point, so its four UTF-8 bytes are
            // encoded together. A lone surrogate is converted on its own.
            if (QChar::isHighSurrogate(c) && i + 1 < path.size() &&
                QChar::isLowSurrogate(path[i + 1].unicode())) {
                code = QChar::surrogateToUcs4(c, path[i + 1].unicode());
                ++i;
            }
            const QByteArray utf8 = QString::fromUcs4(&code, 1).toUtf8();
            for (const char b : utf8) {
                appendPercent(target.requestTarget, static_cast<unsigned char>(b));
            }
        }
    }
    return target;
}

std::string buildGetRequest(const HttpTarget& target) {
    std::string request;
    // The fixed text adds 92 characters, so 96 spare keeps the build to one allocation.
    request.reserve(target.requestTarget.size() + target.authority.size() + 96);
    request += "GET ";
    request += target.requestTarget;
    request += " HTTP/1.1\r\nHost: ";
    request += target.authority;
    request += "\r\nCache-Control: no-cache\r\nPragma: no-cache\r\nConnection: keep-alive\r\n\r\n";
    return request;
}

} // namespace netpull
