#pragma once

// The engine on a fresh server state, with real peers over loopback: the kvrnsim binary, or a
// scripted HTTP server where the exact bytes matter. Periodic timers are set far beyond any test
// so that time moves only when a test delivers a tick; waits are event-driven.
#include "server/app/ServerRegistration.h"
#include "server/comm/DeviceEngine.h"
#include "server/comm/ReadCommandBuilder.h"
#include "server/core/DataTypes.h"
#include "server/core/TagServer.h"
#include "tests/netpull/TestHttpServer.h"
#include "tests/support/ServerFixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <functional>
#include <memory>

namespace enginetest {

using namespace opckvrn;

constexpr int kWaitMs = 15000; // guards against a hang only; no test measures time
constexpr int kNever = 3600 * 1000;

// Runs the event loop until done() holds; false when the guard expires first.
inline bool waitUntil(const std::function<bool()>& done, int maxMs = kWaitMs) {
    const QDeadlineTimer deadline(maxMs);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

// The simulator binary on a free loopback port.
class Kvrnsim {
public:
    explicit Kvrnsim(QStringList args) {
        process_.setProgram(QStringLiteral(KVRNSIM_PATH));
        process_.setArguments(args << QStringLiteral("--port") << QStringLiteral("0"));
        process_.start();
        if (!process_.waitForStarted(kWaitMs)) {
            ADD_FAILURE() << "kvrnsim did not start";
            return;
        }
        QByteArray line;
        while (!line.contains('\n') && process_.waitForReadyRead(kWaitMs)) {
            line += process_.readAllStandardOutput();
        }
        const QByteArray prefix = "kvrnsim listening on ";
        const qsizetype at = line.indexOf(prefix);
        if (at < 0) {
            ADD_FAILURE() << "kvrnsim said: " << line.constData();
            return;
        }
        address_ = QString::fromLatin1(line.mid(at + prefix.size()).trimmed());
    }
    ~Kvrnsim() {
        process_.terminate();
        if (!process_.waitForFinished(kWaitMs)) {
            process_.kill();
            process_.waitForFinished(kWaitMs);
        }
    }
    // "127.0.0.1:PORT", as a device address in the tags.
    const QString& address() const { return address_; }
    // Lines of --log-requests so far.
    QByteArray log() {
        log_ += process_.readAllStandardOutput();
        return log_;
    }
    // The simulator logs a request in its own time: wait for the line.
    bool waitLogged(const QByteArray& text) {
        return waitUntil([&] { return log().contains(text); });
    }

private:
    QProcess process_;
    QString address_;
    QByteArray log_;
};

// A catalogue file for the simulator from "NAME=TYPE:BYTES" entries.
inline std::unique_ptr<QTemporaryFile> Catalogue(const QStringList& entries) {
    auto file = std::make_unique<QTemporaryFile>();
    if (!file->open()) {
        ADD_FAILURE() << "no temporary catalogue";
        return file;
    }
    QByteArray text = "[Variables]\r\nVariables=" + QByteArray::number(entries.size()) + "\r\n";
    for (int i = 0; i < entries.size(); ++i) {
        const QStringList parts = entries[i].split(QRegularExpression(QStringLiteral("[=:]")));
        const QByteArray n = QByteArray::number(i);
        text += "Variable" + n + "=" + parts[0].toLatin1() + "\r\nDataLength" + n + "=" +
                parts[2].toLatin1() + "\r\nDataType" + n + "=" + parts[1].toLatin1() + "\r\n";
    }
    file->write(text);
    file->flush();
    return file;
}

class EngineFixture : public ServerFixture {
protected:
    EngineFixture() {
        initialiseServer();
        ServerParameters& p = state.parameters;
        p.packetSize = 5;
        p.group1TimerMs = kNever;
        p.group2TimerMs = kNever;
        p.group3TimerMs = kNever;
        p.writePassTimerMs = kNever;
        p.readTimeoutMs = kNever;
        p.writeTimeoutMs = kNever;
        p.singleRetries = 3;
        p.readRetries = 3;
    }
    ~EngineFixture() override {
        if (engine) {
            engine->unload();
        }
    }

    TagPtr addTag(const QString& id, std::int32_t type, const QString& device,
                  const QString& variable, std::int16_t group = 1, std::int16_t elements = 0,
                  std::int16_t ppp = 0, const QString& deviceName = QStringLiteral("Dev"),
                  std::int16_t offset = 0) {
        const TagPtr tag = allTags().add({.name = id,
                                          .type = type,
                                          .elements = elements,
                                          .accessRights = 1,
                                          .address = device,
                                          .variable = variable,
                                          .group = group,
                                          .deviceName = deviceName,
                                          .arrayOffset = offset,
                                          .ppp = ppp});
        createServerTags(tag);
        return tag;
    }

    void startEngine(DeviceEngine::RuntimeFactory factory = {}) {
        engine = std::make_unique<DeviceEngine>(std::move(factory));
        engine->load();
        state.communicationActive = true;
        bool start = true;
        engine->continueReads(start);
    }

    // Nothing in flight and the cycle pausing between turns.
    bool readChainIdle() const {
        return !engine->readPoller().isReadPending() && engine->readCycleTimer().isActive();
    }
    // Marks the group due, lets the cycle run and waits until it has read everything due.
    bool readGroup(int group) {
        engine->groupTick(group);
        engine->readCycleTick();
        return waitUntil([this] { return readChainIdle(); });
    }
    // One write pass to its end.
    bool writePass() {
        engine->writePassTick();
        return waitUntil([this] {
            return !engine->writePoller().isWritePending() && engine->writeRequests().count() == 0;
        });
    }

    const MemoryToolkit::Item& Published(const QString& id) {
        static const MemoryToolkit::Item none;
        const MemoryToolkit::Item* item = toolkit.itemByName(id);
        return item != nullptr ? *item : none;
    }
    std::int32_t quality(const QString& id) { return Published(id).quality; }

    QStringList diagnostics(const QString& kind) const {
        QStringList out;
        for (const auto& row : view.diagnostics) {
            if (row.kind == kind) {
                out << row.text;
            }
        }
        return out;
    }

    std::unique_ptr<DeviceEngine> engine;
};

// A scripted device: answers every request with what the function returns for its target.
// While hold is set, requests are recorded and never answered.
class ScriptedDevice {
public:
    explicit ScriptedDevice(std::function<QByteArray(const QByteArray& target)> body)
        : server_([this, body](const netpull::test::TestHttpServer::Request& request) {
              using Server = netpull::test::TestHttpServer;
              if (hold) {
                  return Server::Reply{{}, Server::After::Hold};
              }
              return Server::Reply{{Server::ok(body(request.target))}, Server::After::KeepOpen};
          }) {}
    bool hold = false;
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(server_.port()); }
    // Answers the held request at this index of Targets() with the body.
    void release(int index, const QByteArray& body) {
        using Server = netpull::test::TestHttpServer;
        server_.release(index, Server::Reply{{Server::ok(body)}, Server::After::KeepOpen});
    }
    QList<QByteArray> targets() const {
        QList<QByteArray> out;
        for (const auto& request : server_.requests()) {
            out << request.target;
        }
        return out;
    }

private:
    netpull::test::TestHttpServer server_;
};

} // namespace enginetest
