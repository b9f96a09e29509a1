#pragma once

#include "netpull/HttpPoller.h"
#include "server/comm/DeviceStatus.h"
#include "server/comm/PppStation.h"
#include "server/comm/RuntimeClient.h"
#include "server/core/CommandRecords.h"
#include "server/core/OPCTag.h"
#include "server/core/OPCTags.h"

#include <QByteArrayView>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace opckvrn {

// The device communication engine: the read chain on its read poller (group timers,
// round-robin read cycle, answer handling, watchdog), the write chain on its write poller
// (passes of merged writes) and the gating of PPP stations through the runtime client. With
// "ParallelDevices" above 1 both chains run that many requests at once, one per device, on
// pollers of their own; a device that keeps failing is demoted ("DemoteAfter", "DemoteForMs").
//
// Lifetime: construct, load() (group times, runtime client), then continueReads(true) once
// `communicationActive` is set; unload() cancels the transfers and releases the runtime client.
// Every timer handler is a plain public function so that a test can deliver a tick directly;
// the timers, pollers and command lists themselves are the engine's, shown read-only.
class DeviceEngine : public QObject {
    Q_OBJECT

public:
    using RuntimeFactory = std::function<std::unique_ptr<RuntimeClient>()>;

    // The factory creates the runtime client at load(); nullptr means it is not installed. By
    // default the production one (always absent).
    explicit DeviceEngine(RuntimeFactory runtimeFactory = {}, QObject* parent = nullptr);
    ~DeviceEngine() override;
    DeviceEngine(const DeviceEngine&) = delete;
    DeviceEngine& operator=(const DeviceEngine&) = delete;

    // Form load: the group times on the group timers, the write pause on the write pass timer,
    // the runtime client.
    void load();
    // Form unload: cancels both controls, disconnects and releases the runtime client, stops
    // every timer. Safe to call twice.
    void unload();
    // Disables every timer of both chains (the close protocol, before the unload).
    void stopTimers();

    // Entry points of the two chains; `start` is cleared when the read cycle rebuilds.
    void continueReads(bool& start, const QString& message = QString());
    void continueWrites(bool& start, const QString& message = QString());

    // One step of the read cycle.
    void readCycleStep(bool& start);
    // Rebuilds the read commands.
    void rebuildReadCommands();
    void sendRead(std::int32_t timeoutMs, const ReadCommandPtr& C);
    void processReadAnswer(QByteArrayView R);
    void markValueRefused(OPCTag& tagOPC);

    // Write chain.
    void buildWriteRequests();
    void sendNextWrite(bool start);

    // Timer ticks and completion events.
    void groupTick(int group); // group 1 to 3
    void readCycleTick();
    void readWatchdogTick();
    void readTimeoutTick();
    void runtimeReconnectTick();
    void writePassTick();
    void writeTimeoutTick();
    void readAnswered(QByteArrayView body);  // `answered` of the read poller
    void writeAnswered(QByteArrayView body); // `answered` of the write poller

    // New periods from the group-times dialog and the properties window; a running timer
    // starts its new period now, a stopped one keeps waiting for its chain.
    void setGroupInterval(int group, int intervalMs); // group 1 to 3
    void setWritePassInterval(int intervalMs);
    void setReadCycleInterval(int intervalMs);

    // Runtime client events.
    void runtimeClientConnected();
    void runtimeClientDisconnected();
    void runtimeClientFailed(std::int32_t kind);
    void runtimeStationChanged(const QString& station, std::int32_t state);

    RuntimeClient* runtimeClient() const { return runtimeClient_.get(); }

    // What each device of the project did; rebuilt with the read commands.
    const DeviceStatusTable& deviceStatuses() const { return deviceStatus_; }

    // The runtime check box of the parameters window: whenever it changes, "PPPenable" is
    // written to the settings and, without a runtime connection, every PPP tag is published
    // again with quality 8.
    bool runtimeCheck() const { return runtimeCheck_; }
    void setRuntimeCheck(bool checked);
    // The runtime text box of the parameters window (string 703 or 704).
    const QString& runtimeText() const { return runtimeText_; }

    // Read-only probes of the engine's state.
    const QTimer& groupTimer(int group) const { return groupTimers_.at(group - 1); }
    const QTimer& readCycleTimer() const { return readCycleTimer_; }
    const QTimer& readTimeout() const { return readTimeout_; }
    const QTimer& readWatchdog() const { return readWatchdog_; }
    const QTimer& runtimeReconnectTimer() const { return runtimeReconnectTimer_; }
    const QTimer& writePassTimer() const { return writePassTimer_; }
    const QTimer& writeTimeout() const { return writeTimeout_; }
    const netpull::HttpPoller& readPoller() const { return readPoller_; }
    // Reads in flight now, across devices (at most "ParallelDevices", one per device).
    int readsInFlight() const;
    const netpull::HttpPoller& writePoller() const { return writePoller_; }
    const ReadCommands& readCommands() const { return readCommands_; }
    const WriteRequests& writeRequests() const { return writeRequests_; }
    const PppStations& pppStations() const { return pppStations_; }
    // Whether the runtime client is installed (created at load) and connected.
    bool runtimeInstalled() const { return runtimeInstalled_; }
    bool runtimeConnected() const { return runtimeConnected_; }

signals:
    void runtimeCheckChanged(bool checked);
    // The devices of the project changed (a rebuild of the read commands after a load).
    void devicesChanged();
    // A device was demoted after failing reads in a row, or answered again after a demotion.
    void deviceDemotionChanged(const QString& address, bool demoted);

private:
    // Tests arrange running timers through it (tests/support).
    friend class DeviceEngineTestAccess;

    void diagnostic(const QString& text, const QString& kind, int retry);
    // Whether a diagnostics row would be shown at all; rows composed per read are built only
    // then, the read path being the hot one.
    bool diagnosticsWanted() const;
    void handleTimeout();
    // A read that delivered nothing (time-out, unusable answer): counts in the command's
    // `failedReads` and degrades its tags once that reaches RetryLettura.
    void countFailedRead(ReadCommand& command);
    // The read of readDevice_ ended with an answer, usable or not.
    void countDeviceAnswer(bool usable);
    // A usable answer: the command's time-out count starts again.
    void countAnswer(ReadCommand& command);
    // Publishes the tag's last value with a failure quality and shows it.
    void degrade(OPCTag& tag);
    void handleSimpleAnswer(QByteArrayView R);
    void handleArrayAnswer(QByteArrayView R);
    // The tags of a command's items (position k - 1 for item k; the one array tag), found by
    // name once for each generation of the tag collection. An item whose tag is gone is asked
    // for by name again at each use, so that its absence is logged as it always was.
    struct CommandTags {
        std::uint64_t generation = 0;
        std::vector<TagPtr> tags;
    };
    CommandTags& commandTags(const ReadCommand& command);
    // Item k's tag (any k for the array tag), or nullptr; the collection may change in between.
    TagPtr commandTag(CommandTags& found, const ReadCommand& command, int k);
    static void findTags(CommandTags& found, const ReadCommand& command, const OPCTags& tags);
    // False when the enable tag cannot be read: the group tick ends there.
    bool gatePPP(ReadCommand& command, int group);
    void queueArrayWrite(const QueuedWrite& queued);
    static void restartTimer(QTimer& timer, int intervalMs);
    // "read 2 of group 1", "array read 1 of group 3": a read command as the project has it.
    static QString readName(const ReadCommand& command);

    // One read in flight on its own channel. Slot 0 is the read poller and the read time-out
    // shown above, as when only one device was read at a time; more slots are made when
    // "ParallelDevices" asks for them. The command, names, device and clock of the slot being
    // served live in the members below (currentRead_ ...), the other slots keep theirs here.
    // A poller and its time-out: the engine's first ones, or a pair of the channel's own.
    struct Channel {
        netpull::HttpPoller* poller = nullptr;
        QTimer* timeout = nullptr;
        std::unique_ptr<netpull::HttpPoller> ownPoller;
        std::unique_ptr<QTimer> ownTimeout;
        void makeOwn() {
            ownPoller = std::make_unique<netpull::HttpPoller>();
            ownTimeout = std::make_unique<QTimer>();
            poller = ownPoller.get();
            timeout = ownTimeout.get();
        }
    };
    struct ReadSlot : Channel {
        bool inFlight = false;
        bool probe = false; // the read in flight probes a demoted device
        QString address;    // of the read in flight
        ReadCommandPtr command;
        QList<QByteArray> names;
        QStringList variableNames;
        DeviceStatus* device = nullptr;
        QElapsedTimer clock;
    };
    ReadSlot& readSlot(std::size_t index);
    // Makes the slot the one the read path works on.
    void useSlot(std::size_t index);
    // A free slot among the first `parallel`, or none.
    std::optional<std::size_t> freeSlot(int parallel);
    bool deviceBusy(const QString& address) const;
    int probesInFlight() const;
    void slotAnswered(std::size_t index, QByteArrayView body);
    void slotTimedOut(std::size_t index);
    void cancelReads();
    // After a read of the device ended: demotion starts, is renewed after a failed probe, or ends
    // at a usable answer.
    void judgeDevice(DeviceStatus& device);
    // Whether the device's reads wait now; a demotion that has run out lets one read probe.
    static bool readsHeld(const DeviceStatus& device);
    void endDemotions();

    // The write chain with more than one device at a time: each request of the pass goes out
    // on a free write slot, one request per device at a time, so a device that does not answer
    // costs only its own writes their time-out. Slot 0 is the write poller and write time-out.
    struct WriteSlot : Channel {
        WriteRequestPtr request; // in flight when set
    };
    WriteSlot& writeSlot(std::size_t index);
    void sendWritesInParallel(bool start);
    void writeSlotEnded(std::size_t index, bool answered);
    void cancelWrites();
    // A write to a demoted device fails at once, as one that timed out: nobody waits for it.
    bool dropWriteToDemoted(const WriteRequest& request);
    static QString writeUrl(const WriteRequest& request);

    netpull::HttpPoller readPoller_;
    netpull::HttpPoller writePoller_;

    // Each group's read commands become due at its timer's tick.
    std::array<QTimer, 3> groupTimers_;
    // The pause before the next step of the read cycle.
    QTimer readCycleTimer_;
    // The answer to the read in flight is given up at its tick.
    QTimer readTimeout_;
    // Resumes a read cycle that has been quiet too long.
    QTimer readWatchdog_;
    // Tries again to connect the runtime client.
    QTimer runtimeReconnectTimer_;
    // The pause between two write passes.
    QTimer writePassTimer_;
    // The answer to the write request in flight is given up at its tick.
    QTimer writeTimeout_;

    ReadCommands readCommands_;
    WriteRequests writeRequests_;
    // Positions (1-based) of the next read command and of the next write request of the pass.
    int readIndex_ = 0;
    int writeIndex_ = 0;
    // The read command in flight.
    ReadCommandPtr currentRead_;
    QStringList variableNames_;
    bool readTimedOut_ = false;
    bool transferFailed_ = false;

    PppStations pppStations_;
    bool runtimeInstalled_ = false;
    bool runtimeConnected_ = false;

    RuntimeFactory runtimeFactory_;
    std::unique_ptr<RuntimeClient> runtimeClient_;
    bool unloading_ = false;
    bool runtimeCheck_ = false;
    QString runtimeText_;
    // Names of the current simple command in the 8-bit form the parser works on.
    QList<QByteArray> names_;
    // Names taken out of each command's text, kept until the next rebuild: the text of a read
    // command never changes in between.
    struct Names {
        QList<QByteArray> bytes;
        QStringList text;
    };
    QHash<const ReadCommand*, Names> namesCache_;
    QHash<const ReadCommand*, CommandTags> tagsCache_;
    // Addresses warned about as failing, until they answer again.
    QSet<QString> failingDevices_;
    // When the read cycle last ran: the watchdog acts only after kWatchdogMs without one.
    QDeadlineTimer cycleDeadline_;
    // Device of the write request sent and not yet answered; empty once answered. A restart
    // sends an unanswered request again, never an answered one.
    QString writeInFlight_;
    DeviceStatusTable deviceStatus_;
    // The device of currentRead_, found once per read; cleared when the table is rebuilt.
    DeviceStatus* readDevice_ = nullptr;
    QElapsedTimer readClock_;
    std::vector<std::unique_ptr<ReadSlot>> slots_;
    std::size_t activeSlot_ = 0;
    // The device whose read ended last, judged at the next step of the cycle.
    DeviceStatus* finishedDevice_ = nullptr;
    int demotedCount_ = 0;
    std::vector<std::unique_ptr<WriteSlot>> writeSlots_;

public:
    // New timing parameters (ServerParameters, server/core/ServerState.h): the group periods and
    // the write pause, each as setGroupInterval and setWritePassInterval apply it.
    void applyTimings(const struct ServerParameters& parameters);
};

} // namespace opckvrn
