/*
 * Tests the text the metrics endpoint serves: label values escaped and numbers written as the
 * metrics text format expects, every metric family declared by HELP and TYPE lines ahead of its
 * samples, and the listen address split into host and port. Each test builds its input in memory,
 * a DeviceStatusTable plus OPC UA statistics, and checks the text composeMetrics or
 * parseListenAddress returns.
 */
#include "server/app/Metrics.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>

using namespace opckvrn;

// Backslash, double quote and line feed get a backslash escape; other characters, non-ASCII ones
// included, pass through as UTF-8.
TEST(MetricsText, LabelValuesAndNumbersAsTheFormatWantsThem) {
    const struct {
        const char* in;
        const char* out;
    } labels[] = {{"Plant 1", "Plant 1"},
                  {"a\"b", "a\\\"b"},
                  {"c:\\dir", "c:\\\\dir"},
                  {"two\nlines", "two\\nlines"},
                  {"Città", "Città"}};
    for (const auto& c : labels) {
        EXPECT_EQ(MetricsText::escapeLabelValue(QString::fromUtf8(c.in)), QByteArray(c.out))
            << c.in;
    }
    // Whole numbers have no decimal point, NaN and the infinities take the format's spellings and
    // very large values take exponent form.
    const struct {
        double in;
        const char* out;
    } values[] = {{0, "0"},
                  {42, "42"},
                  {-3, "-3"},
                  {0.25, "0.25"},
                  {std::nan(""), "NaN"},
                  {INFINITY, "+Inf"},
                  {-INFINITY, "-Inf"},
                  {1e300, "1e+300"}};
    for (const auto& c : values) {
        EXPECT_EQ(MetricsText::formatValue(c.in), QByteArray(c.out)) << c.out;
    }
}

TEST(MetricsText, EveryFamilyHasHelpAndTypeBeforeItsSamples) {
    DeviceStatusTable devices;
    devices.setDevices({{QStringLiteral("10.0.0.1:80"), QStringLiteral("Pump \"A\"\\1")},
                        {QStringLiteral("10.0.0.2"), QString()}});
    DeviceStatus* first = devices.find(QStringLiteral("10.0.0.1:80"));
    ASSERT_NE(first, nullptr);
    devices.readSent(*first);
    devices.readAnswered(*first, 12.5);
    opcua::Server::Statistics ua;
    ua.sessions = 2;
    ua.securityRejectedSessions = 3;
    const QByteArray text = composeMetrics(devices, ua, nullptr);

    QStringList declared;
    // Each HELP or TYPE line records its metric name, the third space-separated word; every sample
    // line must then belong to a family declared exactly twice before it.
    for (const QByteArray& line : text.split('\n')) {
        if (line.isEmpty()) {
            continue;
        }
        if (line.startsWith("# HELP ") || line.startsWith("# TYPE ")) {
            declared.append(QString::fromUtf8(line.split(' ')[2]));
            continue;
        }
        // The name ends at the first brace or space; the _sum and _count suffixes are removed so
        // those samples count under their family.
        QString name = QString::fromUtf8(line.left(line.indexOf(line.contains('{') ? '{' : ' ')));
        name.remove(QStringLiteral("_sum")).remove(QStringLiteral("_count"));
        EXPECT_EQ(declared.count(name), 2) << line.constData();
    }
    // The device label carries the escaped quotes and backslash; the reads total is 1 after one
    // readSent.
    EXPECT_TRUE(text.contains("opckvrn_device_reads_total{device=\"Pump \\\"A\\\"\\\\1\","
                              "address=\"10.0.0.1:80\"} 1\n"));
    // The 12.5 passed to readAnswered shows as 0.0125 seconds, so readAnswered takes milliseconds.
    EXPECT_TRUE(text.contains("opckvrn_device_response_seconds_sum{device=\"Pump \\\"A\\\"\\\\1\","
                              "address=\"10.0.0.1:80\"} 0.0125\n"));
    // A device that never answered reports NaN, and an empty name gives an empty device label.
    EXPECT_TRUE(text.contains(
        "opckvrn_device_last_response_seconds{device=\"\",address=\"10.0.0.2\"} NaN\n"));
    EXPECT_TRUE(text.contains("opckvrn_opcua_sessions 2\n"));
    EXPECT_TRUE(text.contains("opckvrn_opcua_sessions_security_rejected_total 3\n"));
}

// Only a numeric address with a port in 0..65535 is accepted; an IPv6 address needs brackets, and
// host names, a missing port or an empty host are refused.
TEST(MetricsAddress, HostAndPort) {
    const struct {
        const char* text;
        bool valid;
        const char* host;
        quint16 port;
    } cases[] = {{"127.0.0.1:9464", true, "127.0.0.1", 9464},
                 {"[::1]:0", true, "::1", 0},
                 {"0.0.0.0:80", true, "0.0.0.0", 80},
                 {"::1:9464", false, "", 0},
                 {"localhost:9464", false, "", 0},
                 {"127.0.0.1", false, "", 0},
                 {"127.0.0.1:70000", false, "", 0},
                 {":9464", false, "", 0}};
    for (const auto& c : cases) {
        const auto parsed = parseListenAddress(QString::fromLatin1(c.text));
        ASSERT_EQ(parsed.has_value(), c.valid) << c.text;
        if (parsed) {
            EXPECT_EQ(parsed->first, QHostAddress(QString::fromLatin1(c.host))) << c.text;
            EXPECT_EQ(parsed->second, c.port) << c.text;
        }
    }
}
