#pragma once

#include "opcua/Server.h"
#include "server/comm/DeviceStatus.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>

class QHttpServer;

namespace opckvrn {

class OPCTags;
class OpcUaToolkit;
class ServerState;

// Writes the Prometheus text format (version 0.0.4): a HELP and a TYPE line per family, then
// its samples; label values and help texts escaped as the format asks.
class MetricsText {
public:
    using Labels = std::initializer_list<std::pair<const char*, QString>>;

    void family(const char* name, const char* type, const char* help);
    void sample(const char* name, Labels labels, double value);
    void sample(const char* name, double value) { sample(name, {}, value); }
    QByteArray take() { return std::move(text_); }

    static QByteArray escapeLabelValue(const QString& value);
    static QByteArray formatValue(double value);

private:
    QByteArray text_;
};

// The tags counted by the quality they have now: every quality a tag can have, so that a series
// or a row exists before a tag takes it, and the rest as "other".
struct TagsByQuality {
    struct Bucket {
        std::int32_t quality;
        const char* name; // the metrics' label
        long long count = 0;
    };
    std::array<Bucket, 6> buckets;
    long long other = 0;
    long long total = 0;
};
TagsByQuality countTagsByQuality(const OPCTags* tags);

// The whole scrape: per device (engine records), OPC UA server, tags by quality.
QByteArray composeMetrics(const DeviceStatusTable& devices, const opcua::Server::Statistics& ua,
                          const OPCTags* tags);

// "ADDRESS:PORT" of --metrics ("[::1]:9464" for IPv6); nullopt when it is none.
std::optional<std::pair<QHostAddress, quint16>> parseListenAddress(const QString& text);

// GET /metrics and the status page GET / on an HTTP listener of its own, on the event loop.
class MetricsEndpoint : public QObject {
public:
    MetricsEndpoint(const DeviceStatusTable& devices, OpcUaToolkit& toolkit, ServerState& state);
    ~MetricsEndpoint() override;

    // The port listened on (the one given, or the free one picked for 0); 0 on failure.
    quint16 listen(const QHostAddress& address, quint16 port);

private:
    const DeviceStatusTable& devices_;
    OpcUaToolkit& toolkit_;
    ServerState& state_;
    std::unique_ptr<QHttpServer> http_;
};

// --metrics ADDRESS:PORT: the endpoint, listening; prints its URL on standard output. nullptr,
// with the reason on standard error, when the address is none or cannot be bound.
std::unique_ptr<MetricsEndpoint> startMetrics(const QString& addressPort,
                                              const DeviceStatusTable& devices,
                                              OpcUaToolkit& toolkit, ServerState& state);

} // namespace opckvrn
