// The real engine reading one device as fast as its read chain goes: enough due commands that
// the cycle never pauses, every answer parsed, converted and published.
//
//   read_throughput [--observed] ADDRESS SECONDS [VAR1,VAR2,...]
//
// Prints the request target it repeats ("target: ...") and the rate ("requests/s: N").
// --observed adds what a monitored plant runs beside the engine: the device status items on an
// OPC UA server and the metrics endpoint, its metrics and its status page each fetched once a
// second.
#include "server/app/DeviceStatusItems.h"
#include "server/app/Metrics.h"
#include "server/comm/DeviceEngine.h"
#include "server/core/Operator.h"
#include "server/core/ServerState.h"
#include "server/core/TagServer.h"
#include "server/core/Toolkit.h"
#include "server/core/View.h"
#include "server/uatoolkit/OpcUaToolkit.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Publishing costs nothing here: only the engine is measured.
class NullToolkit : public opckvrn::Toolkit {
public:
    bool setVendorInfo(const QByteArray&) override { return true; }
    bool initWTOPCsvr(const ClassId&, std::uint32_t) override { return true; }
    void uninitWTOPCsvr() override {}
    void resetServerRate(std::uint32_t) override {}
    bool enableWriteNotification(WriteHandler, bool) override { return true; }
    bool enableUnknownItemNotification(UnknownItemHandler) override { return true; }
    bool enableItemRemovalNotification(RemovalHandler) override { return true; }
    std::int32_t createTag(const QByteArray&, const opckvrn::Variant&, std::int32_t,
                           std::int32_t) override {
        return ++handles_;
    }
    bool updateTag(std::int32_t, const opckvrn::Variant&, std::int32_t) override { return true; }
    void suspendTagUpdates(std::int32_t, bool) override {}
    bool removeTag(std::int32_t) override { return true; }
    int numbrClientConnections() override { return 0; }
    void requestDisconnect() override {}
    bool convertVBDateToFileTime1(double, std::uint64_t* fileTime) override {
        *fileTime = 0;
        return true;
    }

private:
    std::int32_t handles_ = 0;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const bool observed = argc > 1 && std::strcmp(argv[1], "--observed") == 0;
    if (observed) {
        --argc;
        ++argv;
    }
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: read_throughput [--observed] ADDRESS SECONDS [VAR1,VAR2,...]\n");
        return 2;
    }
    const QString address = QString::fromLatin1(argv[1]);
    const int seconds = std::max(1, std::atoi(argv[2]));
    const QStringList variables =
        QString::fromLatin1(argc > 3 ? argv[3] : "CNT1,CNT2,TEMP1,PRESS1,PUMP1").split(',');

    QTemporaryDir folder;
    NullToolkit toolkit;
    opckvrn::HeadlessOperator op;
    opckvrn::HeadlessView view;
    opckvrn::ServerState state(folder.path(), toolkit, op, view);
    opckvrn::ServerParameters& p = state.parameters;
    p.packetSize = static_cast<std::int16_t>(variables.size());
    // 200 packets due every 5 ms: more than one turn of the cycle can serve.
    p.group1TimerMs = 5;
    p.group2TimerMs = 3600000;
    p.group3TimerMs = 3600000;
    p.writePassTimerMs = 1000;
    p.readTimeoutMs = 1000;
    p.writeTimeoutMs = 1000;
    p.singleRetries = 3;
    p.readRetries = 3;
    const int packets = 200;
    for (int i = 0; i < packets * variables.size(); ++i) {
        const opckvrn::TagPtr tag =
            state.allTags().add({.name = QStringLiteral("Dev.T%1").arg(i),
                                 .type = 3,
                                 .accessRights = 1,
                                 .address = address,
                                 .variable = variables[i % variables.size()],
                                 .group = 1,
                                 .deviceName = QStringLiteral("Dev")});
        opckvrn::createServerTags(tag);
    }

    opckvrn::DeviceEngine engine;
    // The tags still publish into the null toolkit, so that only the additions are measured.
    opckvrn::OpcUaToolkit statusToolkit(QStringLiteral("127.0.0.1"), 0);
    std::unique_ptr<opckvrn::DeviceStatusItems> statusItems;
    std::unique_ptr<opckvrn::MetricsEndpoint> metrics;
    QNetworkAccessManager scraper;
    QTimer scrapeTimer;
    long long scrapes = 0;
    long long pageScrapes = 0;
    QUrl metricsUrl;
    QUrl pageUrl;
    if (observed) {
        statusToolkit.initWTOPCsvr({}, 1000);
        statusItems = std::make_unique<opckvrn::DeviceStatusItems>(engine, statusToolkit);
        metrics = std::make_unique<opckvrn::MetricsEndpoint>(engine.deviceStatuses(), statusToolkit,
                                                             state);
        const quint16 port = metrics->listen(QHostAddress::LocalHost, 0);
        metricsUrl = QUrl(QStringLiteral("http://127.0.0.1:%1/metrics").arg(port));
        pageUrl = QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port));
        const auto fetch = [&](const QUrl& url, long long& count) {
            QNetworkReply* reply = scraper.get(QNetworkRequest(url));
            QObject::connect(reply, &QNetworkReply::finished, reply, [&count, reply] {
                count += reply->error() == QNetworkReply::NoError && !reply->readAll().isEmpty();
                reply->deleteLater();
            });
        };
        QObject::connect(&scrapeTimer, &QTimer::timeout, &app, [&, fetch] {
            fetch(metricsUrl, scrapes);
            fetch(pageUrl, pageScrapes);
        });
        scrapeTimer.start(1000);
    }
    engine.load();
    state.communicationActive = true;
    bool start = true;
    engine.continueReads(start);
    QString target = QStringLiteral("/goform/readVariable?novars=%1").arg(variables.size());
    for (int k = 0; k < variables.size(); ++k) {
        target += QStringLiteral("&var%1=%2").arg(k + 1).arg(variables[k]);
    }

    // A short warm-up opens the connection and settles the cycle before counting.
    long long firstCount = 0;
    QElapsedTimer clock;
    QTimer::singleShot(500, &app, [&] {
        firstCount = state.readCount;
        clock.start();
        QTimer::singleShot(seconds * 1000, &app, [&] { app.quit(); });
    });
    app.exec();
    const double elapsed = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    const long long requests = state.readCount - firstCount;
    engine.unload();
    std::printf("target: %s\n", qPrintable(target));
    std::printf("requests: %lld in %.3f s\n", requests, elapsed);
    std::printf("requests/s: %.0f\n", static_cast<double>(requests) / elapsed);
    if (observed) {
        std::printf("metrics scrapes: %lld\n", scrapes);
        std::printf("status page scrapes: %lld\n", pageScrapes);
    }
    return requests > 0 ? 0 : 1;
}
