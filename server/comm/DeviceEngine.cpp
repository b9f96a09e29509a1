#include "server/comm/DeviceEngine.h"

#include "server/comm/CreaComandi.h"
#include "server/comm/DeviceAnswer.h"
#include "server/comm/DeviceValues.h"
#include "server/core/DataTypes.h"
#include "server/core/EventLog.h"
#include "server/core/Logging.h"
#include "server/core/ServerState.h"
#include "server/core/Settings.h"
#include "server/core/StringTable.h"
#include "server/core/TagServer.h"
#include "toolbox/Base64.h"

#include <QLocale>
#include <QSet>

#include <type_traits>

namespace opckvrn {

namespace {

const QString kClientName = QStringLiteral("OPC SERVER KVRN");
const QString kErrore = QStringLiteral("Errore");

constexpr int kWatchdogMs = 10000;
constexpr int kPauseEmptyMs = 800;
constexpr int kPauseIdleMs = 30;
constexpr int kRuntimeRetryMs = 30000;
// Limits of one write pass.
constexpr int kMaxWriteVariables = 40;
constexpr long long kMaxQueuedWrites = 250;
// What an overflowing value does to its command's time-out counter.
constexpr std::int32_t kOverflowTimeouts = 6;

QString spaces(int n) {
    return QString(n, QLatin1Char(' '));
}

// A value the tag publishes for an answer; the array elements of one decoded answer.
template <typename T> Variant arrayValue(const std::vector<T>& elements) {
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

bool isArrayWrite(const Comando& command) {
    // A one-element array has upper bound 0 like a simple value; the tag's array type tells.
    return command.ArrayCom != 0 || IsArrayType(command.SizeArray);
}

} // namespace

DeviceEngine::DeviceEngine(RuntimeFactory runtimeFactory, QObject* parent)
    : QObject(parent), runtimeFactory_(std::move(runtimeFactory)) {
    if (!runtimeFactory_) {
        runtimeFactory_ = CreaPclient;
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
    connect(&writePoller_, &netpull::HttpPoller::answered, this, &DeviceEngine::writeAnswered);
}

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

void DeviceEngine::load() {
    ServerState& state = CurrentState();
    if (state.InChiusura) {
        return;
    }
    restartTimer(groupTimers_[0], state.ParametriServer.timergruppo1);
    restartTimer(groupTimers_[1], state.ParametriServer.timergruppo2);
    restartTimer(groupTimers_[2], state.ParametriServer.timergruppo3);
    writePassTimer_.setInterval(std::max(0, state.ParametriServer.timerscrittura));

    runtimeInstalled_ = true;
    runtimeClient_ = runtimeFactory_();
    if (!runtimeClient_) {
        runtimeText_ = Testo(Text::RuntimeRequired);
        setRuntimeCheck(false);
        runtimeInstalled_ = false;
        return;
    }
    connect(runtimeClient_.get(), &RuntimeClient::Connessione, this,
            &DeviceEngine::runtimeClientConnected);
    connect(runtimeClient_.get(), &RuntimeClient::Disconnessione, this,
            &DeviceEngine::runtimeClientDisconnected);
    connect(runtimeClient_.get(), &RuntimeClient::ConnectionError, this,
            &DeviceEngine::runtimeClientFailed);
    connect(runtimeClient_.get(), &RuntimeClient::Stato, this,
            &DeviceEngine::runtimeStationChanged);
    runtimeReconnectTimer_.start(kRuntimeRetryMs);
    runtimeText_ = Testo(Text::RuntimeInstalled);
    if (!runtimeClient_->IsConnected()) {
        QString empty;
        runtimeClient_->Connect(kClientName, empty);
    }
}

void DeviceEngine::stopTimers() {
    for (QTimer& timer : groupTimers_) {
        timer.stop();
    }
    for (QTimer* timer : {&readCycleTimer_, &readTimeout_, &readWatchdog_, &runtimeReconnectTimer_,
                          &writePassTimer_, &writeTimeout_}) {
        timer->stop();
    }
}

void DeviceEngine::setGroupInterval(int group, int intervalMs) {
    groupTimers_.at(group - 1).setInterval(intervalMs);
}

void DeviceEngine::setWritePassInterval(int intervalMs) {
    writePassTimer_.setInterval(intervalMs);
}

void DeviceEngine::setReadCycleInterval(int intervalMs) {
    readCycleTimer_.setInterval(intervalMs);
}

void DeviceEngine::unload() {
    if (unloading_) {
        return;
    }
    unloading_ = true;
    readPoller_.cancelAll();
    writePoller_.cancelAll();
    stopTimers();
    if (runtimeInstalled_ && runtimeClient_) {
        // Its last events would find the engine gone.
        disconnect(runtimeClient_.get(), nullptr, this, nullptr);
        if (runtimeClient_->IsConnected()) {
            runtimeClient_->Disconnect();
        }
        runtimeClient_.reset();
    }
    currentRead_.reset();
    unloading_ = false;
}

// ---------------------------------------------------------------------------------------------
// Read chain

void DeviceEngine::diagnostic(const QString& text, const QString& kind, int retry) {
    ServerState& state = CurrentState();
    if (state.InChiusura) {
        return;
    }
    state.view().addDiagnostic(text, kind, retry);
}

bool DeviceEngine::diagnosticsWanted() const {
    ServerState& state = CurrentState();
    return !state.InChiusura && state.view().showsDiagnostics();
}

void DeviceEngine::continueReads(bool& start, const QString&) {
    if (CurrentState().InChiusura) {
        return;
    }
    readCycleStep(start);
}

void DeviceEngine::continueWrites(bool& start, const QString&) {
    if (CurrentState().InChiusura) {
        return;
    }
    sendNextWrite(start);
}

void DeviceEngine::rebuildReadCommands() {
    namesCache_.clear();
    opckvrn::CreaComandi(readCommands_);
    // Every address of the project is a device, polled or not.
    std::vector<std::pair<QString, QString>> devices;
    QSet<QString> seen;
    for (const TagPtr& tag : CurrentState().Tags().all()) {
        if (!tag->Dispositivo.isEmpty() && !seen.contains(tag->Dispositivo)) {
            seen.insert(tag->Dispositivo);
            devices.emplace_back(tag->Dispositivo, tag->NomeDispositivo);
        }
    }
    readDevice_ = nullptr;
    const std::uint64_t generation = deviceStatus_.generation();
    deviceStatus_.SetDevices(devices);
    if (deviceStatus_.generation() != generation) {
        emit devicesChanged();
    }
}

void DeviceEngine::readCycleStep(bool& start) {
    ServerState& state = CurrentState();
    if (state.InChiusura) {
        return;
    }
    cycleDeadline_.setRemainingTime(kWatchdogMs);
    if (!readWatchdog_.isActive()) {
        readWatchdog_.start(kWatchdogMs);
    }

    if (!state.ComunicazioneAttiva) {
        readPoller_.cancelAll();
        writePoller_.cancelAll();
        readCycleTimer_.start(kPauseEmptyMs);
        if (!state.RiavvioRichiesto) {
            for (const TagPtr& tag : state.Tags().all()) {
                if (!tag->ConnessioneAttiva) {
                    continue;
                }
                if (tag->Qualita != kQualityUncertain) {
                    tag->UpdateOPC(Variant(std::int16_t{0}), kQualityUncertain);
                }
                tag->ConnessioneAttiva = false;
                tag->SospendiUpdate();
            }
        } else {
            state.ComunicazioneAttiva = true;
        }
        return;
    }

    if (start || state.RiavvioRichiesto) {
        readIndex_ = 1;
        rebuildReadCommands();
        qCDebug(lcComm) << (start ? "engine started:" : "engine restarted:")
                        << readCommands_.Count() << "read commands";
        bool writeStart = true;
        continueWrites(writeStart);
        state.RiavvioRichiesto = false;
        start = false;
        readCycleTimer_.stop();
    }

    const int count = static_cast<int>(readCommands_.Count());
    if (count == 0) {
        readCycleTimer_.start(kPauseEmptyMs);
        return;
    }
    // The scan must come back to where it began, so that position has to exist.
    readIndex_ = std::clamp(readIndex_, 1, count);
    const int first = readIndex_;
    for (;;) {
        readIndex_ = readIndex_ >= count ? 1 : readIndex_ + 1;
        const ComandoPtr command = readCommands_.Item(readIndex_);
        if (command && command->Ric) {
            sendRead(state.ParametriServer.timeoutlettura, command);
            command->SettaRic(false);
            return;
        }
        if (readIndex_ == first) {
            readCycleTimer_.start(kPauseIdleMs);
            return;
        }
    }
}

void DeviceEngine::sendRead(std::int32_t timeoutMs, const ComandoPtr& C) {
    ServerState& state = CurrentState();
    if (state.InChiusura || !C) {
        return;
    }
    currentRead_ = C;
    restartTimer(readTimeout_, timeoutMs);
    readDevice_ = deviceStatus_.Find(C->IP);
    if (readDevice_ != nullptr) {
        deviceStatus_.ReadSent(*readDevice_);
    }
    readClock_.start();
    const QString text = C->Comando_.text();
    if (C->ArrayCom != 0) {
        diagnostic(C->IP + spaces(7) + C->VarOPC + Testo(Text::CommandPrefix) + text,
                   QStringLiteral("L"), C->Ntimeout);
        readPoller_.startRead(QStringLiteral("http://") + C->IP +
                              QStringLiteral("/goform/readArray?") + text);
        ++state.NumeroLetture;
        return;
    }
    auto cached = namesCache_.constFind(C.get());
    if (cached == namesCache_.constEnd()) {
        if (std::optional<QList<QByteArray>> names =
                comm::NamesFromCommandText(text.toLatin1(), C->NumeroVariabili)) {
            Names entry{std::move(*names), {}};
            for (const QByteArray& name : entry.bytes) {
                entry.text.append(QString::fromLatin1(name));
            }
            cached = namesCache_.insert(C.get(), std::move(entry));
        }
    }
    if (cached == namesCache_.constEnd()) {
        // The time-out handling takes over.
        names_.clear();
        variableNames_.clear();
        diagnostic(Testo(Text::ReadErrorNetworkDown), QStringLiteral("LR"), 0);
        restartTimer(readTimeout_, timeoutMs);
        return;
    }
    names_ = cached->bytes;
    variableNames_ = cached->text;
    if (diagnosticsWanted()) {
        diagnostic(C->IP + spaces(7) + Testo(Text::SingleVariablesCommandPrefix) + text,
                   QStringLiteral("L"), C->Ntimeout);
    }
    readPoller_.startRead(QStringLiteral("http://") + C->IP +
                          QStringLiteral("/goform/readVariable?novars=") +
                          QString::number(C->NumeroVariabili) + text);
    ++state.NumeroLetture;
}

void DeviceEngine::readAnswered(const QString& body) {
    readTimeout_.stop();
    if (CurrentState().ComunicazioneAttiva) {
        processReadAnswer(body);
    }
}

void DeviceEngine::readTimeoutTick() {
    if (CurrentState().InChiusura) {
        return;
    }
    readTimeout_.stop();
    // A late answer must not restart the chain beside the one the time-out continues.
    [[maybe_unused]] const bool cancelled = readPoller_.cancelRead();
    readTimedOut_ = true;
    processReadAnswer(QString());
}

void DeviceEngine::processReadAnswer(const QString& R) {
    ServerState& state = CurrentState();
    if (state.InChiusura) {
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
    if (readTimedOut_ || transferFailed_) {
        handleTimeout();
        return;
    }
    // The time-out counter is reset by a usable answer only (see the handlers).
    if (currentRead_->ArrayCom != 0) {
        handleArrayAnswer(R);
    } else {
        handleSimpleAnswer(R);
    }
}

void DeviceEngine::handleTimeout() {
    const ComandoPtr command = currentRead_;
    readTimedOut_ = false;
    transferFailed_ = false;
    diagnostic(command->IP + spaces(6) + Testo(Text::ReadBufferError), QStringLiteral("LR"), 0);
    const QString& cause = readPoller_.readError();
    if (readDevice_ != nullptr) {
        // A transfer that failed (refused, HTTP status ...) says why; the engine still waits for
        // its time-out, so only a read without a cause went unanswered.
        const int retries = CurrentState().ParametriServer.RetryLettura;
        if (cause.isEmpty()) {
            deviceStatus_.ReadTimedOut(*readDevice_, retries);
        } else {
            deviceStatus_.ReadFailed(*readDevice_, cause, retries);
        }
    }
    qCDebug(lcComm).noquote() << "read" << command->ID() << "of" << command->IP << "failed:"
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
        deviceStatus_.ReadAnswered(*readDevice_,
                                   static_cast<double>(readClock_.nsecsElapsed()) / 1e6);
    } else {
        deviceStatus_.ReadFailed(*readDevice_, QStringLiteral("answer not usable"),
                                 CurrentState().ParametriServer.RetryLettura);
    }
}

QString DeviceEngine::readName(const Comando& command) {
    // The key is address, group and "_" packet or "A" array number.
    const QString group = QString::number(command.Gruppo.toI4().value_or(0));
    const QString prefix = command.IP + group;
    const QString& id = command.ID();
    if (!id.startsWith(prefix) || id.size() < prefix.size() + 2) {
        return QStringLiteral("read ") + id;
    }
    const QString number = id.mid(prefix.size() + 1);
    return (id.at(prefix.size()) == QLatin1Char('A') ? QStringLiteral("array read ")
                                                     : QStringLiteral("read ")) +
           number + QStringLiteral(" of group ") + group;
}

void DeviceEngine::countAnswer(Comando& command) {
    if (command.Ntimeout >= CurrentState().ParametriServer.RetryLettura &&
        failingDevices_.remove(command.IP)) {
        qCInfo(lcComm).noquote() << "device" << command.IP << "answers again";
    }
    command.Ntimeout = 0;
}

void DeviceEngine::degrade(OPCTag& tag) {
    markValueRefused(tag);
    AggiornaVista(tag.ID(), QStringLiteral("v"));
}

void DeviceEngine::countFailedRead(Comando& command) {
    ServerState& state = CurrentState();
    ++command.Ntimeout;
    const std::int32_t retries = state.ParametriServer.RetryLettura;
    if (command.Ntimeout == retries) {
        // Once per device when it starts failing, not for each of its reads; the repetitions
        // go to the debug log.
        if (!failingDevices_.contains(command.IP)) {
            failingDevices_.insert(command.IP);
            qCWarning(lcComm).noquote()
                << "device" << command.IP << "gave no usable answer to" << readName(command)
                << retries << "times in a row: its items degrade";
        } else {
            qCDebug(lcComm).noquote() << "device" << command.IP << "gave no usable answer to"
                                      << readName(command) << retries << "times in a row";
        }
    }
    if (command.Ntimeout >= retries) {
        const auto degradeId = [&](const QString& id) {
            if (const TagPtr tag = state.Tags().Item(id)) {
                degrade(*tag);
            }
        };
        if (command.ArrayCom != 0) {
            degradeId(command.VarOPC);
        } else if (command.NomeSimbolico) {
            const QStringList& ids = *command.NomeSimbolico;
            for (int k = 1; k <= command.NumeroVariabili && k < ids.size(); ++k) {
                degradeId(ids[k]);
            }
        }
    }
    if (command.Ntimeout > retries) {
        command.Ntimeout = retries;
    }
}

void DeviceEngine::handleSimpleAnswer(const QString& R) {
    ServerState& state = CurrentState();
    const ComandoPtr command = currentRead_;
    const int count = command->NumeroVariabili;
    const QByteArray answer = R.toLatin1();
    // Names are taken from the request actually sent; a command that could not be sent finds
    // none and fails the search like a missing name.
    const comm::SimpleAnswer parsed = names_.size() == count
                                          ? comm::ParseSimpleAnswer(answer, names_)
                                          : comm::SimpleAnswer{{}, true};
    if (diagnosticsWanted()) {
        const QString prefix = command->IP + spaces(6) + QStringLiteral(" Lettura");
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
        qCDebug(lcComm) << "unusable answer from" << command->IP << "of" << answer.size()
                        << "bytes";
        countDeviceAnswer(false);
        countFailedRead(*command);
        bool start = false;
        continueReads(start);
        return;
    }
    countDeviceAnswer(true);
    countAnswer(*command);

    const QLocale locale;
    const std::int32_t retryLimit = state.ParametriServer.RetrySingolo;
    const QStringList empty;
    const QStringList& ids = command->NomeSimbolico ? *command->NomeSimbolico : empty;
    for (int k = 1; k <= count; ++k) {
        const TagPtr tag = k < ids.size() ? state.Tags().Item(ids[k]) : nullptr;
        if (!tag) {
            continue;
        }
        const QByteArray& value = parsed.values[static_cast<std::size_t>(k - 1)];
        if (value == comm::kFailedValue) {
            if (tag->Retry > retryLimit) {
                degrade(*tag);
            } else {
                ++tag->Retry;
            }
            continue;
        }
        tag->Retry = 0;
        const comm::ConvertedValue converted =
            comm::ConvertReadValue(QString::fromLatin1(value), tag->TipoDati, locale);
        if (converted.status == comm::ConversionStatus::Overflow) {
            command->Ntimeout = kOverflowTimeouts;
        }
        if (converted.status != comm::ConversionStatus::Ok) {
            // The device's value cannot be shown: the item keeps the last value it could hold,
            // never as Good, and says the type does not fit rather than that the link is down.
            qCDebug(lcComm) << "value" << value << "of" << tag->ID() << "does not fit type"
                            << tag->TipoDati;
            tag->UpdateOPC(tag->Valore, kQualityConfigError);
            AggiornaVista(tag->ID(), QStringLiteral("v"));
            continue;
        }
        tag->UpdateOPC(converted.value, kQualityGood);
        // The list and the stored value take what clients were sent, so a later republication
        // with a degraded quality repeats the same value and type.
        AggiornaVista(tag->ID(), QStringLiteral("v"));
    }
    bool start = false;
    continueReads(start);
}

void DeviceEngine::handleArrayAnswer(const QString& R) {
    ServerState& state = CurrentState();
    const ComandoPtr command = currentRead_;
    const QString head = command->IP + spaces(7) + command->VarOPC;
    const TagPtr tag = state.Tags().Item(command->VarOPC);
    const QByteArray answer = R.toLatin1();
    const int type = tag ? tag->TipoDati : 0;
    // The name actually asked for; a text without one matches no answer.
    const QByteArray text = command->Comando_.text().toLatin1();
    const std::optional<QByteArrayView> name = comm::ArrayNameFromCommandText(text);
    const comm::ArrayAnswer parsed =
        name ? comm::ParseArrayAnswer(answer, *name, type, command->ArrayCom)
             : comm::ArrayAnswer{comm::ArrayAnswerStatus::OtherName, {}};
    bool start = false;
    switch (parsed.status) {
    case comm::ArrayAnswerStatus::Malformed:
    case comm::ArrayAnswerStatus::WrongSize:
    case comm::ArrayAnswerStatus::OtherName:
        countDeviceAnswer(false);
        // Bytes that are not the array asked for are no value of it.
        if (tag) {
            degrade(*tag);
        }
        qCDebug(lcComm) << "unusable array answer from" << command->IP << "for" << command->VarOPC
                        << "of" << answer.size() << "bytes";
        diagnostic(head + QStringLiteral("  Risposta: Lettura non corretta") + R,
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
                        tag->UpdateOPC(arrayValue(elements), kQualityGood);
                    } else {
                        tag->UpdateOPC(tag->Valore, kQualityGood);
                    }
                },
                parsed.elements);
            AggiornaVista(tag->ID(), QStringLiteral("v"));
        }
        break;
    case comm::ArrayAnswerStatus::NotAnArray:
        countDeviceAnswer(true);
        countAnswer(*command);
        break;
    }
    diagnostic(head + QStringLiteral("  Risposta: ") + R, QStringLiteral("LR"), 0);
    continueReads(start);
}

void DeviceEngine::markValueRefused(OPCTag& TagOPC) {
    // A value refused for its type leaves the last good one in place.
    const bool wasGood = TagOPC.Qualita == kQualityGood || TagOPC.Qualita == kQualityLastKnown ||
                         TagOPC.Qualita == kQualityConfigError;
    TagOPC.UpdateOPC(TagOPC.Valore, wasGood ? kQualityLastKnown : kQualityBad);
}

void DeviceEngine::readCycleTick() {
    if (CurrentState().InChiusura) {
        return;
    }
    readCycleTimer_.stop();
    bool start = false;
    continueReads(start);
}

void DeviceEngine::readWatchdogTick() {
    if (CurrentState().InChiusura) {
        return;
    }
    qCDebug(lcComm) << "watchdog: read cycle quiet for" << kWatchdogMs << "ms, resumed";
    diagnostic(QStringLiteral("Restart"), QStringLiteral("C"), 0);
    bool start = false;
    continueReads(start);
}

void DeviceEngine::groupTick(int group) {
    if (CurrentState().InChiusura) {
        return;
    }
    for (const ComandoPtr& command : readCommands_.all()) {
        if (command->Gruppo.toI4().value_or(-1) != group) {
            continue;
        }
        if (!command->PPP) {
            command->SettaRic(true);
        } else if (!gatePPP(*command, group)) {
            return;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// PPP stations

bool DeviceEngine::gatePPP(Comando& command, int group) {
    ServerState& state = CurrentState();
    if (!runtimeConnected_) {
        const TagPtr enable =
            state.Tags().Item(QStringLiteral("PPP_Enable_") + command.NomeDispositivo);
        if (!enable) {
            return false;
        }
        const std::optional<bool> enabled = enable->Valore.toBool();
        if (!enabled) {
            return false;
        }
        command.SettaRic(*enabled);
        return true;
    }
    const std::shared_ptr<StatoPPP> station = pppStations_.find(command.NomeDispositivo);
    if (!station) {
        command.SettaRic(false);
        diagnostic(Testo(Text::PppStationMissing) + QStringLiteral(": ") + command.NomeDispositivo,
                   QStringLiteral("C"), 0);
        return true;
    }
    if (station->Leggibile()) {
        command.SettaRic(true);
        return true;
    }
    state.Tags().forEach([group](OPCTag& tag) {
        if (tag.PPP == 1 && tag.Gruppo == group && tag.Qualita != kQualityLastKnown) {
            tag.UpdateOPC(tag.Valore, kQualityLastKnown);
        }
    });
    command.SettaRic(false);
    return true;
}

void DeviceEngine::runtimeReconnectTick() {
    if (CurrentState().InChiusura || !runtimeClient_ || runtimeClient_->IsConnected()) {
        return;
    }
    QString empty;
    runtimeClient_->Connect(kClientName, empty);
}

void DeviceEngine::runtimeClientConnected() {
    if (CurrentState().InChiusura || !runtimeClient_) {
        return;
    }
    runtimeConnected_ = true;
    runtimeReconnectTimer_.stop();
    setRuntimeCheck(true);
    pppStations_.clear();
    const QStringList names = runtimeClient_->StationNames();
    for (const QString& name : names) {
        if (name.isEmpty()) {
            continue;
        }
        // A name listed twice keeps its first entry.
        auto station = std::make_shared<StatoPPP>();
        station->NomeVRN = name;
        pppStations_.add(name, station);
    }
    for (const QString& name : names) {
        if (!name.isEmpty() && runtimeClient_) {
            runtimeClient_->WatchStation(name);
        }
    }
}

void DeviceEngine::runtimeClientDisconnected() {
    if (CurrentState().InChiusura) {
        return;
    }
    runtimeConnected_ = false;
    runtimeReconnectTimer_.start(kRuntimeRetryMs);
    setRuntimeCheck(false);
}

void DeviceEngine::runtimeClientFailed(std::int32_t) {
    if (CurrentState().InChiusura) {
        return;
    }
    runtimeConnected_ = false;
    setRuntimeCheck(false);
}

void DeviceEngine::runtimeStationChanged(const QString& station, std::int32_t state) {
    if (CurrentState().InChiusura) {
        return;
    }
    // A station the runtime did not list at connection is not ours to gate.
    if (const std::shared_ptr<StatoPPP> entry = pppStations_.find(station)) {
        entry->StatoStazione = state;
    }
}

void DeviceEngine::setRuntimeCheck(bool checked) {
    if (checked == runtimeCheck_) {
        return;
    }
    runtimeCheck_ = checked;
    ServerState& state = CurrentState();
    Settings(state.applicationFolder()).writeFlag(Setting::PppEnable, runtimeConnected_);
    if (!runtimeConnected_) {
        state.Tags().forEach([](OPCTag& tag) {
            if (tag.PPP == 1) {
                tag.UpdateOPC(tag.Valore, kQualityNotConnected);
            }
        });
    }
    emit runtimeCheckChanged(checked);
}

// ---------------------------------------------------------------------------------------------
// Write chain

void DeviceEngine::buildWriteRequests() {
    ServerState& state = CurrentState();
    Comands& queue = state.CodaScritture;
    const QLocale locale;
    for (const ComandoPtr& queued : queue.all()) {
        if (isArrayWrite(*queued)) {
            queueArrayWrite(*queued);
            queue.Delete(queued->ID());
            continue;
        }
        writeCommands_.AddScr(queued->IP, QString());
        const ComandoPtr request = writeCommands_.Item(queued->IP);
        if (!request) {
            continue;
        }
        if (request->NumeroVariabili >= kMaxWriteVariables) {
            continue;
        }
        const std::optional<QString> valueText = queued->Gruppo.toText(locale);
        if (!valueText) {
            qCWarning(lcComm) << "write to" << queued->IP << queued->Comando_.text()
                              << "dropped: the value has no text form";
            ScriviLog(QStringLiteral("Errore comando scrittura 12308") +
                          QStringLiteral("Tipo non corrispondente"),
                      kErrore);
            queue.Delete(queued->ID());
            continue;
        }
        const int k = request->NumeroVariabili + 1;
        request->Comando_ =
            Variant(request->Comando_.text() + QStringLiteral("&var") + QString::number(k) +
                    QLatin1Char('=') + queued->Comando_.text());
        request->Valore = Variant(request->Valore.text() + QStringLiteral("&value") +
                                  QString::number(k) + QLatin1Char('=') + *valueText);
        request->NumeroVariabili = static_cast<std::int16_t>(k);
        queue.Delete(queued->ID());
    }
    if (queue.Count() > kMaxQueuedWrites) {
        qCWarning(lcComm) << "write queue overflow:" << queue.Count() << "writes discarded";
        ScriviLog(QStringLiteral("Scritture client superiore capacità Server cancellate 250 "
                                 "scritture"),
                  kErrore);
        queue.clear();
    }
}

void DeviceEngine::queueArrayWrite(const Comando& queued) {
    // After a restart carried requests over, the count no longer gives a free key: a surviving
    // request may hold it, and taking it over would lose that write.
    long long number = writeCommands_.Count() + 1;
    QString key;
    do {
        key = queued.IP + QLatin1Char('_') + QString::number(number++);
    } while (writeCommands_.find(key));
    writeCommands_.AddScr(key, QString());
    const ComandoPtr request = writeCommands_.Item(key);
    if (!request) {
        return;
    }
    request->ArrayCom = queued.ArrayCom;
    request->SizeArray = queued.SizeArray;
    request->IP = queued.IP;
    const std::optional<QByteArray> bytes = comm::EncodeArrayWrite(queued.Gruppo, queued.SizeArray);
    if (!bytes) {
        // Dropped with a log line: left in the queue it would fail again every pass.
        qCWarning(lcComm) << "array write to" << queued.IP << queued.Comando_.text()
                          << "dropped: the value does not fit array type" << queued.SizeArray;
        ScriviLog(QStringLiteral("Errore comando scrittura 12308") +
                      QStringLiteral("Tipo non corrispondente"),
                  kErrore);
        writeCommands_.Delete(key);
        return;
    }
    request->Valore =
        Variant(QString::fromLatin1(toolbox::Base64Encode(*bytes, toolbox::Base64Lines::Crlf76)));
    // Line breaks mean nothing inside a URL: the request carries the text unbroken, which any
    // Base64 decoder reads the same.
    const QString unbroken = QString::fromLatin1(toolbox::Base64Encode(*bytes));
    const int size = static_cast<int>(bytes->size());
    request->Comando_ = Variant(QStringLiteral("var=") + queued.Comando_.text() +
                                QStringLiteral("&offset=0&size=") + QString::number(size) +
                                QStringLiteral("&value=") + unbroken);
    ++request->NumeroVariabili;
}

void DeviceEngine::sendNextWrite(bool start) {
    ServerState& state = CurrentState();
    if (state.InChiusura || !state.ComunicazioneAttiva) {
        return;
    }
    const int pauseMs = state.ParametriServer.timerscrittura;
    if (start || writeIndex_ == 1) {
        writePassTimer_.stop();
        // A pass cut short by a restart still holds its requests: those answered or timed out
        // go, the one in flight (cancelled) and the unsent ones are sent again with this pass.
        const int sent = writeIndex_ - 1;
        const int done = std::max(0, writeInFlight_.isEmpty() ? sent : sent - 1);
        if (sent > 0) {
            qCDebug(lcComm) << "write pass resumed:" << done << "done,"
                            << writeCommands_.Count() - done << "carried over";
        }
        for (int k = 0; k < done; ++k) {
            writeCommands_.Delete(1LL);
        }
        writeInFlight_.clear();
        writeIndex_ = 1;
        buildWriteRequests();
    }
    const int count = static_cast<int>(writeCommands_.Count());
    if (count == 0) {
        restartTimer(writePassTimer_, pauseMs);
        return;
    }
    if (writeIndex_ > count || writeIndex_ < 1) {
        writeIndex_ = 1;
        writeTimeout_.stop();
        restartTimer(writePassTimer_, pauseMs);
        writeCommands_.clear();
        return;
    }
    const ComandoPtr request = writeCommands_.Item(writeIndex_);
    ++writeIndex_;
    if (!request) {
        return;
    }
    const int timeoutMs = state.ParametriServer.timeoutscrittura;
    QString url;
    if (isArrayWrite(*request)) {
        url = QStringLiteral("http://") + request->IP + QStringLiteral("/goform/writeArray?") +
              request->Comando_.text();
    } else {
        url = QStringLiteral("http://") + request->ID() +
              QStringLiteral("/goform/writeVariable?novars=") +
              QString::number(request->NumeroVariabili) + request->Comando_.text() +
              QLatin1Char('&') + request->Valore.text();
    }
    restartTimer(writeTimeout_, timeoutMs);
    writeInFlight_ = request->IP.isEmpty() ? request->ID() : request->IP;
    if (DeviceStatus* device = deviceStatus_.Find(writeInFlight_)) {
        deviceStatus_.WriteSent(*device);
    }
    qCDebug(lcComm).noquote() << "write sent to" << writeInFlight_ << url;
    writePoller_.startWrite(url);
    ++state.NumeroScritture;
    diagnostic(url, QStringLiteral("S"), 0);
}

void DeviceEngine::writeAnswered(const QString&) {
    writeTimeout_.stop();
    qCDebug(lcComm) << "write answered by" << writeInFlight_;
    writeInFlight_.clear();
    diagnostic(QStringLiteral("Scrittura inviata correttamente"), QStringLiteral("S"), 0);
    bool start = false;
    continueWrites(start);
}

void DeviceEngine::writeTimeoutTick() {
    if (CurrentState().InChiusura) {
        return;
    }
    writeTimeout_.stop();
    writePassTimer_.stop();
    writePoller_.cancelAll();
    qCInfo(lcComm) << "write to" << writeInFlight_ << "timed out";
    if (DeviceStatus* device = deviceStatus_.Find(writeInFlight_)) {
        deviceStatus_.WriteTimedOut(*device);
    }
    diagnostic(Testo(Text::WriteTimedOut), QStringLiteral("S"), 0);
    bool start = false;
    continueWrites(start);
}

void DeviceEngine::writePassTick() {
    if (CurrentState().InChiusura) {
        return;
    }
    writeTimeout_.stop();
    writePassTimer_.stop();
    bool start = true;
    continueWrites(start);
}

void DeviceEngine::applyTimings(const ParametriServerT& parameters) {
    setGroupInterval(1, parameters.timergruppo1);
    setGroupInterval(2, parameters.timergruppo2);
    setGroupInterval(3, parameters.timergruppo3);
    setWritePassInterval(parameters.timerscrittura);
}

} // namespace opckvrn
