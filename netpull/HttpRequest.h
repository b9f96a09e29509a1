#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <string>

namespace netpull {

// Where a GET goes and what its request line carries.
struct HttpTarget {
    std::string host;          // to connect to; an IPv6 literal without its brackets
    std::uint16_t port = 80;   //
    std::string authority;     // the Host header: host[:port] as the URL wrote it
    std::string requestTarget; // path and query, ready for the request line
};

// Parses "http://host[:port][/path][?query]" (scheme case-insensitive). Path and query are kept
// as the device expects them, byte for byte: no normalisation, no decoding, no "#fragment"
// stripping ("#", "&", "+", "/", "=" and "%" go out raw). Only what cannot travel raw in a
// request line is percent-encoded: control bytes (CR, LF, tab, ... and DEL) as %0D, %0A, ...,
// the blank as %20, and characters beyond ASCII as %XX of their Latin-1 byte (U+0080..U+00FF,
// the project's 8-bit text) or of their UTF-8 bytes above that. User info ("user@") is not
// supported. On failure returns nothing and, if asked, an English description.
std::optional<HttpTarget> parseHttpUrl(const QString& url, QString* error = nullptr);

// The complete GET request for a target: minimal headers, no cache, connection kept alive.
std::string buildGetRequest(const HttpTarget& target);

} // namespace netpull
