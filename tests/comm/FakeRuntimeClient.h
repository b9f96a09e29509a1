#pragma once

#include "server/comm/RuntimeClient.h"

#include <memory>

// A runtime client the test drives: it records the calls and raises the events on demand.
class FakeRuntimeClient : public opckvrn::RuntimeClient {
public:
    bool IsConnected() const override { return connected; }
    void Connect(const QString& clientName, QString& text) override {
        connectCalls << clientName + QLatin1Char('|') + text;
    }
    void Disconnect() override {
        ++*disconnectCalls;
        connected = false;
    }
    QStringList StationNames() override { return stations; }
    void WatchStation(const QString& name) override { watched << name; }

    void RaiseConnessione() {
        connected = true;
        emit Connessione();
    }
    void RaiseDisconnessione() {
        connected = false;
        emit Disconnessione();
    }
    void RaiseConnectionError() { emit ConnectionError(7); }
    void RaiseStato(const QString& station, std::int32_t state) { emit Stato(station, state); }

    bool connected = false;
    QStringList stations;
    QStringList connectCalls;
    QStringList watched;
    // Outlives the client, which the engine releases at unload.
    std::shared_ptr<int> disconnectCalls = std::make_shared<int>(0);
};
