#include "netpull/HttpResponseParser.h"

#include <algorithm>

namespace netpull {

namespace {

// A chunk-size line is a hex number plus optional extensions; nothing honest needs more.
constexpr std::size_t kMaxFramingLine = 1024;

constexpr char ToLower(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ToLower(a[i]) != ToLower(b[i])) {
            return false;
        }
    }
    return true;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}

int HexValue(char c) {
    if (IsDigit(c)) {
        return c - '0';
    }
    const char l = ToLower(c);
    if (l >= 'a' && l <= 'f') {
        return l - 'a' + 10;
    }
    return -1;
}

// Calls f(token) for each comma-separated token of a header value, parameters cut off.
template <typename F> void ForEachToken(std::string_view value, F&& f) {
    while (!value.empty()) {
        const std::size_t comma = value.find(',');
        std::string_view token = value.substr(0, comma);
        value = comma == std::string_view::npos ? std::string_view{} : value.substr(comma + 1);
        token = Trim(token.substr(0, token.find(';')));
        if (!token.empty()) {
            f(token);
        }
    }
}

} // namespace

HttpResponseParser::HttpResponseParser(HttpLimits limits) : limits_(limits) {}

void HttpResponseParser::Reset() {
    const HttpLimits limits = limits_;
    *this = HttpResponseParser(limits);
}

std::size_t HttpResponseParser::Feed(std::string_view bytes) {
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
            used += FeedLine(rest, InHeaderPhase() ? limits_.maxHeaderBytes : kMaxFramingLine);
            break;
        case Phase::FixedBody:
        case Phase::ChunkData: {
            const std::size_t n =
                static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, rest.size()));
            if (!AppendBody(rest.substr(0, n))) {
                return used;
            }
            used += n;
            remaining_ -= n;
            if (remaining_ == 0) {
                if (phase_ == Phase::FixedBody) {
                    Finish();
                } else {
                    phase_ = Phase::ChunkDataEnd;
                }
            }
            break;
        }
        case Phase::BodyUntilClose:
            if (!AppendBody(rest)) {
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

void HttpResponseParser::FinishAtEof() {
    if (state_ != State::Incomplete) {
        return;
    }
    if (phase_ == Phase::BodyUntilClose) {
        keepAlive_ = false;
        Finish();
    } else {
        Fail("connection closed before the end of the answer");
    }
}

bool HttpResponseParser::InHeaderPhase() const {
    return phase_ == Phase::StatusLine || phase_ == Phase::Headers || phase_ == Phase::Trailers;
}

std::size_t HttpResponseParser::FeedLine(std::string_view bytes, std::size_t maxLine) {
    const std::size_t newline = bytes.find('\n');
    const std::size_t take = newline == std::string_view::npos ? bytes.size() : newline + 1;
    if (InHeaderPhase()) {
        headerBytes_ += take;
        if (headerBytes_ > maxLine) {
            Fail("header too large");
            return take;
        }
    } else if (line_.size() + take > maxLine) {
        Fail("framing line too long");
        return take;
    }
    line_.append(bytes.data(), take);
    if (newline != std::string_view::npos) {
        std::string_view line(line_);
        line.remove_suffix(1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        ProcessLine(line);
        line_.clear();
    }
    return take;
}

void HttpResponseParser::ProcessLine(std::string_view line) {
    switch (phase_) {
    case Phase::StatusLine:
        // Some servers leave a blank line behind the previous body.
        if (!line.empty()) {
            ProcessStatusLine(line);
        }
        break;
    case Phase::Headers:
        if (line.empty()) {
            EndOfHeaders();
        } else {
            ProcessHeader(line);
        }
        break;
    case Phase::ChunkSize:
        ProcessChunkSize(line);
        break;
    case Phase::ChunkDataEnd:
        if (line.empty()) {
            phase_ = Phase::ChunkSize;
        } else {
            Fail("chunk data longer than announced");
        }
        break;
    case Phase::Trailers:
        if (line.empty()) {
            Finish();
        }
        break;
    default:
        break;
    }
}

void HttpResponseParser::ProcessStatusLine(std::string_view line) {
    // "HTTP/1.x SSS reason"; the reason may be missing.
    if (line.size() < 12 || !EqualsNoCase(line.substr(0, 5), "HTTP/") || line[5] != '1' ||
        line[6] != '.' || !IsDigit(line[7]) || line[8] != ' ' || !IsDigit(line[9]) ||
        !IsDigit(line[10]) || !IsDigit(line[11]) || (line.size() > 12 && !IsBlank(line[12]))) {
        Fail("malformed status line");
        return;
    }
    status_ = (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');
    if (status_ < 100) {
        Fail("malformed status code");
        return;
    }
    http11_ = line[7] != '0';
    closeToken_ = false;
    keepAliveToken_ = false;
    chunked_ = false;
    otherTransferCoding_ = false;
    haveContentLength_ = false;
    contentLength_ = 0;
    phase_ = Phase::Headers;
}

void HttpResponseParser::ProcessHeader(std::string_view line) {
    // Folded continuation lines: none of the headers that matter here are folded in practice.
    if (IsBlank(line.front())) {
        return;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
        return;
    }
    const std::string_view name = Trim(line.substr(0, colon));
    const std::string_view value = Trim(line.substr(colon + 1));
    if (EqualsNoCase(name, "Content-Length")) {
        if (value.empty()) {
            Fail("bad Content-Length");
            return;
        }
        std::uint64_t length = 0;
        for (const char c : value) {
            if (!IsDigit(c)) {
                Fail("bad Content-Length");
                return;
            }
            // Saturate: anything above the body limit fails later anyway.
            length = std::min<std::uint64_t>(length * 10 + std::uint64_t(c - '0'),
                                             std::uint64_t(limits_.maxBodyBytes) + 1);
        }
        if (haveContentLength_ && length != contentLength_) {
            Fail("conflicting Content-Length");
            return;
        }
        haveContentLength_ = true;
        contentLength_ = length;
    } else if (EqualsNoCase(name, "Transfer-Encoding")) {
        ForEachToken(value, [this](std::string_view token) {
            if (EqualsNoCase(token, "chunked")) {
                chunked_ = true;
                otherTransferCoding_ = false;
            } else if (!EqualsNoCase(token, "identity")) {
                chunked_ = false;
                otherTransferCoding_ = true;
            }
        });
    } else if (EqualsNoCase(name, "Connection")) {
        ForEachToken(value, [this](std::string_view token) {
            if (EqualsNoCase(token, "close")) {
                closeToken_ = true;
            } else if (EqualsNoCase(token, "keep-alive")) {
                keepAliveToken_ = true;
            }
        });
    }
}

void HttpResponseParser::EndOfHeaders() {
    if (status_ < 200) {
        // We never ask for an upgrade; any other 1xx is an interim answer to skip.
        if (status_ == 101) {
            Fail("unexpected protocol switch");
        } else {
            phase_ = Phase::StatusLine;
        }
        return;
    }
    keepAlive_ = !closeToken_ && (http11_ || keepAliveToken_);
    if (status_ == 204 || status_ == 304) {
        Finish();
        return;
    }
    // Chunked wins over Content-Length; an unknown coding can only end at the close.
    if (chunked_) {
        phase_ = Phase::ChunkSize;
        return;
    }
    if (!otherTransferCoding_ && haveContentLength_) {
        if (contentLength_ > limits_.maxBodyBytes) {
            Fail("body too large");
        } else if (contentLength_ == 0) {
            Finish();
        } else {
            remaining_ = contentLength_;
            body_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(contentLength_, 65536)));
            phase_ = Phase::FixedBody;
        }
        return;
    }
    keepAlive_ = false;
    phase_ = Phase::BodyUntilClose;
}

void HttpResponseParser::ProcessChunkSize(std::string_view line) {
    const std::string_view digits = Trim(line.substr(0, line.find(';')));
    if (digits.empty()) {
        Fail("bad chunk size");
        return;
    }
    std::uint64_t size = 0;
    for (const char c : digits) {
        const int v = HexValue(c);
        if (v < 0) {
            Fail("bad chunk size");
            return;
        }
        size = size * 16 + std::uint64_t(v);
        if (size > limits_.maxBodyBytes) {
            Fail("body too large");
            return;
        }
    }
    if (body_.size() + size > limits_.maxBodyBytes) {
        Fail("body too large");
        return;
    }
    if (size == 0) {
        phase_ = Phase::Trailers;
    } else {
        remaining_ = size;
        phase_ = Phase::ChunkData;
    }
}

bool HttpResponseParser::AppendBody(std::string_view bytes) {
    if (body_.size() + bytes.size() > limits_.maxBodyBytes) {
        Fail("body too large");
        return false;
    }
    body_.append(bytes.data(), bytes.size());
    return true;
}

void HttpResponseParser::Fail(const char* reason) {
    failureReason_ = reason;
    keepAlive_ = false;
    phase_ = Phase::Failed;
    state_ = State::Failed;
}

void HttpResponseParser::Finish() {
    phase_ = Phase::Done;
    state_ = State::Complete;
}

} // namespace netpull
