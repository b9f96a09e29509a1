/*
 * Runs the HTTP traffic between the server and its devices. Group timers mark the read commands of
 * their group due. readCycleStep scans the list round-robin and sends due commands through one
 * read slot, or up to ParallelDevices slots. Each answer or time-out updates tags and device
 * statistics and then calls continueReads again, so the chain runs on callbacks, with a 10 s
 * watchdog behind it. Devices whose failures in a row reach demoteAfter are demoted and only
 * probed. Client writes queued in the server state are grouped into per-device requests and sent
 * in passes, and a runtime client decides whether PPP commands are polled.
 */
#include "server/comm/DeviceEngine.h"

#include "server/comm/DeviceAnswer.h"
#include "server/comm/DeviceValues.h"
#include "server/comm/ReadCommandBuilder.h"
#include "server/core/DataTypes.h"
#include "server/core/EventLog.h"
#include "server/core/Logging.h"
#include "server/core/ServerState.h"
#include "server/core/Settings.h"
#include "server/core/SettingsKeys.h"
#include "server/core/StringTable.h"
#include "server/core/TagServer.h"
#include "toolbox/Base64.h"

#include <QDateTime>
#include <QLocale>
#include <QSet>

#include <type_traits>
#include <utility>

namespace opckvrn {

namespace {

const QString kClientName = QStringLiteral("OPC SERVER KVRN");
const QString kErrorCategory = QStringLiteral("Errore");

// The read cycle must take a step within this time, or the watchdog restarts it.
constexpr int kWatchdogMs = 10000;
// The pause before the next step when there is nothing to read, that is, no commands or
// communication switched off.
constexpr int kPauseEmptyMs = 800;
// The pause after a full scan that found nothing more to send.
constexpr int kPauseIdleMs = 30;
// How often a connection to the runtime client is tried again while it is not connected.
constexpr int kRuntimeRetryMs = 30000;
// Limits of one write pass.
constexpr int kMaxWriteVariables = 40;
// If more queued writes than this are left after the requests are built, the whole queue is
// discarded.
constexpr long long kMaxQueuedWrites = 250;
// What an overflowing value does to its command's time-out counter.
constexpr std::int32_t kOverflowTimeouts = 6;

QString spaces(int n) {
    return QString(n, QLatin1Char(' '));
}

// A value the tag publishes for an answer; the array elements of one decoded answer.
template <typename T> Variant arrayValue(const std::vector<T>& elements) {
    // The element type picks the variant type: int16 gives I2, int32 gives I4 and float gives R4.
    // The variant array has one entry per decoded element.
    toolbox::VarType type = toolbox::VarType::I2;
    if constexpr (std::is_same_v<T, std::int32_t>) {
        type = toolbox::VarType::I4;
    } else if constexpr (std::is_same_v<T, float>) {
        type = toolbox::VarType::R4;
    }
    Variant out = Variant::array(type, static_cast<int>(elements.size()));
    for (std::size_t i = 0; i < elements.size(); ++i) {
        out.setAt(static_cast<int>(i), Variant(elements[i]));
    }
    return out;
}

bool isArrayWrite(const QueuedWrite& queued) {
    // A one-element array has upper bound 0 like a simple value; the tag's array type tells.
    return queued.arrayUpperBound != 0 || isArrayType(queued.arrayType);
}

} // namespace

// Group timer n calls groupTick(n). Its interval starts at n seconds and is replaced by load() and
// applyTimings from the parameters.
DeviceEngine::DeviceEngine(RuntimeFactory runtimeFactory, QObject* parent)
    : QObject(parent), runtimeFactory_(std::move(runtimeFactory)) {
    // An empty factory falls back to createRuntimeClient, so load() always has a factory to call.
    if (!runtimeFactory_) {
        runtimeFactory_ = createRuntimeClient;
    }
    for (int group = 1; group <= 3; ++group) {
        QTimer& timer = groupTimers_[group - 1];
        timer.setInterval(group * 1000);
        connect(&timer, &QTimer::timeout, this, [this, group] { groupTick(group); });
    }
    runtimeReconnectTimer_.setInterval(kRuntimeRetryMs);
    readWatchdog_.setInterval(kWatchdogMs);
    writePassTimer_.setInterval(500);
    connect(&readCycleTimer_, &QTimer::timeout, this, &DeviceEngine::readCycleTick);
    connect(&readTimeout_, &QTimer::timeout, this, &DeviceEngine::readTimeoutTick);
    // Restarting the watchdog at every step would cost a timer re-registration per read; it
    // runs freely instead and acts only once the cycle has been quiet for the whole period.
    connect(&readWatchdog_, &QTimer::timeout, this, [this] {
        // Every step renews cycleDeadline_. If the deadline has not passed, the watchdog re-arms
        // for the time that remains, at least 1 ms. Only a deadline that has passed resets the 10
        // s interval and restarts the chain. For example, a step 7 s into a period makes the 10 s
        // tick re-arm for 7 s; if no further step comes, the watchdog acts at 17 s.
        if (!cycleDeadline_.hasExpired()) {
            readWatchdog_.start(
                static_cast<int>(std::max<qint64>(1, cycleDeadline_.remainingTime())));
            return;
        }
        readWatchdog_.setInterval(kWatchdogMs);
        readWatchdogTick();
    });
    connect(&runtimeReconnectTimer_, &QTimer::timeout, this, &DeviceEngine::runtimeReconnectTick);
    connect(&writePassTimer_, &QTimer::timeout, this, &DeviceEngine::writePassTick);
    connect(&writeTimeout_, &QTimer::timeout, this, &DeviceEngine::writeTimeoutTick);
    connect(&readPoller_, &netpull::HttpPoller::answered, this, &DeviceEngine::readAnswered);
    // Read slot 0 and write slot 0 use the engine's own pollers and time-out timers, wired to
    // readAnswered/readTimeoutTick and writeAnswered/writeTimeoutTick. Slots created later own
    // their pollers and timers and are wired by index.
    auto first = std::make_unique<ReadSlot>();
    first->poller = &readPoller_;
    first->timeout = &readTimeout_;
    slots_.push_back(std::move(first));
    auto firstWrite = std::make_unique<WriteSlot>();
    firstWrite->poller = &writePoller_;
    firstWrite->timeout = &writeTimeout_;
    writeSlots_.push_back(std::move(firstWrite));
    connect(&writePoller_, &netpull::HttpPoller::answered, this, &DeviceEngine::writeAnswered);
}

// Cancels the transfers and stops the timers before the members are destroyed.
DeviceEngine::~DeviceEngine() {
    unload();
}

// ---------------------------------------------------------------------------------------------
// Load and unload

void DeviceEngine::restartTimer(QTimer& timer, int intervalMs) {
    // An interval of 0 or less leaves a timer disabled, as the settings dialog expects.
    if (intervalMs <= 0) {
        timer.stop();
        return;
    }
    timer.start(intervalMs);
}

// Sets the group timers from the parameters and creates the runtime client. If the factory gives
// none, the runtime check goes off and gatePPP falls back on the enable tags. Does nothing while
// closing.
void DeviceEngine::load() {
    ServerState& state = currentState();
    if (state.closing) {
        return;
    }
    restartTimer(groupTimers_[0], state.parameters.group1TimerMs);
    restartTimer(groupTimers_[1], state.parameters.group2TimerMs);
    restartTimer(groupTimers_[2], state.parameters.group3TimerMs);
    // The write pass interval is only set here, with a negative value turned into 0; the pass
    // timer is started by the write senders.
    writePassTimer_.setInterval(std::max(0, state.parameters.writePassTimerMs));

    // Set before the factory is called and cleared when no client came, so that unload() knows
    // whether there is a client to disconnect.
    runtimeInstalled_ = true;
    runtimeClient_ = runtimeFactory_();
    if (!runtimeClient_) {
        runtimeText_ = Testo(Text::RuntimeRequired);
        setRuntimeCheck(false);
        runtimeInstalled_ = false;
        return;
    }
    connect(runtimeClient_.get(), &RuntimeClient::clientConnected, this,
            &DeviceEngine::runtimeClientConnected);
    connect(runtimeClient_.get(), &RuntimeClient::clientDisconnected, this,
            &DeviceEngine::runtimeClientDisconnected);
    connect(runtimeClient_.get(), &RuntimeClient::connectionError, this,
            &DeviceEngine::runtimeClientFailed);
    connect(runtimeClient_.get(), &RuntimeClient::stationStateChanged, this,
            &DeviceEngine::runtimeStationChanged);
    // Until the client connects, runtimeReconnectTick tries again every 30 s; the first attempt
    // follows right here.
    runtimeReconnectTimer_.start(kRuntimeRetryMs);
    runtimeText_ = Testo(Text::RuntimeInstalled);
    if (!runtimeClient_->isConnected()) {
        QString empty;
        runtimeClient_->connectClient(kClientName, empty);
    }
}

// Also stops the time-outs of slots created later. The time-outs of slot 0 are the engine's own
// timers, so they are stopped twice, and stopping a stopped QTimer does nothing.
void DeviceEngine::stopTimers() {
    for (QTimer& timer : groupTimers_) {
        timer.stop();
    }
    for (QTimer* timer : {&readCycleTimer_, &readTimeout_, &readWatchdog_, &runtimeReconnectTimer_,
                          &writePassTimer_, &writeTimeout_}) {
        timer->stop();
    }
    for (const auto& slot : slots_) {
        slot->timeout->stop();
    }
    for (const auto& slot : writeSlots_) {
        slot->timeout->stop();
    }
}

// group is 1-based. A stopped timer stays stopped; a running one restarts with the new period.
void DeviceEngine::setGroupInterval(int group, int intervalMs) {
    groupTimers_.at(group - 1).setInterval(intervalMs);
}

void DeviceEngine::setWritePassInterval(int intervalMs) {
    writePassTimer_.setInterval(intervalMs);
}

void DeviceEngine::setReadCycleInterval(int intervalMs) {
    readCycleTimer_.setInterval(intervalMs);
}

// A nested call returns at once. Transfers are cancelled first, then timers are stopped, then the
// runtime client is detached, disconnected and dropped. Finally the per-read state is cleared, so
// that a later load and start do not continue an old read.
void DeviceEngine::unload() {
    if (unloading_) {
        return;
    }
    unloading_ = true;
    cancelReads();
    cancelWrites();
    stopTimers();
    if (runtimeInstalled_ && runtimeClient_) {
        // Its last events would find the engine gone.
        disconnect(runtimeClient_.get(), nullptr, this, nullptr);
        if (runtimeClient_->isConnected()) {
            runtimeClient_->disconnectClient();
        }
        runtimeClient_.reset();
    }
    currentRead_.reset();
    for (const auto& slot : slots_) {
        slot->command.reset();
        slot->inFlight = false;
    }
    unloading_ = false;
}

// ---------------------------------------------------------------------------------------------
// Read chain

void DeviceEngine::diagnostic(const QString& text, const QString& kind, int retry) {
    // While closing, nothing reaches the view. kind and retry are passed on unchanged.
    ServerState& state = currentState();
    if (state.closing) {
        return;
    }
    state.view().addDiagnostic(text, kind, retry);
}

// Lets callers skip building long diagnostic texts when the view is not showing them.
bool DeviceEngine::diagnosticsWanted() const {
    ServerState& state = currentState();
    return !state.closing && state.view().showsDiagnostics();
}

// start is in/out: readCycleStep sets it to false once it has rebuilt the commands. The second
// parameter is not used.
void DeviceEngine::continueReads(bool& start, const QString&) {
    if (currentState().closing) {
        return;
    }
    readCycleStep(start);
}

// start is passed on by value, so the caller's flag keeps its value.
void DeviceEngine::continueWrites(bool& start, const QString&) {
    if (currentState().closing) {
        return;
    }
    sendNextWrite(start);
}

void DeviceEngine::rebuildReadCommands() {
    // Both caches are keyed by command pointers, so they are emptied before the command list is
    // rebuilt.
    namesCache_.clear();
    tagsCache_.clear();
    buildReadCommands(readCommands_);
    // Every address of the project is a device, polled or not.
    std::vector<std::pair<QString, QString>> devices;
    QSet<QString> seen;
    // Devices are listed in the order their first tag appears, once per address; tags without an
    // address are left out.
    for (const TagPtr& tag : currentState().allTags().all()) {
        if (!tag->deviceAddress.isEmpty() && !seen.contains(tag->deviceAddress)) {
            seen.insert(tag->deviceAddress);
            devices.emplace_back(tag->deviceAddress, tag->deviceName);
        }
    }
    // Pointers to device entries are all cleared before setDevices runs, so none of them is left
    // pointing into the list that setDevices receives.
    readDevice_ = nullptr;
    finishedDevice_ = nullptr;
    for (const auto& slot : slots_) {
        slot->device = nullptr;
    }
    // demotedCount_ is recounted from the demoted flags of the new list. devicesChanged is emitted
    // only when the status list's generation moved.
    const std::uint64_t generation = deviceStatus_.generation();
    deviceStatus_.setDevices(devices);
    demotedCount_ = 0;
    for (const DeviceStatus* device : deviceStatus_.devices()) {
        demotedCount_ += device->demoted ? 1 : 0;
    }
    if (deviceStatus_.generation() != generation) {
        emit devicesChanged();
    }
}

void DeviceEngine::readCycleStep(bool& start) {
    ServerState& state = currentState();
    if (state.closing) {
        return;
    }
    // Each step renews the deadline. The watchdog timer is started only when it is not already
    // running (see the constructor).
    cycleDeadline_.setRemainingTime(kWatchdogMs);
    if (!readWatchdog_.isActive()) {
        readWatchdog_.start(kWatchdogMs);
    }
    // The device whose read ended last is judged at this next step. exchange clears the pointer,
    // so each ended read is judged once.
    if (DeviceStatus* finished = std::exchange(finishedDevice_, nullptr)) {
        judgeDevice(*finished);
    }
    // A demoteAfter of 0 or less turns demotion off, and any device still marked demoted is
    // released at once.
    if (demotedCount_ > 0 && state.parameters.demoteAfter <= 0) {
        endDemotions();
    }

    // With communication off, transfers are cancelled and the step repeats every 800 ms. Every
    // linked tag is set to Uncertain with value 0, unlinked and suspended, once each.
    if (!state.communicationActive) {
        cancelReads();
        cancelWrites();
        // A cancelled read without a time-out to end it would keep its slot.
        for (const auto& slot : slots_) {
            if (!slot->timeout->isActive()) {
                slot->inFlight = false;
            }
        }
        readCycleTimer_.start(kPauseEmptyMs);
        // A pending restart turns communication back on instead; the next step, 800 ms later, then
        // takes the restart branch and rebuilds.
        if (!state.restartRequested) {
            for (const TagPtr& tag : state.allTags().all()) {
                if (!tag->linkActive) {
                    continue;
                }
                if (tag->quality != kQualityUncertain) {
                    tag->update(Variant(std::int16_t{0}), kQualityUncertain);
                }
                tag->linkActive = false;
                tag->suspendUpdates();
            }
        } else {
            state.communicationActive = true;
        }
        return;
    }

    // On start or a requested restart, the scan goes back to the first command, the commands and
    // devices are rebuilt, and a write pass is started. start is handed back as false.
    if (start || state.restartRequested) {
        readIndex_ = 1;
        rebuildReadCommands();
        qCDebug(lcComm) << (start ? "engine started:" : "engine restarted:")
                        << readCommands_.count() << "read commands";
        bool writeStart = true;
        continueWrites(writeStart);
        state.restartRequested = false;
        start = false;
        // A pending pause tick is dropped, because this step goes on at once.
        readCycleTimer_.stop();
    }

    const int count = static_cast<int>(readCommands_.count());
    // With no commands, the check repeats every 800 ms.
    if (count == 0) {
        readCycleTimer_.start(kPauseEmptyMs);
        return;
    }
    // One device at a time is the one slot, whatever it carries: a read still pending there
    // is replaced, as it always was. With more, only free slots take reads.
    const int parallel = std::max(1, state.parameters.parallelDevices);
    std::optional<std::size_t> slot =
        parallel == 1 ? std::optional<std::size_t>(0) : freeSlot(parallel);
    if (!slot) {
        return; // every slot busy: the next answer or time-out goes on
    }
    // The scan must come back to where it began, so that position has to exist.
    readIndex_ = std::clamp(readIndex_, 1, count);
    // The scan advances before it looks, wraps from count to 1, and stops once it is back at
    // first. With count 4 and first 2, it checks 3, 4, 1 and 2, so each command is looked at once.
    const int first = readIndex_;
    // A due command whose device is busy keeps its place: the next scan starts there, so each
    // device's commands are still sent in list order.
    int resumeAfter = 0;
    for (;;) {
        const int previous = readIndex_;
        readIndex_ = readIndex_ >= count ? 1 : readIndex_ + 1;
        const ReadCommandPtr command = readCommands_.item(readIndex_);
        if (command && command->due) {
            const DeviceStatus* device =
                demotedCount_ > 0 ? deviceStatus_.find(command->address) : nullptr;
            // Devices are looked up only while some device is demoted. A due command of a demoted
            // device is a probe. It waits while the demotion runs, or while half the slots (at
            // least one) already carry probes: parallel 4 allows 2 probes at once, parallel 1 or 3
            // allows 1.
            const bool probe = device != nullptr && device->demoted;
            if (probe && (readsHeld(*device) || probesInFlight() >= std::max(1, parallel / 2))) {
                // Stays due: the probe when the demotion runs out. Devices demoted together
                // run out together; their probes must not take every channel at once.
            } else if (parallel > 1 && deviceBusy(command->address)) {
                if (resumeAfter == 0) {
                    resumeAfter = previous;
                }
            } else {
                // useSlot swaps the chosen slot's saved read state into the current fields before
                // sendRead fills them; with one slot, index 0 is already active and nothing moves.
                useSlot(*slot);
                slots_[*slot]->probe = probe;
                sendRead(state.parameters.readTimeoutMs, command);
                command->due = false;
                // With one slot, a single read goes out per step. With more slots, the scan goes
                // on while freeSlot finds room, and returns once none is left, moving readIndex_
                // back to the first skipped busy command if there was one.
                if (parallel == 1 || !(slot = freeSlot(parallel))) {
                    if (resumeAfter != 0) {
                        readIndex_ = resumeAfter;
                    }
                    return;
                }
            }
        }
        // The scan is back where it began. The next step comes from an answer, a time-out or the
        // 30 ms pause timer.
        if (readIndex_ == first) {
            if (resumeAfter != 0) {
                readIndex_ = resumeAfter;
            }
            readCycleTimer_.start(kPauseIdleMs);
            return;
        }
    }
}

// Creates slots up to index on demand. Each new slot owns its poller and time-out, wired with its
// own index so that its events reach slotAnswered and slotTimedOut for the right slot. The
// captured index stays valid as long as slots_ only grows.
DeviceEngine::ReadSlot& DeviceEngine::readSlot(std::size_t index) {
    while (slots_.size() <= index) {
        auto slot = std::make_unique<ReadSlot>();
        slot->makeOwn();
        const std::size_t at = slots_.size();
        connect(slot->poller, &netpull::HttpPoller::answered, this,
                [this, at](QByteArrayView body) { slotAnswered(at, body); });
        connect(slot->timeout, &QTimer::timeout, this, [this, at] { slotTimedOut(at); });
        slots_.push_back(std::move(slot));
    }
    return *slots_[index];
}

// The current-read fields (currentRead_, names_, variableNames_, readDevice_, readClock_) belong
// to activeSlot_. A switch parks them in the old slot and takes over the new slot's, leaving the
// new slot's own copies empty. This is why the handlers call useSlot before they read those
// fields.
void DeviceEngine::useSlot(std::size_t index) {
    if (index == activeSlot_) {
        return;
    }
    ReadSlot& out = *slots_[activeSlot_];
    out.command = std::move(currentRead_);
    out.names = std::move(names_);
    out.variableNames = std::move(variableNames_);
    out.device = readDevice_;
    out.clock = readClock_;
    // out stays valid even when readSlot grows slots_, because each slot lives on the heap behind
    // its unique_ptr.
    ReadSlot& in = readSlot(index);
    currentRead_ = std::move(in.command);
    names_ = std::move(in.names);
    variableNames_ = std::move(in.variableNames);
    readDevice_ = in.device;
    readClock_ = in.clock;
    in.command.reset();
    in.names.clear();
    in.variableNames.clear();
    activeSlot_ = index;
}

// Returns the lowest index below parallel whose slot is free or not yet created. With parallel 3,
// slots 0 and 1 busy and only those two slots made, it returns 2, and readSlot later creates that
// slot.
std::optional<std::size_t> DeviceEngine::freeSlot(int parallel) {
    for (std::size_t k = 0; k < static_cast<std::size_t>(parallel); ++k) {
        if (k >= slots_.size() || !slots_[k]->inFlight) {
            return k;
        }
    }
    return std::nullopt;
}

// Used only when parallel is above 1, so that two slots never read the same address at the same
// time.
bool DeviceEngine::deviceBusy(const QString& address) const {
    for (const auto& slot : slots_) {
        if (slot->inFlight && slot->address == address) {
            return true;
        }
    }
    return false;
}

int DeviceEngine::probesInFlight() const {
    int count = 0;
    for (const auto& slot : slots_) {
        count += slot->inFlight && slot->probe ? 1 : 0;
    }
    return count;
}

int DeviceEngine::readsInFlight() const {
    int count = 0;
    for (const auto& slot : slots_) {
        count += slot->inFlight ? 1 : 0;
    }
    return count;
}

// Only the transfers are cancelled: inFlight flags and time-outs stay as they are, and the callers
// settle them.
void DeviceEngine::cancelReads() {
    for (const auto& slot : slots_) {
        slot->poller->cancelAll();
    }
}

// The slot is freed and made active before the answer is processed, so the handlers see that
// read's command, names and device. finishedDevice_ queues the device for judging at the next
// step.
void DeviceEngine::slotAnswered(std::size_t index, QByteArrayView body) {
    ReadSlot& slot = *slots_[index];
    slot.timeout->stop();
    slot.inFlight = false;
    useSlot(index);
    finishedDevice_ = readDevice_;
    // An answer that arrives while communication is off only frees the slot; the paused cycle
    // keeps stepping on its own 800 ms timer.
    if (currentState().communicationActive) {
        processReadAnswer(body);
    }
}

// Handles a slot's time-out like slotAnswered, but with an empty body and readTimedOut_ set, so
// processReadAnswer takes the time-out path. Does nothing while closing.
void DeviceEngine::slotTimedOut(std::size_t index) {
    if (currentState().closing) {
        return;
    }
    ReadSlot& slot = *slots_[index];
    slot.timeout->stop();
    slot.inFlight = false;
    // A late answer must not restart the chain beside the one the time-out continues.
    [[maybe_unused]] const bool cancelled = slot.poller->cancelRead();
    useSlot(index);
    finishedDevice_ = readDevice_;
    readTimedOut_ = true;
    processReadAnswer({});
}

// True while a demoted device's demotion period is still running. After it expires, the device's
// next due command goes out as a probe.
bool DeviceEngine::readsHeld(const DeviceStatus& device) {
    return device.demoted && !device.demotionEnds.hasExpired();
}

// Recovery is checked first: a demoted device whose failedInARow is back at 0 is released, with a
// diagnostic row, an event log entry and a signal.
void DeviceEngine::judgeDevice(DeviceStatus& device) {
    const ServerParameters& p = currentState().parameters;
    if (p.demoteAfter <= 0) {
        return;
    }
    if (device.demoted && device.failedInARow == 0) {
        device.demoted = false;
        device.demotedUntil = 0;
        ++device.changes;
        --demotedCount_;
        const QString shown = device.name.isEmpty() ? device.address : device.name;
        qCInfo(lcComm).noquote() << "device" << device.address << "answers again: demotion ended";
        diagnostic(Testo(Text::DeviceRecovered).arg(shown), QStringLiteral("C"), 0);
        writeEventLog(fixedText(Text::DeviceRecovered).arg(shown), kLogEvent);
        emit deviceDemotionChanged(device.address, false);
        return;
    }
    // Nothing changes below demoteAfter failures in a row, or while a demotion still runs. For
    // example, with demoteAfter 3 and demoteForMs 60000, the third failed read in a row demotes
    // the device for a minute. A failed probe after that minute renews it, with only a debug line.
    if (device.failedInARow < p.demoteAfter || readsHeld(device)) {
        return;
    }
    // A first demotion, or a probe that failed: the reads wait again.
    const int forMs = std::max(0, p.demoteForMs);
    device.demotionEnds.setRemainingTime(forMs);
    const QDateTime until = QDateTime::currentDateTime().addMSecs(forMs);
    // The deadline timer decides when reads resume; demotedUntil holds the same moment as
    // wall-clock milliseconds since the epoch.
    device.demotedUntil = until.toMSecsSinceEpoch();
    ++device.changes;
    if (device.demoted) {
        qCDebug(lcComm).noquote() << "device" << device.address << "still fails: demoted until"
                                  << until.toString(Qt::ISODateWithMs);
        return;
    }
    device.demoted = true;
    ++demotedCount_;
    const QString shown = device.name.isEmpty() ? device.address : device.name;
    const QString time = until.toString(QStringLiteral("HH:mm:ss"));
    qCWarning(lcComm).noquote() << "device" << device.address << "demoted until"
                                << until.toString(Qt::ISODateWithMs) << "after"
                                << device.failedInARow << "failed reads";
    diagnostic(Testo(Text::DeviceDemoted).arg(shown, time).arg(device.failedInARow),
               QStringLiteral("C"), 0);
    writeEventLog(fixedText(Text::DeviceDemoted).arg(shown, time).arg(device.failedInARow),
                  kLogEvent);
    emit deviceDemotionChanged(device.address, true);
}

// Each listed device is looked up again by address to get a writable entry. Each release emits
// deviceDemotionChanged, without a diagnostic row or an event log entry.
void DeviceEngine::endDemotions() {
    for (const DeviceStatus* shown : deviceStatus_.devices()) {
        DeviceStatus* device = deviceStatus_.find(shown->address);
        if (device != nullptr && device->demoted) {
            device->demoted = false;
            device->demotedUntil = 0;
            ++device->changes;
            emit deviceDemotionChanged(device->address, false);
        }
    }
    demotedCount_ = 0;
}

// Makes C the active slot's read. The slot is marked in flight for C's address, its time-out is
// armed, the send is counted for the device, and the clock starts for the answer time.
void DeviceEngine::sendRead(std::int32_t timeoutMs, const ReadCommandPtr& C) {
    ServerState& state = currentState();
    if (state.closing || !C) {
        return;
    }
    currentRead_ = C;
    ReadSlot& slot = *slots_[activeSlot_];
    slot.inFlight = true;
    slot.address = C->address;
    restartTimer(*slot.timeout, timeoutMs);
    readDevice_ = deviceStatus_.find(C->address);
    if (readDevice_ != nullptr) {
        deviceStatus_.readSent(*readDevice_);
    }
    readClock_.start();
    const QString& text = C->requestText;
    // An array command is sent as /goform/readArray with its request text.
    if (C->isArray()) {
        diagnostic(C->address + spaces(7) + C->arrayTagId + Testo(Text::CommandPrefix) + text,
                   QStringLiteral("L"), C->failedReads);
        slot.poller->startRead(QStringLiteral("http://") + C->address +
                               QStringLiteral("/goform/readArray?") + text);
        ++state.readCount;
        return;
    }
    // The names of a simple command are parsed once per command object and reused until
    // rebuildReadCommands clears the cache.
    auto cached = namesCache_.constFind(C.get());
    if (cached == namesCache_.constEnd()) {
        if (std::optional<QList<QByteArray>> names =
                comm::namesFromCommandText(text.toLatin1(), C->variableCount)) {
            Names entry{std::move(*names), {}};
            for (const QByteArray& name : entry.bytes) {
                entry.text.append(QString::fromLatin1(name));
            }
            cached = namesCache_.insert(C.get(), std::move(entry));
        }
    }
    // Nothing is sent in this case: the slot stays in flight with its time-out armed, and
    // readCount is not raised.
    if (cached == namesCache_.constEnd()) {
        // The time-out handling takes over.
        names_.clear();
        variableNames_.clear();
        diagnostic(Testo(Text::ReadErrorNetworkDown), QStringLiteral("LR"), 0);
        restartTimer(*slot.timeout, timeoutMs);
        return;
    }
    names_ = cached->bytes;
    variableNames_ = cached->text;
    if (diagnosticsWanted()) {
        diagnostic(C->address + spaces(7) + Testo(Text::SingleVariablesCommandPrefix) + text,
                   QStringLiteral("L"), C->failedReads);
    }
    // novars= takes the variable count, and the command text follows with its own first pair, for
    // example "novars=2&var1=A&var2=B".
    slot.poller->startRead(QStringLiteral("http://") + C->address +
                           QStringLiteral("/goform/readVariable?novars=") +
                           QString::number(C->variableCount) + text);
    ++state.readCount;
}

// Only slot 0's own poller and timer are wired to this method and to readTimeoutTick; later slots
// call slotAnswered and slotTimedOut directly.
void DeviceEngine::readAnswered(QByteArrayView body) {
    slotAnswered(0, body);
}

void DeviceEngine::readTimeoutTick() {
    slotTimedOut(0);
}

void DeviceEngine::processReadAnswer(QByteArrayView R) {
    ServerState& state = currentState();
    if (state.closing) {
        return;
    }
    if (!currentRead_) {
        // Nothing was asked (an answer after a rebuild): only the cycle goes on.
        readTimedOut_ = false;
        transferFailed_ = false;
        bool start = false;
        continueReads(start);
        return;
    }
    // Either flag sends the read down the time-out path, and the body is not parsed.
    if (readTimedOut_ || transferFailed_) {
        handleTimeout();
        return;
    }
    // The time-out counter is reset by a usable answer only (see the handlers).
    if (currentRead_->isArray()) {
        handleArrayAnswer(R);
    } else {
        handleSimpleAnswer(R);
    }
}

void DeviceEngine::handleTimeout() {
    const ReadCommandPtr command = currentRead_;
    // The flags are cleared first, so that the next answer is parsed normally.
    readTimedOut_ = false;
    transferFailed_ = false;
    diagnostic(command->address + spaces(6) + Testo(Text::ReadBufferError), QStringLiteral("LR"),
               0);
    const QString& cause = slots_[activeSlot_]->poller->readError();
    if (readDevice_ != nullptr) {
        // A transfer that failed (refused, HTTP status ...) says why; the engine still waits for
        // its time-out, so only a read without a cause went unanswered.
        const int retries = currentState().parameters.readRetries;
        if (cause.isEmpty()) {
            deviceStatus_.readTimedOut(*readDevice_, retries);
        } else {
            deviceStatus_.readFailed(*readDevice_, cause, retries);
        }
    }
    qCDebug(lcComm).noquote() << "read" << command->key << "of" << command->address << "failed:"
                              << (cause.isEmpty() ? QStringLiteral("no answer in time") : cause);
    countFailedRead(*command);
    bool start = false;
    continueReads(start);
}

void DeviceEngine::countDeviceAnswer(bool usable) {
    if (readDevice_ == nullptr) {
        return;
    }
    if (usable) {
        // The answer time is given in milliseconds from the clock started in sendRead; 12500000 ns
        // gives 12.5.
        deviceStatus_.readAnswered(*readDevice_,
                                   static_cast<double>(readClock_.nsecsElapsed()) / 1e6);
    } else {
        deviceStatus_.readFailed(*readDevice_, QStringLiteral("answer not usable"),
                                 currentState().parameters.readRetries);
    }
}

// Turns a key into a log name. With address "dev", the key "dev1_3" gives "read 3 of group 1" and
// "dev2A1" gives "array read 1 of group 2". A key that does not fit the pattern gives "read "
// followed by the key.
QString DeviceEngine::readName(const ReadCommand& command) {
    // The key is address, group and "_" packet or "A" array number.
    const QString group = QString::number(command.group);
    const QString prefix = command.address + group;
    const QString& id = command.key;
    if (!id.startsWith(prefix) || id.size() < prefix.size() + 2) {
        return QStringLiteral("read ") + id;
    }
    const QString number = id.mid(prefix.size() + 1);
    return (id.at(prefix.size()) == QLatin1Char('A') ? QStringLiteral("array read ")
                                                     : QStringLiteral("read ")) +
           number + QStringLiteral(" of group ") + group;
}

// If the command had reached the retry limit, one usable answer takes its device off the failing
// set and logs that once. The command's counter goes back to 0.
void DeviceEngine::countAnswer(ReadCommand& command) {
    if (command.failedReads >= currentState().parameters.readRetries &&
        failingDevices_.remove(command.address)) {
        qCInfo(lcComm).noquote() << "device" << command.address << "answers again";
    }
    command.failedReads = 0;
}

void DeviceEngine::degrade(OPCTag& tag) {
    markValueRefused(tag);
    refreshView(tag, QStringLiteral("v"));
}

// With readRetries 3, the third failure in a row writes a warning, once per device while that
// device stays in the failing set. The third and every later failure degrade all of the command's
// tags again. The counter is then held at 3.
void DeviceEngine::countFailedRead(ReadCommand& command) {
    ServerState& state = currentState();
    ++command.failedReads;
    const std::int32_t retries = state.parameters.readRetries;
    if (command.failedReads == retries) {
        // Once per device when it starts failing, not for each of its reads; the repetitions
        // go to the debug log.
        if (!failingDevices_.contains(command.address)) {
            failingDevices_.insert(command.address);
            qCWarning(lcComm).noquote()
                << "device" << command.address << "gave no usable answer to" << readName(command)
                << retries << "times in a row: its items degrade";
        } else {
            qCDebug(lcComm).noquote() << "device" << command.address << "gave no usable answer to"
                                      << readName(command) << retries << "times in a row";
        }
    }
    if (command.failedReads >= retries) {
        CommandTags& found = commandTags(command);
        // An array command has one tag; a simple command has one tag per variable, numbered from
        // 1.
        const int count = command.isArray() ? 1 : command.variableCount;
        for (int k = 1; k <= count; ++k) {
            if (const TagPtr tag = commandTag(found, command, k)) {
                degrade(*tag);
            }
        }
    }
    if (command.failedReads > retries) {
        command.failedReads = retries;
    }
}

// Caches the command's tags in variable order, some of which may be null. itemIds is read from
// index 1, so ids[k] belongs to variable k. The cache is stamped with the tag table's generation.
void DeviceEngine::findTags(CommandTags& found, const ReadCommand& command, const OPCTags& tags) {
    found.tags.clear();
    if (command.isArray()) {
        found.tags.push_back(tags.find(command.arrayTagId));
    } else if (command.itemIds) {
        const QStringList& ids = *command.itemIds;
        for (int k = 1; k <= command.variableCount && k < ids.size(); ++k) {
            found.tags.push_back(tags.find(ids[k]));
        }
    }
    found.generation = tags.generation();
}

// Entries are keyed by the command object's address and refilled when the tag table's generation
// has moved.
DeviceEngine::CommandTags& DeviceEngine::commandTags(const ReadCommand& command) {
    const OPCTags& tags = currentState().allTags();
    CommandTags& found = tagsCache_[&command];
    if (found.generation != tags.generation()) {
        findTags(found, command, tags);
    }
    return found;
}

// The generation is checked again on every call, so a cache taken before a loop is refilled if the
// table changed in the meantime. An empty or missing cached entry falls back to looking the tag up
// with item().
TagPtr DeviceEngine::commandTag(CommandTags& found, const ReadCommand& command, int k) {
    OPCTags& tags = currentState().allTags();
    if (found.generation != tags.generation()) {
        findTags(found, command, tags);
    }
    const std::size_t index = command.isArray() ? 0 : static_cast<std::size_t>(k - 1);
    if (index < found.tags.size() && found.tags[index]) {
        return found.tags[index];
    }
    if (command.isArray()) {
        return tags.item(command.arrayTagId);
    }
    const QStringList* ids = command.itemIds ? &*command.itemIds : nullptr;
    return ids && k < ids->size() ? tags.item((*ids)[k]) : nullptr;
}

void DeviceEngine::handleSimpleAnswer(QByteArrayView answer) {
    ServerState& state = currentState();
    const ReadCommandPtr command = currentRead_;
    const int count = command->variableCount;
    // Names are taken from the request actually sent; a command that could not be sent finds
    // none and fails the search like a missing name.
    const comm::SimpleAnswerView parsed = names_.size() == count
                                              ? comm::findSimpleValues(answer, names_)
                                              : comm::SimpleAnswerView{{}, true};
    // Diagnostic rows are numbered from 0 and show each raw value or "####".
    if (diagnosticsWanted()) {
        const QString prefix = command->address + spaces(6) + QStringLiteral(" Lettura");
        for (std::size_t k = 0; k < parsed.values.size(); ++k) {
            diagnostic(prefix + QString::number(k) + QLatin1Char(' ') +
                           QString::fromLatin1(parsed.values[k]),
                       QStringLiteral("LR"), 0);
        }
    }
    if (parsed.abandoned || static_cast<int>(parsed.values.size()) < count) {
        // Not an answer to this request (a web page, another device, garbage): none of the
        // packet's variables was delivered, which counts like a time-out.
        diagnostic(Testo(Text::ReadBufferError), QStringLiteral("LR"), 0);
        qCDebug(lcComm) << "unusable answer from" << command->address << "of" << answer.size()
                        << "bytes";
        countDeviceAnswer(false);
        countFailedRead(*command);
        bool start = false;
        continueReads(start);
        return;
    }
    // A complete answer clears the command's failures, even when some of its variables reported a
    // failed status.
    countDeviceAnswer(true);
    countAnswer(*command);

    const QLocale locale;
    // Per-tag retries for failed statuses: with singleRetries 2, the first three failures raise
    // the tag's retries to 3, and the fourth and later failures each degrade the tag. A delivered
    // value sets retries back to 0.
    const std::int32_t retryLimit = state.parameters.singleRetries;
    CommandTags& found = commandTags(*command);
    for (int k = 1; k <= count; ++k) {
        const TagPtr tag = commandTag(found, *command, k);
        if (!tag) {
            continue;
        }
        const QByteArrayView value = parsed.values[static_cast<std::size_t>(k - 1)];
        if (value == comm::kFailedValue) {
            if (tag->retries > retryLimit) {
                degrade(*tag);
            } else {
                ++tag->retries;
            }
            continue;
        }
        tag->retries = 0;
        const comm::ConvertedValue converted =
            comm::convertReadValue(value, tag->dataType, tag->itemType, locale);
        if (converted.status == comm::ConversionStatus::Overflow) {
            // countAnswer has already run for this answer, so the 6 stays until the next usable
            // answer. It shows up as the retry figure in the command's next diagnostic, and a
            // failure of the next read degrades the command's tags at once.
            command->failedReads = kOverflowTimeouts;
        }
        if (converted.status != comm::ConversionStatus::Ok) {
            // The device's value cannot be shown: the item keeps the last value it could hold,
            // never as Good, and says the type does not fit rather than that the link is down.
            qCDebug(lcComm) << "value" << value << "of" << tag->ID() << "does not fit type"
                            << tag->dataType;
            tag->update(tag->value, kQualityConfigError);
            refreshView(*tag, QStringLiteral("v"));
            continue;
        }
        tag->update(converted.value, kQualityGood);
        // The list and the stored value take what clients were sent, so a later republication
        // with a degraded quality repeats the same value and type.
        refreshView(*tag, QStringLiteral("v"));
    }
    bool start = false;
    continueReads(start);
}

// Answers one array read. The decoded elements become the tag's value with Good quality. An answer
// of the wrong shape degrades the tag and counts as an unusable answer for the device.
void DeviceEngine::handleArrayAnswer(QByteArrayView answer) {
    const ReadCommandPtr command = currentRead_;
    const QString head = command->address + spaces(7) + command->arrayTagId;
    CommandTags& found = commandTags(*command);
    const TagPtr tag = commandTag(found, *command, 1);
    // Without a tag, the type is 0, which parseArrayAnswer reports as NotAnArray once the answer
    // has its two line feeds.
    const int type = tag ? tag->dataType : 0;
    // The name actually asked for; a text without one matches no answer.
    const QByteArray text = command->requestText.toLatin1();
    const std::optional<QByteArrayView> name = comm::arrayNameFromCommandText(text);
    const comm::ArrayAnswer parsed =
        name ? comm::parseArrayAnswer(answer, *name, type, command->arrayWords)
             : comm::ArrayAnswer{comm::ArrayAnswerStatus::OtherName, {}};
    bool start = false;
    // Malformed, WrongSize and OtherName degrade the tag and show the whole answer. Abandoned
    // degrades the tag without showing the answer text. Ok and NotAnArray count as usable answers
    // and end with the common diagnostic below.
    switch (parsed.status) {
    case comm::ArrayAnswerStatus::Malformed:
    case comm::ArrayAnswerStatus::WrongSize:
    case comm::ArrayAnswerStatus::OtherName:
        countDeviceAnswer(false);
        // Bytes that are not the array asked for are no value of it.
        if (tag) {
            degrade(*tag);
        }
        qCDebug(lcComm) << "unusable array answer from" << command->address << "for"
                        << command->arrayTagId << "of" << answer.size() << "bytes";
        diagnostic(head + QStringLiteral("  Risposta: Lettura non corretta") +
                       QString::fromLatin1(answer),
                   QStringLiteral("LR"), 0);
        continueReads(start);
        return;
    case comm::ArrayAnswerStatus::Abandoned:
        countDeviceAnswer(false);
        if (tag) {
            degrade(*tag);
        }
        diagnostic(Testo(Text::ReadBufferError), QStringLiteral("LR"), 0);
        continueReads(start);
        return;
    case comm::ArrayAnswerStatus::Ok:
        countDeviceAnswer(true);
        countAnswer(*command);
        if (tag) {
            std::visit(
                [&](const auto& elements) {
                    if constexpr (!std::is_same_v<std::decay_t<decltype(elements)>,
                                                  std::monostate>) {
                        tag->update(arrayValue(elements), kQualityGood);
                    } else {
                        tag->update(tag->value, kQualityGood);
                    }
                },
                parsed.elements);
            refreshView(*tag, QStringLiteral("v"));
        }
        break;
    // The device answered, so the answer counts as usable, but the tag is left as it was.
    case comm::ArrayAnswerStatus::NotAnArray:
        countDeviceAnswer(true);
        countAnswer(*command);
        break;
    }
    diagnostic(head + QStringLiteral("  Risposta: ") + QString::fromLatin1(answer),
               QStringLiteral("LR"), 0);
    continueReads(start);
}

// Good, LastKnown and ConfigError become LastKnown with the old value; any other quality becomes
// Bad.
void DeviceEngine::markValueRefused(OPCTag& tagOPC) {
    // A value refused for its type leaves the last good one in place.
    const bool wasGood = tagOPC.quality == kQualityGood || tagOPC.quality == kQualityLastKnown ||
                         tagOPC.quality == kQualityConfigError;
    tagOPC.update(tagOPC.value, wasGood ? kQualityLastKnown : kQualityBad);
}

// The pause timer is stopped on its first tick, so the chain goes on only through this step.
void DeviceEngine::readCycleTick() {
    if (currentState().closing) {
        return;
    }
    readCycleTimer_.stop();
    bool start = false;
    continueReads(start);
}

// Restarts a read chain that has been quiet for 10 s. Does nothing while closing.
void DeviceEngine::readWatchdogTick() {
    if (currentState().closing) {
        return;
    }
    qCDebug(lcComm) << "watchdog: read cycle quiet for" << kWatchdogMs << "ms, resumed";
    diagnostic(QStringLiteral("Restart"), QStringLiteral("C"), 0);
    if (currentState().parameters.parallelDevices > 1) {
        // Reads that never end (no time-out set) would hold their slots for good; one slot is
        // simply reused by the next read, as it always was.
        for (const auto& slot : slots_) {
            if (slot->inFlight) {
                slot->timeout->stop();
                [[maybe_unused]] const bool cancelled = slot->poller->cancelRead();
                slot->inFlight = false;
            }
        }
    }
    bool start = false;
    continueReads(start);
}

// Marks every non-PPP command of the group due. The flag stays set until the scan sends the
// command, so another tick in between changes nothing. PPP commands go through gatePPP, and a
// false return ends the tick, leaving the later commands of the group unmarked.
void DeviceEngine::groupTick(int group) {
    if (currentState().closing) {
        return;
    }
    for (const ReadCommandPtr& command : readCommands_.all()) {
        if (command->group != group) {
            continue;
        }
        if (!command->ppp) {
            command->due = true;
        } else if (!gatePPP(*command, group)) {
            return;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// PPP stations

bool DeviceEngine::gatePPP(ReadCommand& command, int group) {
    // Without the runtime, the device's enable tag decides: due follows its boolean value. With
    // the runtime, a station missing from its list is not polled and is reported, and a readable
    // station is polled. An unreadable station is not polled, and every tag with ppp 1 in this
    // group, of any station, is set to LastKnown.
    ServerState& state = currentState();
    if (!runtimeConnected_) {
        const TagPtr enable = state.allTags().item(pppEnableName(command.deviceName));
        if (!enable) {
            return false;
        }
        const std::optional<bool> enabled = enable->value.toBool();
        if (!enabled) {
            return false;
        }
        command.due = *enabled;
        return true;
    }
    const std::shared_ptr<PppStation> station = pppStations_.find(command.deviceName);
    if (!station) {
        command.due = false;
        diagnostic(Testo(Text::PppStationMissing) + QStringLiteral(": ") + command.deviceName,
                   QStringLiteral("C"), 0);
        return true;
    }
    if (station->readable()) {
        command.due = true;
        return true;
    }
    state.allTags().forEach([group](OPCTag& tag) {
        if (tag.ppp == 1 && tag.group == group && tag.quality != kQualityLastKnown) {
            tag.update(tag.value, kQualityLastKnown);
        }
    });
    command.due = false;
    return true;
}

// Tries only when a client exists and is not connected yet.
void DeviceEngine::runtimeReconnectTick() {
    if (currentState().closing || !runtimeClient_ || runtimeClient_->isConnected()) {
        return;
    }
    QString empty;
    runtimeClient_->connectClient(kClientName, empty);
}

// Stops the retries, turns the check on and rebuilds the station list from the runtime's names,
// skipping empty ones. Only then does it ask the runtime to watch each station;
// runtimeStationChanged keeps their states up to date.
void DeviceEngine::runtimeClientConnected() {
    if (currentState().closing || !runtimeClient_) {
        return;
    }
    runtimeConnected_ = true;
    runtimeReconnectTimer_.stop();
    setRuntimeCheck(true);
    pppStations_.clear();
    const QStringList names = runtimeClient_->stationNames();
    for (const QString& name : names) {
        if (name.isEmpty()) {
            continue;
        }
        // A name listed twice keeps its first entry.
        auto station = std::make_shared<PppStation>();
        station->stationName = name;
        pppStations_.add(name, station);
    }
    for (const QString& name : names) {
        if (!name.isEmpty() && runtimeClient_) {
            runtimeClient_->watchStation(name);
        }
    }
}

// Retries restart at the 30 s interval, and the check goes off, which marks PPP tags NotConnected.
void DeviceEngine::runtimeClientDisconnected() {
    if (currentState().closing) {
        return;
    }
    runtimeConnected_ = false;
    runtimeReconnectTimer_.start(kRuntimeRetryMs);
    setRuntimeCheck(false);
}

// Unlike a disconnect, a connection error leaves the reconnect timer as it is.
void DeviceEngine::runtimeClientFailed(std::int32_t) {
    if (currentState().closing) {
        return;
    }
    runtimeConnected_ = false;
    setRuntimeCheck(false);
}

void DeviceEngine::runtimeStationChanged(const QString& station, std::int32_t state) {
    if (currentState().closing) {
        return;
    }
    // A station the runtime did not list at connection is not ours to gate.
    if (const std::shared_ptr<PppStation> entry = pppStations_.find(station)) {
        entry->stationState = state;
    }
}

// Acts only on a change. It stores runtimeConnected_ under PppEnable, marks every tag with ppp 1
// NotConnected when not connected, and emits the new check.
void DeviceEngine::setRuntimeCheck(bool checked) {
    if (checked == runtimeCheck_) {
        return;
    }
    runtimeCheck_ = checked;
    ServerState& state = currentState();
    // The setting stores runtimeConnected_, not the checked argument.
    Settings(state.applicationFolder()).writeFlag(Setting::PppEnable, runtimeConnected_);
    if (!runtimeConnected_) {
        state.allTags().forEach([](OPCTag& tag) {
            if (tag.ppp == 1) {
                tag.update(tag.value, kQualityNotConnected);
            }
        });
    }
    emit runtimeCheckChanged(checked);
}

// ---------------------------------------------------------------------------------------------
// Write chain

void DeviceEngine::buildWriteRequests() {
    // Moves queued writes out of the state's queue into writeRequests_. An array write gets a
    // request of its own. A simple write is appended as &varN and &valueN pairs to its device's
    // request, whose key is the address, up to 40 variables. A write whose device request is
    // already full stays queued for a later pass.
    ServerState& state = currentState();
    WriteQueue& queue = state.writeQueue;
    const QLocale locale;
    for (const QueuedWritePtr& queued : queue.all()) {
        if (isArrayWrite(*queued)) {
            queueArrayWrite(*queued);
            queue.remove(queued->key);
            continue;
        }
        // The device's request may exist already: the failed add is logged, as it always was.
        writeRequests_.add(WriteRequest{.key = queued->address, .address = queued->address});
        const WriteRequestPtr request = writeRequests_.item(queued->address);
        if (!request) {
            continue;
        }
        if (request->variableCount >= kMaxWriteVariables) {
            continue;
        }
        const std::optional<QString> valueText = queued->value.toText(locale);
        if (!valueText) {
            qCWarning(lcComm) << "write to" << queued->address << queued->variable
                              << "dropped: the value has no text form";
            writeEventLog(QStringLiteral("Errore comando scrittura 12308") +
                              QStringLiteral("Tipo non corrispondente"),
                          kErrorCategory);
            queue.remove(queued->key);
            continue;
        }
        // The third write to a device adds "&var3=NAME" to its variables and "&value3=TEXT" to its
        // values.
        const int k = request->variableCount + 1;
        request->variablesText +=
            QStringLiteral("&var") + QString::number(k) + QLatin1Char('=') + queued->variable;
        request->valuesText +=
            QStringLiteral("&value") + QString::number(k) + QLatin1Char('=') + *valueText;
        request->variableCount = static_cast<std::int16_t>(k);
        queue.remove(queued->key);
    }
    if (queue.count() > kMaxQueuedWrites) {
        qCWarning(lcComm) << "write queue overflow:" << queue.count() << "writes discarded";
        writeEventLog(QStringLiteral("Scritture client superiore capacità Server cancellate 250 "
                                     "scritture"),
                      kErrorCategory);
        queue.clear();
    }
}

// Makes one request per array write, sent to /goform/writeArray. size is the byte count of the
// encoded value, and the value is its Base64 text.
void DeviceEngine::queueArrayWrite(const QueuedWrite& queued) {
    const std::optional<QByteArray> bytes = comm::encodeArrayWrite(queued.value, queued.arrayType);
    if (!bytes) {
        // Dropped with a log line: left in the queue it would fail again every pass.
        qCWarning(lcComm) << "array write to" << queued.address << queued.variable
                          << "dropped: the value does not fit array type" << queued.arrayType;
        writeEventLog(QStringLiteral("Errore comando scrittura 12308") +
                          QStringLiteral("Tipo non corrispondente"),
                      kErrorCategory);
        return;
    }
    // After a restart carried requests over, the count no longer gives a free key: a surviving
    // request may hold it, and taking it over would lose that write.
    long long number = writeRequests_.count() + 1;
    // With 2 requests in the list, the first key tried is ADDRESS_3, then ADDRESS_4 and so on
    // until one is unused.
    QString key;
    do {
        key = queued.address + QLatin1Char('_') + QString::number(number++);
    } while (writeRequests_.find(key));
    // Line breaks mean nothing inside a URL: the request carries the Base64 text unbroken, which
    // any decoder reads the same.
    const QString unbroken = QString::fromLatin1(toolbox::base64Encode(*bytes));
    const int size = static_cast<int>(bytes->size());
    writeRequests_.add(WriteRequest{
        .key = key,
        .address = queued.address,
        .variablesText = QStringLiteral("var=") + queued.variable +
                         QStringLiteral("&offset=0&size=") + QString::number(size) +
                         QStringLiteral("&value=") + unbroken,
        .variableCount = 1,
        .array = true,
    });
}

// Sends one request at a time, walking writeRequests_ from writeIndex_ 1. Sent requests stay in
// the list until the start of the next pass or a clear. Switches to sendWritesInParallel when
// ParallelDevices is above 1.
void DeviceEngine::sendNextWrite(bool start) {
    ServerState& state = currentState();
    if (state.closing || !state.communicationActive) {
        return;
    }
    if (state.parameters.parallelDevices > 1) {
        sendWritesInParallel(start);
        return;
    }
    const int pauseMs = state.parameters.writePassTimerMs;
    // On a new pass, the requests already done are removed from the front. For example,
    // writeIndex_ 4 means three were sent; with writeInFlight_ still set, the last of them does
    // not count as done, so two are removed and the rest go again.
    if (start || writeIndex_ == 1) {
        writePassTimer_.stop();
        // A pass cut short by a restart still holds its requests: those answered or timed out
        // go, the one in flight (cancelled) and the unsent ones are sent again with this pass.
        const int sent = writeIndex_ - 1;
        const int done = std::max(0, writeInFlight_.isEmpty() ? sent : sent - 1);
        if (sent > 0) {
            qCDebug(lcComm) << "write pass resumed:" << done << "done,"
                            << writeRequests_.count() - done << "carried over";
        }
        for (int k = 0; k < done; ++k) {
            writeRequests_.remove(1LL);
        }
        writeInFlight_.clear();
        writeIndex_ = 1;
        buildWriteRequests();
    }
    const int count = static_cast<int>(writeRequests_.count());
    if (count == 0) {
        restartTimer(writePassTimer_, pauseMs);
        return;
    }
    // Reached after the last request has been sent: the list is cleared, and the next pass waits
    // writePassTimerMs.
    if (writeIndex_ > count || writeIndex_ < 1) {
        writeIndex_ = 1;
        writeTimeout_.stop();
        restartTimer(writePassTimer_, pauseMs);
        writeRequests_.clear();
        return;
    }
    // item() is 1-based, matching writeIndex_.
    const WriteRequestPtr request = writeRequests_.item(writeIndex_);
    ++writeIndex_;
    if (!request) {
        return;
    }
    // A dropped request moves straight on to the next one, without waiting for an answer or a
    // time-out.
    if (dropWriteToDemoted(*request)) {
        bool next = false;
        continueWrites(next);
        return;
    }
    const int timeoutMs = state.parameters.writeTimeoutMs;
    const QString url = writeUrl(*request);
    restartTimer(writeTimeout_, timeoutMs);
    // writeInFlight_ holds the device address, or the key for a request without one. The answer
    // and time-out handlers log it and count against it.
    writeInFlight_ = request->address.isEmpty() ? request->key : request->address;
    if (DeviceStatus* device = deviceStatus_.find(writeInFlight_)) {
        deviceStatus_.writeSent(*device);
    }
    qCDebug(lcComm).noquote() << "write sent to" << writeInFlight_ << url;
    writePoller_.startWrite(url);
    ++state.writeCount;
    diagnostic(url, QStringLiteral("S"), 0);
}

// A simple request is sent to its key, which is its device address. An array request is sent to
// its address, because its key carries a _N suffix.
QString DeviceEngine::writeUrl(const WriteRequest& request) {
    if (request.array) {
        return QStringLiteral("http://") + request.address + QStringLiteral("/goform/writeArray?") +
               request.variablesText;
    }
    return QStringLiteral("http://") + request.key +
           QStringLiteral("/goform/writeVariable?novars=") +
           QString::number(request.variableCount) + request.variablesText + QLatin1Char('&') +
           request.valuesText;
}

// A write to a demoted device is not sent. It is counted and shown as timed out.
bool DeviceEngine::dropWriteToDemoted(const WriteRequest& request) {
    if (demotedCount_ == 0) {
        return false;
    }
    const QString& address = request.address.isEmpty() ? request.key : request.address;
    DeviceStatus* device = deviceStatus_.find(address);
    if (device == nullptr || !device->demoted) {
        return false;
    }
    qCDebug(lcComm) << "write to demoted device" << address << "dropped";
    deviceStatus_.writeTimedOut(*device);
    diagnostic(Testo(Text::WriteTimedOut), QStringLiteral("S"), 0);
    return true;
}

// Creates write slots on demand, each owning its poller and time-out, wired by index. A time-out
// that fires while closing is ignored.
DeviceEngine::WriteSlot& DeviceEngine::writeSlot(std::size_t index) {
    while (writeSlots_.size() <= index) {
        auto slot = std::make_unique<WriteSlot>();
        slot->makeOwn();
        const std::size_t at = writeSlots_.size();
        connect(slot->poller, &netpull::HttpPoller::answered, this,
                [this, at](QByteArrayView) { writeSlotEnded(at, true); });
        connect(slot->timeout, &QTimer::timeout, this, [this, at] {
            if (!currentState().closing) {
                writeSlotEnded(at, false);
            }
        });
        writeSlots_.push_back(std::move(slot));
    }
    return *writeSlots_[index];
}

void DeviceEngine::cancelWrites() {
    // Requests cut off here stay in the pass and go again with the next one.
    // One device at a time keeps its write time-out running, as it always did.
    for (const auto& slot : writeSlots_) {
        slot->poller->cancelAll();
        if (slot->request || slot != writeSlots_.front()) {
            slot->timeout->stop();
        }
        slot->request.reset();
    }
}

// Sends as many requests as free slots allow, with at most one request per device address at a
// time. A request stays in writeRequests_ until its slot ends. The pass timer starts only when
// nothing is in flight and the list is empty.
void DeviceEngine::sendWritesInParallel(bool start) {
    ServerState& state = currentState();
    const int parallel = state.parameters.parallelDevices;
    const auto inFlight = [this](const WriteRequestPtr& request, const QString& address) {
        for (const auto& slot : writeSlots_) {
            if (slot->request && (slot->request == request || slot->request->address == address)) {
                return true;
            }
        }
        return false;
    };
    bool busy = std::any_of(writeSlots_.begin(), writeSlots_.end(),
                            [](const auto& slot) { return slot->request != nullptr; });
    if (start && !busy) {
        writePassTimer_.stop();
        // Requests of a pass cut short by a restart are still here and go with this one; those
        // a one-at-a-time pass had done (before "ParallelDevices" changed) go.
        const int done = std::max(0, writeIndex_ - (writeInFlight_.isEmpty() ? 1 : 2));
        // If a one-at-a-time pass stopped at writeIndex_ 5 with a write still in flight, 3
        // requests count as done and are removed here.
        for (int k = 0; k < done; ++k) {
            writeRequests_.remove(1LL);
        }
        writeIndex_ = 1;
        writeInFlight_.clear();
        buildWriteRequests();
    }
    for (const WriteRequestPtr& request : writeRequests_.all()) {
        const QString& address = request->address.isEmpty() ? request->key : request->address;
        if (inFlight(request, address)) {
            continue;
        }
        if (dropWriteToDemoted(*request)) {
            writeRequests_.remove(request->key);
            continue;
        }
        // The lowest slot index below parallel that holds no request; writeSlot creates it if
        // needed.
        std::optional<std::size_t> free;
        for (std::size_t k = 0; k < static_cast<std::size_t>(parallel) && !free; ++k) {
            if (k >= writeSlots_.size() || !writeSlots_[k]->request) {
                free = k;
            }
        }
        // With no free slot, the remaining requests wait until a slot ends, which calls
        // continueWrites again.
        if (!free) {
            break;
        }
        WriteSlot& slot = writeSlot(*free);
        slot.request = request;
        busy = true;
        restartTimer(*slot.timeout, state.parameters.writeTimeoutMs);
        if (DeviceStatus* device = deviceStatus_.find(address)) {
            deviceStatus_.writeSent(*device);
        }
        const QString url = writeUrl(*request);
        qCDebug(lcComm).noquote() << "write sent to" << address << url;
        slot.poller->startWrite(url);
        ++state.writeCount;
        diagnostic(url, QStringLiteral("S"), 0);
    }
    if (!busy && writeRequests_.count() == 0 && !writePassTimer_.isActive()) {
        restartTimer(writePassTimer_, state.parameters.writePassTimerMs);
    }
}

// Ends a slot's write whether it was answered or timed out: the request leaves the list and the
// slot becomes free. A time-out also cancels the transfer and counts a timed-out write for the
// device. A slot that holds no request, because it already ended or was cancelled, does nothing.
void DeviceEngine::writeSlotEnded(std::size_t index, bool answered) {
    WriteSlot& slot = *writeSlots_[index];
    slot.timeout->stop();
    const WriteRequestPtr request = std::exchange(slot.request, nullptr);
    if (!request) {
        return;
    }
    writeRequests_.remove(request->key);
    const QString& address = request->address.isEmpty() ? request->key : request->address;
    if (answered) {
        qCDebug(lcComm) << "write answered by" << address;
        diagnostic(QStringLiteral("Scrittura inviata correttamente"), QStringLiteral("S"), 0);
    } else {
        [[maybe_unused]] const bool cancelled = slot.poller->cancelWrite();
        qCInfo(lcComm) << "write to" << address << "timed out";
        if (DeviceStatus* device = deviceStatus_.find(address)) {
            deviceStatus_.writeTimedOut(*device);
        }
        diagnostic(Testo(Text::WriteTimedOut), QStringLiteral("S"), 0);
    }
    bool start = false;
    continueWrites(start);
}

// Slot 0's poller serves both modes. With a request in slot 0, it is acting as a parallel slot;
// otherwise the answer ends the one-at-a-time write in flight.
void DeviceEngine::writeAnswered(QByteArrayView) {
    if (writeSlots_.front()->request) {
        writeSlotEnded(0, true);
        return;
    }
    writeTimeout_.stop();
    qCDebug(lcComm) << "write answered by" << writeInFlight_;
    writeInFlight_.clear();
    diagnostic(QStringLiteral("Scrittura inviata correttamente"), QStringLiteral("S"), 0);
    bool start = false;
    continueWrites(start);
}

// Handles slot 0's time-out. In one-at-a-time mode, it cancels slot 0's transfers, counts a
// timed-out write for the device and moves on to the next request. Does nothing while closing.
void DeviceEngine::writeTimeoutTick() {
    if (currentState().closing) {
        return;
    }
    if (writeSlots_.front()->request) {
        writeSlotEnded(0, false);
        return;
    }
    writeTimeout_.stop();
    writePassTimer_.stop();
    writePoller_.cancelAll();
    qCInfo(lcComm) << "write to" << writeInFlight_ << "timed out";
    if (DeviceStatus* device = deviceStatus_.find(writeInFlight_)) {
        deviceStatus_.writeTimedOut(*device);
    }
    diagnostic(Testo(Text::WriteTimedOut), QStringLiteral("S"), 0);
    bool start = false;
    continueWrites(start);
}

// Starts a new pass with start set. In one-at-a-time mode, a write still in flight loses its
// time-out here and is carried into the new pass.
void DeviceEngine::writePassTick() {
    if (currentState().closing) {
        return;
    }
    if (!writeSlots_.front()->request) {
        writeTimeout_.stop();
    }
    writePassTimer_.stop();
    bool start = true;
    continueWrites(start);
}

// The read and write time-outs are not set here, because the senders take them from the parameters
// at every send.
void DeviceEngine::applyTimings(const ServerParameters& parameters) {
    setGroupInterval(1, parameters.group1TimerMs);
    setGroupInterval(2, parameters.group2TimerMs);
    setGroupInterval(3, parameters.group3TimerMs);
    setWritePassInterval(parameters.writePassTimerMs);
}

} // namespace opckvrn
