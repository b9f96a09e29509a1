/*
 * Builds Prometheus text-format metrics from per-device counters, OPC UA server statistics and tag
 * counts by quality. It serves them at /metrics, and an HTML status page at /, from a QHttpServer.
 * MetricsText builds the text: family writes the HELP and TYPE lines, and each sample writes one
 * value line with escaped labels. Both pages are composed anew on each request from the live
 * table, statistics and tags. startMetrics parses ADDRESS:PORT, listens, and prints the URLs,
 * returning nullptr when parsing or listening fails.
 */
#include "server/app/Metrics.h"

#include "server/app/StatusPage.h"
#include "server/core/OPCTag.h"
#include "server/core/OPCTags.h"
#include "server/core/ServerState.h"
#include "server/uatoolkit/OpcUaToolkit.h"

#include <QHttpServer>
#include <QHttpServerResponse>
#include <QLocale>

#include <cmath>
#include <cstdio>

namespace opckvrn {

// A family must be written before its samples. The help text is copied unescaped.
void MetricsText::family(const char* name, const char* type, const char* help) {
    // Help texts here are fixed ASCII without backslashes or line breaks.
    text_ += "# HELP ";
    text_ += name;
    text_ += ' ';
    text_ += help;
    text_ += "\n# TYPE ";
    text_ += name;
    text_ += ' ';
    text_ += type;
    text_ += '\n';
}

// For example, a name "x", labels {"device","P1"} and {"address","7"}, and value 3 give the line
// x{device="P1",address="7"} 3. With no labels the braces are left out.
void MetricsText::sample(const char* name, Labels labels, double value) {
    text_ += name;
    if (labels.size() != 0) {
        text_ += '{';
        bool first = true;
        for (const auto& [label, labelValue] : labels) {
            if (!first) {
                text_ += ',';
            }
            first = false;
            text_ += label;
            text_ += "=\"";
            text_ += escapeLabelValue(labelValue);
            text_ += '"';
        }
        text_ += '}';
    }
    text_ += ' ';
    text_ += formatValue(value);
    text_ += '\n';
}

// Escaping runs over UTF-8 bytes. Bytes of multibyte sequences never equal these ASCII characters,
// so they pass through unchanged.
QByteArray MetricsText::escapeLabelValue(const QString& value) {
    const QByteArray utf8 = value.toUtf8();
    QByteArray out;
    out.reserve(utf8.size());
    for (const char c : utf8) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\n':
            out += "\\n";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// For example, 3.0 prints as "3" and 0.25 as "0.25". 1e15 is not below the limit, so it goes
// through the shortest 'g' form, giving "1e+15".
QByteArray MetricsText::formatValue(double value) {
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value > 0 ? "+Inf" : "-Inf";
    }
    // Below 1e15 a whole double fits a qlonglong exactly, so the integer form loses nothing.
    if (value == std::floor(value) && std::fabs(value) < 1e15) {
        return QByteArray::number(static_cast<qlonglong>(value));
    }
    return QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
}

// Buckets come out in this fixed order. A tag whose quality matches no bucket counts in other, and
// null tags give all zeros.
TagsByQuality countTagsByQuality(const OPCTags* tags) {
    TagsByQuality out{{{{kQualityGood, "good"},
                        {kQualityUncertain, "uncertain"},
                        {kQualityLastKnown, "last_known"},
                        {kQualityNotConnected, "not_connected"},
                        {kQualityConfigError, "config_error"},
                        {kQualityBad, "bad"}}}};
    if (tags == nullptr) {
        return out;
    }
    for (const TagPtr& tag : tags->all()) {
        ++out.total;
        bool found = false;
        for (TagsByQuality::Bucket& bucket : out.buckets) {
            if (bucket.quality == tag->quality) {
                ++bucket.count;
                found = true;
                break;
            }
        }
        out.other += found ? 0 : 1;
    }
    return out;
}

QByteArray composeMetrics(const DeviceStatusTable& devices, const opcua::Server::Statistics& ua,
                          const OPCTags* tags) {
    MetricsText out;
    // This is generic in value: it writes one family, then one sample per device labelled with the
    // device's name and address.
    const auto perDevice = [&](const char* name, const char* type, const char* help, auto value) {
        out.family(name, type, help);
        for (const DeviceStatus* device : devices.devices()) {
            out.sample(name, {{"device", device->name}, {"address", device->address}},
                       value(*device));
        }
    };
    perDevice("opckvrn_device_reads_total", "counter", "Read requests sent to the device.",
              [](const DeviceStatus& d) { return double(d.reads); });
    perDevice("opckvrn_device_answers_total", "counter", "Usable read answers of the device.",
              [](const DeviceStatus& d) { return double(d.answers); });
    perDevice("opckvrn_device_writes_total", "counter", "Write requests sent to the device.",
              [](const DeviceStatus& d) { return double(d.writes); });
    perDevice("opckvrn_device_timeouts_total", "counter",
              "Reads and writes the device did not answer in time.",
              [](const DeviceStatus& d) { return double(d.timeouts); });
    perDevice("opckvrn_device_errors_total", "counter",
              "Reads that failed otherwise: transfer errors and answers that cannot be used.",
              [](const DeviceStatus& d) { return double(d.failedAnswers); });
    perDevice("opckvrn_device_answering", "gauge",
              "1 while the device answers, 0 once reads failed RetryLettura times in a row.",
              [](const DeviceStatus& d) { return d.answering ? 1.0 : 0.0; });
    perDevice("opckvrn_device_last_response_seconds", "gauge",
              "Time from request to answer of the last usable read (NaN before the first).",
              [](const DeviceStatus& d) {
                  // NaN is written before the first usable answer, rather than a misleading 0.
                  return d.lastResponseMs < 0 ? std::nan("") : d.lastResponseMs / 1000.0;
              });
    perDevice("opckvrn_device_demoted", "gauge",
              "1 while the device is demoted after failed reads in a row (DemoteAfter), else 0.",
              [](const DeviceStatus& d) { return d.demoted ? 1.0 : 0.0; });
    perDevice("opckvrn_device_demoted_until_seconds", "gauge",
              "Unix time at which a demoted device is probed again; 0 when not demoted.",
              [](const DeviceStatus& d) { return d.demoted ? d.demotedUntil / 1000.0 : 0.0; });
    // The summary has no quantiles, only _sum and _count. Since _count is the answers count, _sum
    // divided by _count is the mean response time.
    out.family("opckvrn_device_response_seconds", "summary",
               "Time from request to answer of usable reads.");
    for (const DeviceStatus* device : devices.devices()) {
        out.sample("opckvrn_device_response_seconds_sum",
                   {{"device", device->name}, {"address", device->address}},
                   device->responseSumMs / 1000.0);
        out.sample("opckvrn_device_response_seconds_count",
                   {{"device", device->name}, {"address", device->address}},
                   double(device->answers));
    }

    out.family("opckvrn_opcua_connections", "gauge", "Open OPC UA connections.");
    out.sample("opckvrn_opcua_connections", double(ua.connections));
    out.family("opckvrn_opcua_sessions", "gauge", "OPC UA sessions.");
    out.sample("opckvrn_opcua_sessions", double(ua.sessions));
    out.family("opckvrn_opcua_subscriptions", "gauge", "OPC UA subscriptions.");
    out.sample("opckvrn_opcua_subscriptions", double(ua.subscriptions));
    out.family("opckvrn_opcua_monitored_items", "gauge", "OPC UA monitored items.");
    out.sample("opckvrn_opcua_monitored_items", double(ua.monitoredItems));
    out.family("opckvrn_opcua_publish_requests_queued", "gauge",
               "Publish requests of clients waiting for notifications.");
    out.sample("opckvrn_opcua_publish_requests_queued", double(ua.queuedPublishRequests));
    out.family("opckvrn_opcua_notifications_queued", "gauge",
               "Values waiting in the queues of monitored items for the next Publish.");
    out.sample("opckvrn_opcua_notifications_queued", double(ua.heldNotifications));
    out.family("opckvrn_opcua_sessions_security_rejected_total", "counter",
               "OPC UA sessions refused for security reasons (identity or certificate).");
    out.sample("opckvrn_opcua_sessions_security_rejected_total",
               double(ua.securityRejectedSessions));

    const TagsByQuality byQuality = countTagsByQuality(tags);
    out.family("opckvrn_tags", "gauge", "Tags of the project, the system tags included.");
    out.sample("opckvrn_tags", double(byQuality.total));
    out.family("opckvrn_tags_by_quality", "gauge", "Tags by the OPC quality they have now.");
    for (const TagsByQuality::Bucket& bucket : byQuality.buckets) {
        out.sample("opckvrn_tags_by_quality", {{"quality", QString::fromLatin1(bucket.name)}},
                   double(bucket.count));
    }
    // other is always written, even at 0, so the label set stays the same from scrape to scrape.
    out.sample("opckvrn_tags_by_quality", {{"quality", QStringLiteral("other")}},
               double(byQuality.other));
    return out.take();
}

std::optional<std::pair<QHostAddress, quint16>> parseListenAddress(const QString& text) {
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0) {
        return std::nullopt;
    }
    QString host = text.left(colon);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'))) {
        host = host.mid(1, host.size() - 2);
    } else if (host.contains(QLatin1Char(':'))) {
        return std::nullopt; // IPv6 needs its brackets
    }
    // QHostAddress parses literal addresses only, so a host name such as "localhost" gives a null
    // address and is rejected.
    const QHostAddress address(host);
    bool ok = false;
    const uint port = text.mid(colon + 1).toUInt(&ok);
    if (address.isNull() || !ok || port > 65535) {
        return std::nullopt;
    }
    return std::make_pair(address, static_cast<quint16>(port));
}

MetricsEndpoint::MetricsEndpoint(const DeviceStatusTable& devices, OpcUaToolkit& toolkit,
                                 ServerState& state)
    : devices_(devices), toolkit_(toolkit), state_(state), http_(std::make_unique<QHttpServer>()) {
    // Each scrape calls composeMetrics, so the values are read at request time. The lambdas
    // capture this, whose http_ member owns the server.
    http_->route(QStringLiteral("/metrics"), QHttpServerRequest::Method::Get, [this] {
        const QByteArray text =
            composeMetrics(devices_, toolkit_.server().statistics(), &state_.allTags());
        return QHttpServerResponse(QByteArrayLiteral("text/plain; version=0.0.4; charset=utf-8"),
                                   text);
    });
    http_->route(QStringLiteral("/"), QHttpServerRequest::Method::Get, [this] {
        const QByteArray page = composeStatusPage(devices_, toolkit_.server().statistics(),
                                                  &state_.allTags(), statusPageFacts(state_));
        return QHttpServerResponse(QByteArrayLiteral("text/html; charset=utf-8"), page);
    });
}

MetricsEndpoint::~MetricsEndpoint() = default;

// This returns the bound port, or 0 when listening failed; startMetrics tests for 0.
quint16 MetricsEndpoint::listen(const QHostAddress& address, quint16 port) {
    return http_->listen(address, port);
}

std::unique_ptr<MetricsEndpoint> startMetrics(const QString& addressPort,
                                              const DeviceStatusTable& devices,
                                              OpcUaToolkit& toolkit, ServerState& state) {
    const auto address = parseListenAddress(addressPort);
    if (!address) {
        std::fprintf(stderr, "Invalid metrics address %s (ADDRESS:PORT)\n",
                     qPrintable(addressPort));
        return nullptr;
    }
    auto endpoint = std::make_unique<MetricsEndpoint>(devices, toolkit, state);
    const quint16 port = endpoint->listen(address->first, address->second);
    // Returning here destroys the endpoint along with its server.
    if (port == 0) {
        std::fprintf(stderr, "opckvrn: cannot serve metrics on %s\n", qPrintable(addressPort));
        return nullptr;
    }
    // IPv6 hosts are bracketed, so the printed URL stays valid.
    const QString host = address->first.protocol() == QAbstractSocket::IPv6Protocol
                             ? QLatin1Char('[') + address->first.toString() + QLatin1Char(']')
                             : address->first.toString();
    std::fprintf(stdout, "opckvrn: metrics on http://%s:%u/metrics\n", qPrintable(host), port);
    std::fprintf(stdout, "opckvrn: status page on http://%s:%u/\n", qPrintable(host), port);
    // Flushed so that the URLs appear at once even when stdout is a pipe.
    std::fflush(stdout);
    return endpoint;
}

} // namespace opckvrn
