/*
 * Checks that parseHttpUrl splits device URLs into host, port, authority and request target, or
 * refuses them with a message, and that buildGetRequest writes the exact request head for a
 * target. Each URL runs under its own trace, so a failure names the URL.
 */
#include "netpull/HttpRequest.h"

#include <gtest/gtest.h>

namespace netpull {
namespace {

// The authority keeps the port text as written, so "host:" stays while port falls back to 80. A
// URL without a path gets "/" before its query, and the fragment stays in the target.
TEST(HttpRequestTest, ParsesDeviceUrls) {
    struct Case {
        QString url;
        std::string host;
        std::uint16_t port;
        std::string authority;
        std::string target;
    };
    const Case cases[] = {
        {"http://192.168.1.10/goform/readVariable?novars=2&var1=V6&var2=V7", "192.168.1.10", 80,
         "192.168.1.10", "/goform/readVariable?novars=2&var1=V6&var2=V7"},
        {"HTTP://10.0.0.1:8080/goform/readArray?&var=W1&offs=10&size=16", "10.0.0.1", 8080,
         "10.0.0.1:8080", "/goform/readArray?&var=W1&offs=10&size=16"},
        {"http://rtu-3.plant.local:81?a#b", "rtu-3.plant.local", 81, "rtu-3.plant.local:81",
         "/?a#b"},
        {"http://host", "host", 80, "host", "/"},
        {"http://host:/p", "host", 80, "host:", "/p"},
        {"http://[::1]:9000/x", "::1", 9000, "[::1]:9000", "/x"},
        // Base64 payloads and separators go out as written; only what a request line cannot
        // carry is encoded.
        {"http://h/w?data=QUJD+/9=\r\nRA==&n=a b\t%41", "h", 80, "h",
         "/w?data=QUJD+/9=%0D%0ARA==&n=a%20b%09%41"},
        {QString::fromUtf8("http://h/v?x=\xC3\xA9\xE2\x82\xAC\x7F"), "h", 80, "h",
         "/v?x=%E9%E2%82%AC%7F"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        QString error;
        const std::optional<HttpTarget> target = parseHttpUrl(c.url, &error);
        // Asserted, not expected, so the dereferences below never run on an empty optional; the
        // parser's message is printed with the failure.
        ASSERT_TRUE(target.has_value()) << error.toStdString();
        EXPECT_EQ(target->host, c.host);
        EXPECT_EQ(target->port, c.port);
        EXPECT_EQ(target->authority, c.authority);
        EXPECT_EQ(target->requestTarget, c.target);
    }
}

TEST(HttpRequestTest, RejectsWhatCannotBeRequested) {
    for (const char* url : {"", "https://h/", "ftp://h/", "h/path", "http://", "http:///p",
                            "http://h:0/", "http://h:65536/", "http://h:8x/", "http://u:p@h/",
                            "http://h h/", "http://[::1/", "http://[::1]x/", "http://a:1:2/"}) {
        SCOPED_TRACE(url);
        QString error;
        EXPECT_FALSE(parseHttpUrl(QString::fromLatin1(url), &error).has_value());
        // Each refusal must also fill in a reason.
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(HttpRequestTest, BuildsMinimalGet) {
    const HttpTarget target{"10.0.0.1", 8080, "10.0.0.1:8080", "/a?b#c"};
    // The fragment goes out as given and Host carries the authority. The headers come in this
    // fixed order and end in an empty line.
    EXPECT_EQ(buildGetRequest(target), "GET /a?b#c HTTP/1.1\r\nHost: 10.0.0.1:8080\r\n"
                                       "Cache-Control: no-cache\r\nPragma: no-cache\r\n"
                                       "Connection: keep-alive\r\n\r\n");
}

} // namespace
} // namespace netpull
