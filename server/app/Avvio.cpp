/*
 * Starts the server and drives its shutdown. Main fills default parameters in the shared
 * ServerState, creates the project and memory folders, reads the language, initializes the server
 * and loads the setup, returning whether the setup loaded. Chiusura runs the close as repeated
 * QueryUnload calls: the first asks and starts disconnecting clients, Timer2 repeats the attempt,
 * and the fourth attempt gives up. Once no client is connected, chiusuraFinale removes the tags
 * and stops the communication and the timers.
 */
#include "server/app/Avvio.h"

#include "server/app/Inizializzazione.h"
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

bool Main() {
    ServerState& state = CurrentState();
    state.ParametriServer.RetrySingolo = 5;
    state.ParametriServer.RetryLettura = 5;
    state.LogAbilitato = true;
    state.TempoServer = 250;

    QDir().mkpath(state.projectsFolder());
    QDir().mkpath(state.memoryFolder());

    state.CodiceLingua =
        static_cast<std::int16_t>(Settings(state.applicationFolder()).integer(Setting::Language));
    // The offset is 10000 only for language code 1105, and 0 for any other code.
    state.OffsetLingua = state.CodiceLingua == 1105 ? 10000 : 0;
    state.view().setCaption(kTitolo);

    InizializzaServer();
    ScriviLog(QStringLiteral("Avvio del Server"), kLogEvent);
    state.DebugAttivo = 0;

    QString last = QStringLiteral("*****");
    const bool loaded = LeggiSetup(last);
    state.toolkit().ResetServerRate(static_cast<std::uint32_t>(
        state.ParametriServer.timersistema > 0 ? state.ParametriServer.timersistema : 1000));
    return loaded;
}

Chiusura::Chiusura(bool headless) : headless_(headless) {
    // The timer repeats, but each Timer2Tick stops it first and QueryUnload restarts it, so each
    // tick is exactly one attempt.
    Timer2.setSingleShot(false);
    connect(&Timer2, &QTimer::timeout, this, &Chiusura::Timer2Tick);
}

bool Chiusura::QueryUnload(bool mayAsk) {
    ServerState& state = CurrentState();
    // Once any call arrives without permission to ask, the close stays unattended for every later
    // attempt.
    unattended_ = unattended_ || !mayAsk;
    if (asking_) {
        // A signal while the operator's close question is open: nobody may be there to answer
        // it, so it is taken as Yes.
        if (answerOpenQuestion) {
            answerOpenQuestion();
        }
        return false;
    }
    // Attempts count up across ticks. With clients that never leave, attempt 1 waits 1000 ms,
    // attempts 2 and 3 wait 500 ms each, and attempt 4 returns true with the warning, about 2 s
    // after the start.
    ++TentativiChiusura;
    if (TentativiChiusura >= 4) {
        if (unattended_) {
            qCWarning(lcApp).noquote() << Testo(Text::ClientsDoNotClose);
        } else {
            state.op().messageBox(Testo(Text::ClientsDoNotClose), Testo(Text::ClientErrorTitle),
                                  MessageIcon::Warning, MessageButtons::Ok);
        }
        return true;
    }
    // This is checked before the question, so with no clients connected the close finishes at once
    // without asking.
    if (state.toolkit().NumbrClientConnections() < 1) {
        chiusuraFinale();
        return true;
    }
    if (TentativiChiusura == 1) {
        bool yes = headless_ || unattended_;
        if (!yes) {
            asking_ = true;
            yes = state.op().messageBox(Testo(Text::ClientsWillBeDisconnected),
                                        Testo(Text::ClientsConnectedTitle), MessageIcon::None,
                                        MessageButtons::YesNo) == MessageAnswer::Yes;
            asking_ = false;
            // An unattended request that arrived while the box was open turns a No into Yes.
            yes = yes || unattended_;
        }
        // A No resets the count, so a later close starts again from the question.
        if (!yes) {
            Timer2.stop();
            TentativiChiusura = 0;
            state.InChiusura = false;
            return false;
        }
        state.ComunicazioneAttiva = false;
        state.RiavvioRichiesto = false;
        state.InChiusura = true;
        Timer2.setInterval(1000);
        state.toolkit().RequestDisconnect();
        if (stopCommunicationTimers) {
            stopCommunicationTimers();
        }
        state.systemTags().Timer5.stop();
        Timer2.start();
        return false;
    }
    // Attempts 2 and 3 repeat the disconnect request on a shorter interval.
    state.toolkit().RequestDisconnect();
    Timer2.setInterval(500);
    state.InChiusura = false;
    Timer2.start();
    return false;
}

void Chiusura::Timer2Tick() {
    Timer2.stop();
    if (unloadCommunication) {
        unloadCommunication();
    }
    // true means the close may go on, which chiusa announces.
    if (QueryUnload()) {
        emit chiusa();
    }
}

void Chiusura::chiusuraFinale() {
    ServerState& state = CurrentState();
    state.InChiusura = true;
    state.ComunicazioneAttiva = false;
    state.RiavvioRichiesto = false;
    for (const TagPtr& tag : state.Tags().all()) {
        // EsitoServer keeps only the result of the last tag removed.
        state.EsitoServer = tag->Rimuovi();
    }
    state.ReleaseTags();
    if (stopCommunicationTimers) {
        stopCommunicationTimers();
    }
    if (unloadCommunication) {
        unloadCommunication();
    }
    // No pause here: the transfers were cancelled by the unload and nothing is left in flight.
    state.systemTags().Timer5.stop();
    Timer2.stop();
    if (stopOtherTimers) {
        stopOtherTimers();
    }
}

} // namespace opckvrn
