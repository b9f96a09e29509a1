/*
 * Starts and ends the server around one communication engine held in a function-local static. Main
 * sets defaults, reads the language setting, initialises the server, reads the last project and
 * then creates, loads and enables the engine. ChiusuraFinale removes every tag and unloads and
 * destroys the engine, after which Comunicazione returns nullptr. RichiestaChiusura ends at once
 * only when no client is connected; otherwise it asks the clients to disconnect and returns false.
 */
#include "server/core/Avvio.h"

#include "server/comm/F_Comunica.h"
#include "server/config/SetupFile.h"
#include "server/core/Inizializzazione.h"
#include "server/core/ServerState.h"
#include "server/core/SystemTags.h"
#include "toolbox/Ini.h"

#include <QDir>

#include <memory>

namespace opckvrn {

namespace {

// The communication engine lives from start-up to the final close.
std::unique_ptr<F_Comunica>& engine() {
    // A function-local static is built on the first call, so the pointer exists before Main and
    // stays empty once ChiusuraFinale resets it.
    static std::unique_ptr<F_Comunica> instance;
    return instance;
}

} // namespace

F_Comunica* Comunicazione() {
    return engine().get();
}

void Main() {
    ServerState& state = Stato();
    state.ParametriServer.RetrySingolo = 5;
    state.ParametriServer.RetryLettura = 5;
    state.LogAbilitato = true;
    state.TempoServer = 250;

    // Both folders are made before any file in them is read; mkpath also succeeds when they
    // already exist.
    QDir().mkpath(state.projectsFolder());
    QDir().mkpath(state.memoryFolder());

    toolbox::Ini settings;
    settings.setFile(state.settingsFile());
    settings.setSezione(QStringLiteral("Gestione Progetti"));
    const std::optional<std::int16_t> language =
        toolbox::Variant(settings.LeggiChiave(QStringLiteral("lingua"), QStringLiteral("0")))
            .toI2();
    // A missing key reads as the default "0", and a value that toI2 rejects also falls back to 0.
    state.CodiceLingua = language.value_or(0);
    state.OffsetLingua = state.CodiceLingua == 1105 ? 10000 : 0;
    state.view().setCaption(kTitolo);

    InizializzaServer();
    ScriviLog(QStringLiteral("Avvio del Server"), QStringLiteral("Evento"));
    state.DebugAttivo = 0;

    // "*****" is the same marker loadProjectFile takes for the last project.
    QString last = QStringLiteral("*****");
    LeggiSetup(last);
    engine() = std::make_unique<F_Comunica>();
    engine()->Load();
    // A timersistema of 0 or below falls back to a rate of 1000.
    state.toolkit().ResetServerRate(static_cast<std::uint32_t>(
        state.ParametriServer.timersistema > 0 ? state.ParametriServer.timersistema : 1000));
    state.ComunicazioneAttiva = true;
    bool start = true;
    engine()->AbilitaCom(start);
}

bool RichiestaChiusura() {
    ServerState& state = Stato();
    if (state.toolkit().NumbrClientConnections() < 1) {
        ChiusuraFinale();
        return true;
    }
    // With clients still connected the close is refused: they are asked to disconnect, and the
    // close has to be requested again.
    state.toolkit().RequestDisconnect();
    return false;
}

void ChiusuraFinale() {
    ServerState& state = Stato();
    state.InChiusura = true;
    state.ComunicazioneAttiva = false;
    state.RiavvioRichiesto = false;
    // Each tag is removed from the toolkit; EsitoServer keeps only the result of the last removal.
    for (const TagPtr& tag : state.Tags().all()) {
        state.EsitoServer = tag->Rimuovi();
    }
    state.ReleaseTags();
    // Guarded, so a second final close, or one before Main, leaves the engine alone.
    if (engine()) {
        engine()->Unload();
        engine().reset();
    }
    state.systemTags().Timer5.stop();
}

} // namespace opckvrn
