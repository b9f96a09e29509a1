#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace netpull {

struct HttpLimits {
    // Status line, headers, interim (1xx) answers and trailers together.
    std::size_t maxHeaderBytes = 64 * 1024;
    std::size_t maxBodyBytes = 16 * 1024 * 1024;
};

// Incremental HTTP/1.x response parser for the answer to a GET: bytes in, state out.
// Pure (no I/O), never throws; lenient where embedded web servers are known to be sloppy
// (LF-only line ends, HTTP/1.0, no Content-Length, stray blank lines before the status line),
// strict where a wrong guess would hand over a wrong body (lengths, chunk framing).
class HttpResponseParser {
public:
    enum class State { Incomplete, Complete, Failed };

    explicit HttpResponseParser(HttpLimits limits = {});

    // Forgets everything; ready for the answer to the next request.
    void reset();

    // Consumes bytes of the answer and returns how many were used: fewer than given only when
    // the message is complete (the rest belongs to nobody) or the parser has failed.
    std::size_t feed(std::string_view bytes);

    // The peer closed the connection: completes a body that is delimited by the close and
    // fails a message that is still incomplete.
    void finishAtEof();

    State getState() const { return state_; }
    // True as soon as any byte of the answer arrived (even a stray blank line).
    bool anyByteSeen() const { return anyByteSeen_; }
    int StatusCode() const { return status_; }
    // Whether the connection may carry the next request once the message is complete.
    bool keepAlive() const { return keepAlive_; }
    const std::string& body() const { return body_; }
    std::string takeBody() { return std::move(body_); }
    // Short English reason, for developer diagnostics only.
    const char* failureReason() const { return failureReason_; }

private:
    enum class Phase {
        StatusLine,
        Headers,
        FixedBody,
        ChunkSize,
        ChunkData,
        ChunkDataEnd,
        Trailers,
        BodyUntilClose,
        Done,
        Failed
    };

    std::size_t feedLine(std::string_view bytes, std::size_t maxLine);
    void processLine(std::string_view line);
    void processStatusLine(std::string_view line);
    void processHeader(std::string_view line);
    void endOfHeaders();
    void processChunkSize(std::string_view line);
    bool appendBody(std::string_view bytes);
    void fail(const char* reason);
    void finish();
    bool inHeaderPhase() const;

    HttpLimits limits_;
    State state_ = State::Incomplete;
    Phase phase_ = Phase::StatusLine;
    bool anyByteSeen_ = false;
    std::string line_;
    std::size_t headerBytes_ = 0;
    int status_ = 0;
    bool http11_ = false;
    bool keepAlive_ = false;
    bool closeToken_ = false;
    bool keepAliveToken_ = false;
    bool chunked_ = false;
    bool otherTransferCoding_ = false;
    bool haveContentLength_ = false;
    std::uint64_t contentLength_ = 0;
    std::uint64_t remaining_ = 0;
    std::string body_;
    const char* failureReason_ = "";
};

} // namespace netpull
