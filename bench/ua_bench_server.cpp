// Our side of bench/opcua_vs_nodeopcua.sh: the OPC UA stack alone with N Int32 items
// ns=2;s=Bench.V0 .. Bench.V<N-1> on a free loopback port, every item given a new value once a
// second from a timer on the one event loop.
//
//   ua_bench_server [COUNT] [PKI_DIR]    (default 8000; with PKI_DIR the secured endpoints are
//                                        offered too, with the trust list of that folder)
//   MAX_NOTIFICATIONS_PER_MESSAGE: the server's cap instead of its default
//
// Prints "create_ms: T" (time to create the items), "prefix: ns=2;s=Bench.V" and "port: P",
// then runs until it is killed.
#include "opcua/Server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::stoi(argv[1]) : 8000;

    opcua::ServerConfig config;
    config.bindAddress = "127.0.0.1";
    config.port = 0;
    config.applicationName = "Bench Server";
    config.productUri = "urn:opckvrn:benchserver";
    config.itemNamespaceUri = "urn:opckvrn:benchserver:items";
    if (argc > 2) {
        config.pkiFolder = argv[2];
    }
    // For choosing the default by measurement.
    if (const char* cap = std::getenv("MAX_NOTIFICATIONS_PER_MESSAGE")) {
        config.maxNotificationsPerMessage = static_cast<uint32_t>(std::stoul(cap));
    }
    opcua::Server server(config);

    std::vector<opcua::ItemHandle> handles;
    handles.reserve(static_cast<size_t>(count));
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < count; ++i) {
        opcua::ItemHandle h =
            server.createItem("Bench.V" + std::to_string(i), opcua::Variant::scalar<int32_t>(i),
                              192, opcua::ItemAccess::ReadOnly);
        if (h == 0) {
            std::fprintf(stderr, "cannot create item %d\n", i);
            return 1;
        }
        handles.push_back(h);
    }
    const double createMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;

    if (!server.listen()) {
        std::fprintf(stderr, "cannot listen: %s\n", server.errorString().c_str());
        return 1;
    }
    std::printf("create_ms: %.1f\nprefix: ns=2;s=Bench.V\nport: %u\n", createMs, server.port());
    std::fflush(stdout);

    // Every tick changes every value, so each monitored item has one data change per second.
    int32_t tick = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++tick;
        for (size_t i = 0; i < handles.size(); ++i) {
            server.updateItem(handles[i],
                              opcua::Variant::scalar<int32_t>(tick + static_cast<int32_t>(i)), 192);
        }
    });
    timer.start(1000);
    return app.exec();
}
