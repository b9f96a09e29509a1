/*
 * Parses an HTTP/1.x response incrementally from slices of any size. feed() sends line phases
 * (status line, headers, chunk sizes, chunk terminators, trailers) through feedLine and
 * processLine, and sends body phases through appendBody, until state_ leaves Incomplete.
 * endOfHeaders chooses the body framing from the status, Transfer-Encoding and Content-Length.
 * finishAtEof ends a body that runs until the peer closes. fail() and finish() are the only places
 * that change state_, and their result holds until reset().
 */
#include "netpull/HttpResponseParser.h"

#include <algorithm>

namespace netpull {

namespace {

// A chunk-size line is a hex number plus optional extensions; nothing honest needs more.
constexpr std::size_t kMaxFramingLine = 1024;

// Lowers ASCII letters only and ignores the locale, which is all that header names and tokens
// need.
constexpr char toLower(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (toLower(a[i]) != toLower(b[i])) {
            return false;
        }
    }
    return true;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (isBlank(s.back()) || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}

// Returns -1 for anything that is not a hex digit, which processChunkSize treats as a bad size:
// 'F' gives 15, 'g' gives -1.
int hexValue(char c) {
    if (isDigit(c)) {
        return c - '0';
    }
    const char l = toLower(c);
    if (l >= 'a' && l <= 'f') {
        return l - 'a' + 10;
    }
    return -1;
}

// Calls f(token) for each comma-separated token of a header value, parameters cut off.
template <typename F> void forEachToken(std::string_view value, F&& f) {
    // For "gzip ; q=1, chunked" f sees "gzip" then "chunked". Empty tokens, as between ",,", are
    // skipped.
    while (!value.empty()) {
        const std::size_t comma = value.find(',');
        std::string_view token = value.substr(0, comma);
        value = comma == std::string_view::npos ? std::string_view{} : value.substr(comma + 1);
        token = trim(token.substr(0, token.find(';')));
        if (!token.empty()) {
            f(token);
        }
    }
}

} // namespace

HttpResponseParser::HttpResponseParser(HttpLimits limits) : limits_(limits) {}

// Assigning a fresh parser clears every field, including the partial line and the header byte
// count, while keeping the limits.
void HttpResponseParser::reset() {
    const HttpLimits limits = limits_;
    *this = HttpResponseParser(limits);
}

// Returns how many bytes were consumed. The count is fewer than given when the answer completed or
// failed part way, which lets the caller see that bytes followed the answer. Once the answer is
// Complete or Failed, nothing more is taken.
std::size_t HttpResponseParser::feed(std::string_view bytes) {
    if (state_ != State::Incomplete) {
        return 0;
    }
    if (!bytes.empty()) {
        anyByteSeen_ = true;
    }
    std::size_t used = 0;
    while (used < bytes.size() && state_ == State::Incomplete) {
        const std::string_view rest = bytes.substr(used);
        switch (phase_) {
        case Phase::StatusLine:
        case Phase::Headers:
        case Phase::ChunkSize:
        case Phase::ChunkDataEnd:
        case Phase::Trailers:
            // Header phases count toward the cumulative header limit; chunk framing lines count
            // toward kMaxFramingLine.
            used += feedLine(rest, inHeaderPhase() ? limits_.maxHeaderBytes : kMaxFramingLine);
            break;
        case Phase::FixedBody:
        case Phase::ChunkData: {
            // A body phase takes at most what the current chunk or Content-Length still owes. With
            // remaining_ at 10 and 25 bytes given, 10 go to the body and the other 15 go to the
            // next phase on the next pass.
            const std::size_t n =
                static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, rest.size()));
            if (!appendBody(rest.substr(0, n))) {
                // Bytes rejected for size are not counted as used.
                return used;
            }
            used += n;
            remaining_ -= n;
            if (remaining_ == 0) {
                if (phase_ == Phase::FixedBody) {
                    finish();
                } else {
                    phase_ = Phase::ChunkDataEnd;
                }
            }
            break;
        }
        case Phase::BodyUntilClose:
            if (!appendBody(rest)) {
                return used;
            }
            used += rest.size();
            break;
        case Phase::Done:
        case Phase::Failed:
            return used;
        }
    }
    return used;
}

void HttpResponseParser::finishAtEof() {
    if (state_ != State::Incomplete) {
        return;
    }
    // Only a body without length or chunking legitimately ends at the close, and the connection
    // cannot be reused afterwards.
    if (phase_ == Phase::BodyUntilClose) {
        keepAlive_ = false;
        finish();
    } else {
        fail("connection closed before the end of the answer");
    }
}

bool HttpResponseParser::inHeaderPhase() const {
    return phase_ == Phase::StatusLine || phase_ == Phase::Headers || phase_ == Phase::Trailers;
}

// Takes bytes up to and including the next '\n', or all of them if there is none. A partial line
// is kept in line_ for the next call.
std::size_t HttpResponseParser::feedLine(std::string_view bytes, std::size_t maxLine) {
    const std::size_t newline = bytes.find('\n');
    const std::size_t take = newline == std::string_view::npos ? bytes.size() : newline + 1;
    if (inHeaderPhase()) {
        // headerBytes_ is not reset between the status line, the headers, interim 1xx answers and
        // the trailers, so the limit bounds their total.
        headerBytes_ += take;
        if (headerBytes_ > maxLine) {
            fail("header too large");
            return take;
        }
    } else if (line_.size() + take > maxLine) {
        fail("framing line too long");
        return take;
    }
    line_.append(bytes.data(), take);
    if (newline != std::string_view::npos) {
        std::string_view line(line_);
        // Drops the '\n' and one '\r' before it, so both CRLF and bare LF line endings work.
        line.remove_suffix(1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        processLine(line);
        line_.clear();
    }
    return take;
}

void HttpResponseParser::processLine(std::string_view line) {
    switch (phase_) {
    case Phase::StatusLine:
        // Some servers leave a blank line behind the previous body.
        if (!line.empty()) {
            processStatusLine(line);
        }
        break;
    case Phase::Headers:
        if (line.empty()) {
            endOfHeaders();
        } else {
            processHeader(line);
        }
        break;
    case Phase::ChunkSize:
        processChunkSize(line);
        break;
    case Phase::ChunkDataEnd:
        if (line.empty()) {
            phase_ = Phase::ChunkSize;
        } else {
            fail("chunk data longer than announced");
        }
        break;
    case Phase::Trailers:
        if (line.empty()) {
            finish();
        }
        break;
    default:
        break;
    }
}

void HttpResponseParser::processStatusLine(std::string_view line) {
    // "HTTP/1.x SSS reason"; the reason may be missing.
    if (line.size() < 12 || !equalsNoCase(line.substr(0, 5), "HTTP/") || line[5] != '1' ||
        line[6] != '.' || !isDigit(line[7]) || line[8] != ' ' || !isDigit(line[9]) ||
        !isDigit(line[10]) || !isDigit(line[11]) || (line.size() > 12 && !isBlank(line[12]))) {
        fail("malformed status line");
        return;
    }
    // Three digits give 0 to 999, and codes below 100 such as "099" are refused.
    status_ = (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');
    if (status_ < 100) {
        fail("malformed status code");
        return;
    }
    // Any minor version other than 0 gets the HTTP/1.1 keep-alive default.
    http11_ = line[7] != '0';
    // The header flags are cleared for each status line, because an interim 1xx answer is followed
    // by a new status line and new headers.
    closeToken_ = false;
    keepAliveToken_ = false;
    chunked_ = false;
    otherTransferCoding_ = false;
    haveContentLength_ = false;
    contentLength_ = 0;
    phase_ = Phase::Headers;
}

void HttpResponseParser::processHeader(std::string_view line) {
    // Folded continuation lines: none of the headers that matter here are folded in practice.
    if (isBlank(line.front())) {
        return;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
        return;
    }
    const std::string_view name = trim(line.substr(0, colon));
    const std::string_view value = trim(line.substr(colon + 1));
    if (equalsNoCase(name, "Content-Length")) {
        if (value.empty()) {
            fail("bad Content-Length");
            return;
        }
        std::uint64_t length = 0;
        for (const char c : value) {
            if (!isDigit(c)) {
                fail("bad Content-Length");
                return;
            }
            // Saturate: anything above the body limit fails later anyway.
            length = std::min<std::uint64_t>(length * 10 + std::uint64_t(c - '0'),
                                             std::uint64_t(limits_.maxBodyBytes) + 1);
        }
        if (haveContentLength_ && length != contentLength_) {
            fail("conflicting Content-Length");
            return;
        }
        haveContentLength_ = true;
        contentLength_ = length;
    } else if (equalsNoCase(name, "Transfer-Encoding")) {
        // The last coding other than identity decides: "gzip, chunked" is read as chunked, while
        // "chunked, gzip" is read until the close.
        forEachToken(value, [this](std::string_view token) {
            if (equalsNoCase(token, "chunked")) {
                chunked_ = true;
                otherTransferCoding_ = false;
            } else if (!equalsNoCase(token, "identity")) {
                chunked_ = false;
                otherTransferCoding_ = true;
            }
        });
    } else if (equalsNoCase(name, "Connection")) {
        forEachToken(value, [this](std::string_view token) {
            if (equalsNoCase(token, "close")) {
                closeToken_ = true;
            } else if (equalsNoCase(token, "keep-alive")) {
                keepAliveToken_ = true;
            }
        });
    }
}

void HttpResponseParser::endOfHeaders() {
    if (status_ < 200) {
        // We never ask for an upgrade; any other 1xx is an interim answer to skip.
        if (status_ == 101) {
            fail("unexpected protocol switch");
        } else {
            phase_ = Phase::StatusLine;
        }
        return;
    }
    // An explicit close always wins. An HTTP/1.0 connection stays open only with an explicit
    // keep-alive token.
    keepAlive_ = !closeToken_ && (http11_ || keepAliveToken_);
    // 204 and 304 answers carry no body, whatever their headers say.
    if (status_ == 204 || status_ == 304) {
        finish();
        return;
    }
    // Chunked wins over Content-Length; an unknown coding can only end at the close.
    if (chunked_) {
        phase_ = Phase::ChunkSize;
        return;
    }
    if (!otherTransferCoding_ && haveContentLength_) {
        if (contentLength_ > limits_.maxBodyBytes) {
            fail("body too large");
        } else if (contentLength_ == 0) {
            finish();
        } else {
            remaining_ = contentLength_;
            // At most 64 KiB is reserved up front, so a large announced length does not allocate
            // before its bytes arrive.
            body_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(contentLength_, 65536)));
            phase_ = Phase::FixedBody;
        }
        return;
    }
    // With no length and no chunking the body runs until the close, so the connection is never
    // reusable.
    keepAlive_ = false;
    phase_ = Phase::BodyUntilClose;
}

void HttpResponseParser::processChunkSize(std::string_view line) {
    const std::string_view digits = trim(line.substr(0, line.find(';')));
    if (digits.empty()) {
        fail("bad chunk size");
        return;
    }
    std::uint64_t size = 0;
    for (const char c : digits) {
        const int v = hexValue(c);
        if (v < 0) {
            fail("bad chunk size");
            return;
        }
        size = size * 16 + std::uint64_t(v);
        // The size is checked after each digit, so a long hex string fails before it can overflow.
        // With a 1 MiB limit, "100001" (1048577) fails at its sixth digit.
        if (size > limits_.maxBodyBytes) {
            fail("body too large");
            return;
        }
    }
    // The body so far plus the new chunk must fit, so many small chunks cannot add up past the
    // limit.
    if (body_.size() + size > limits_.maxBodyBytes) {
        fail("body too large");
        return;
    }
    if (size == 0) {
        // A zero-size chunk ends the data. Trailer lines follow until an empty line, and their
        // content is ignored.
        phase_ = Phase::Trailers;
    } else {
        remaining_ = size;
        phase_ = Phase::ChunkData;
    }
}

bool HttpResponseParser::appendBody(std::string_view bytes) {
    if (body_.size() + bytes.size() > limits_.maxBodyBytes) {
        fail("body too large");
        return false;
    }
    body_.append(bytes.data(), bytes.size());
    return true;
}

void HttpResponseParser::fail(const char* reason) {
    failureReason_ = reason;
    // A failed answer never leaves the connection marked reusable.
    keepAlive_ = false;
    phase_ = Phase::Failed;
    state_ = State::Failed;
}

void HttpResponseParser::finish() {
    phase_ = Phase::Done;
    state_ = State::Complete;
}

} // namespace netpull
