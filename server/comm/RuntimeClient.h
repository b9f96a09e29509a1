#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

namespace opckvrn {

// The RTU runtime client: a connection to the maker's runtime that opens the dial-up PPP
// stations and reports their states. Outcomes arrive as signals on the event loop.
class RuntimeClient : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~RuntimeClient() override = default;

    // True while this client is connected to the runtime.
    virtual bool isConnected() const = 0;
    // Starts connecting under the client name; the outcome is clientConnected or connectionError.
    virtual void connectClient(const QString& clientName, QString& text) = 0;
    virtual void disconnectClient() = 0;
    // The stations configured in the runtime; empty entries may occur.
    virtual QStringList stationNames() = 0;
    // From now on the station's state changes arrive as stationStateChanged.
    virtual void watchStation(const QString& name) = 0;

signals:
    void clientConnected();
    void clientDisconnected();
    void connectionError(std::int32_t errorKind);
    void stationStateChanged(const QString& station, std::int32_t state);
};

// The runtime as this platform has it: never installed, so creation always fails (nullptr) and
// every PPP device is gated by its enable tag.
std::unique_ptr<RuntimeClient> createRuntimeClient();

} // namespace opckvrn
