/*
 * Runs the server's start-up and the close of the main window, both working on the one shared
 * ServerState. runStartup fixes retry counts and timing, creates the project and memory folders,
 * reads the language, initialises the server and loads the last project, then sets the toolkit's
 * rate from the project's system timer. CloseProtocol drives the close: queryUnload counts the
 * attempts, ends at once when no client is connected, and otherwise asks the clients to disconnect
 * and arms closeRetryTimer. Each tick of that timer unloads communication and calls queryUnload
 * again, emitting closed() once it returns true. Each callback is checked before it is called, so
 * any of them may be left empty.
 */
#include "server/app/Startup.h"

#include "server/app/ServerRegistration.h"
#include "server/config/SetupFile.h"
#include "server/core/EventLog.h"
#include "server/core/Logging.h"
#include "server/core/ServerState.h"
#include "server/core/Settings.h"
#include "server/core/SettingsKeys.h"
#include "server/core/StringTable.h"
#include "server/core/SystemTags.h"

#include <QDir>

namespace opckvrn {

void readLanguageSetting(ServerState& state) {
    state.languageCode =
        static_cast<std::int16_t>(Settings(state.applicationFolder()).integer(Setting::Language));
    // Worked case: code 1105 gives offset 10000, and any other code, 0 included, gives 0.
    state.languageOffset = state.languageCode == 1105 ? 10000 : 0;
}

bool runStartup() {
    ServerState& state = currentState();
    state.parameters.singleRetries = 5;
    state.parameters.readRetries = 5;
    state.logEnabled = true;
    state.serverTime = 250;

    // mkpath also creates missing parent folders and succeeds when the folder already exists; its
    // result is not checked.
    QDir().mkpath(state.projectsFolder());
    QDir().mkpath(state.memoryFolder());

    readLanguageSetting(state);
    state.view().setCaption(kTitle);

    initialiseServer();
    writeEventLog(QStringLiteral("Avvio del Server"), kLogEvent);
    state.debugActive = 0;

    QString last = QStringLiteral("*****");
    const bool loaded = loadProjectFile(last);
    // Set after the load so that it uses the loaded project's value; zero or negative falls back
    // to 1000, so 0 gives 1000 and 200 gives 200.
    state.toolkit().resetServerRate(static_cast<std::uint32_t>(
        state.parameters.systemTimerMs > 0 ? state.parameters.systemTimerMs : 1000));
    return loaded;
}

CloseProtocol::CloseProtocol(bool headless) : headless_(headless) {
    closeRetryTimer.setSingleShot(false);
    connect(&closeRetryTimer, &QTimer::timeout, this, &CloseProtocol::closeRetryTick);
}

bool CloseProtocol::queryUnload(bool mayAsk) {
    ServerState& state = currentState();
    // Sticky: once any call comes without mayAsk, every later attempt stays unattended, including
    // the timer ticks that call with the default true.
    unattended_ = unattended_ || !mayAsk;
    // asking_ is true only while the question box is open, so this branch is a second call made
    // during that box; answering it lets the outer call go on, and that call then sees yes ||
    // unattended_.
    if (asking_) {
        // A signal while the operator's close question is open: nobody may be there to answer
        // it, so it is taken as Yes.
        if (answerOpenQuestion) {
            answerOpenQuestion();
        }
        return false;
    }
    ++closeAttempts;
    // Attempt 1 asks, attempts 2 and 3 retry after 500 ms, and attempt 4 only warns and lets the
    // server end, whether or not clients are still connected.
    if (closeAttempts >= 4) {
        if (unattended_) {
            qCWarning(lcApp).noquote() << Testo(Text::ClientsDoNotClose);
        } else {
            state.op().messageBox(Testo(Text::ClientsDoNotClose), Testo(Text::ClientErrorTitle),
                                  MessageIcon::Warning, MessageButtons::Ok);
        }
        return true;
    }
    // With no client left, the close finishes on any attempt below the fourth.
    if (state.toolkit().numbrClientConnections() < 1) {
        finishClose();
        return true;
    }
    if (closeAttempts == 1) {
        bool yes = headless_ || unattended_;
        if (!yes) {
            asking_ = true;
            yes = state.op().messageBox(Testo(Text::ClientsWillBeDisconnected),
                                        Testo(Text::ClientsConnectedTitle), MessageIcon::None,
                                        MessageButtons::YesNo) == MessageAnswer::Yes;
            asking_ = false;
            yes = yes || unattended_;
        }
        // On No the counter goes back to 0, so a later close starts again from attempt 1 with the
        // question.
        if (!yes) {
            closeRetryTimer.stop();
            closeAttempts = 0;
            state.closing = false;
            return false;
        }
        state.communicationActive = false;
        state.restartRequested = false;
        state.closing = true;
        // The first retry waits 1000 ms; the later retries, set below, wait 500 ms.
        closeRetryTimer.setInterval(1000);
        state.toolkit().requestDisconnect();
        if (stopCommunicationTimers) {
            stopCommunicationTimers();
        }
        state.systemTags().refreshTimer.stop();
        closeRetryTimer.start();
        return false;
    }
    state.toolkit().requestDisconnect();
    closeRetryTimer.setInterval(500);
    state.closing = false;
    closeRetryTimer.start();
    return false;
}

void CloseProtocol::closeRetryTick() {
    // The timer repeats, so it is stopped first; queryUnload starts it again when another attempt
    // is needed.
    closeRetryTimer.stop();
    if (unloadCommunication) {
        unloadCommunication();
    }
    if (queryUnload()) {
        emit closed();
    }
}

void CloseProtocol::finishClose() {
    ServerState& state = currentState();
    state.closing = true;
    state.communicationActive = false;
    state.restartRequested = false;
    for (const TagPtr& tag : state.allTags().all()) {
        // Each result overwrites the previous one, so the last tag's result stays; with no tags
        // the flag keeps its value.
        state.serverRegistered = tag->removeItem();
    }
    // Released only after the loop, which walks these tags.
    state.releaseTags();
    if (stopCommunicationTimers) {
        stopCommunicationTimers();
    }
    if (unloadCommunication) {
        unloadCommunication();
    }
    // No pause here: the transfers were cancelled by the unload and nothing is left in flight.
    state.systemTags().refreshTimer.stop();
    closeRetryTimer.stop();
    if (stopOtherTimers) {
        stopOtherTimers();
    }
}

} // namespace opckvrn
