#pragma once

#include "server/comm/RuntimeClient.h"

#include <memory>

// A runtime client the test drives: it records the calls and raises the events on demand.
class FakeRuntimeClient : public opckvrn::RuntimeClient {
public:
    bool isConnected() const override { return connected; }
    void connectClient(const QString& clientName, QString& text) override {
        connectCalls << clientName + QLatin1Char('|') + text;
    }
    void disconnectClient() override {
        ++*disconnectCalls;
        connected = false;
    }
    QStringList stationNames() override { return stations; }
    void watchStation(const QString& name) override { watched << name; }

    void raiseClientConnected() {
        connected = true;
        emit clientConnected();
    }
    void raiseClientDisconnected() {
        connected = false;
        emit clientDisconnected();
    }
    void raiseConnectionError() { emit connectionError(7); }
    void raiseStationState(const QString& station, std::int32_t state) {
        emit stationStateChanged(station, state);
    }

    bool connected = false;
    QStringList stations;
    QStringList connectCalls;
    QStringList watched;
    // Outlives the client, which the engine releases at unload.
    std::shared_ptr<int> disconnectCalls = std::make_shared<int>(0);
};
