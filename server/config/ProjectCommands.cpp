#include "server/config/ProjectCommands.h"

#include "server/config/ProjectCheck.h"
#include "server/config/SetupFile.h"
#include "server/core/EventLog.h"
#include "server/core/Logging.h"
#include "server/core/ServerState.h"
#include "server/core/StringTable.h"

#include <QFileInfo>

namespace opckvrn {

namespace {

// Loads a project with communication stopped; the engine restarts on the request.
bool loadProject(QString path) {
    ServerState& state = CurrentState();
    state.ComunicazioneAttiva = false;
    state.SalvataggioInCorso = true;
    const bool loaded = LeggiSetup(path);
    state.SalvataggioInCorso = false;
    return loaded;
}

bool saveProject(const QString& path) {
    ServerState& state = CurrentState();
    state.SalvataggioInCorso = true;
    const bool saved = ScriviSetup(static_cast<int>(state.Tags().Count()), path);
    state.SalvataggioInCorso = false;
    return saved;
}

void showProjectInCaption() {
    ServerState& state = CurrentState();
    state.view().setCaption(Testo(Text::OpcServer) + QStringLiteral(" [") + state.ProgettoAttivo +
                            QStringLiteral("]"));
}

} // namespace

void NuovaConfigurazione() {
    ServerState& state = CurrentState();
    loadProject(state.newProjectFile());
    state.view().bringListToFront();
    state.RiavvioRichiesto = true;
}

void ApriConfigurazione() {
    ServerState& state = CurrentState();
    state.ComunicazioneAttiva = false;
    const std::optional<QString> chosen =
        state.op().chooseFileToOpen(Testo(Text::OpenConfigurationTitle), state.DirProgetto,
                                    Testo(Text::OpenConfigurationFilter));
    if (!chosen || chosen->isEmpty()) {
        state.RiavvioRichiesto = true;
        return;
    }
    loadProject(*chosen);
    state.DirProgetto = QFileInfo(*chosen).absolutePath();
    state.RiavvioRichiesto = true;
    showProjectInCaption();
}

void SalvaConfigurazione() {
    ServerState& state = CurrentState();
    // A project without a file of its own is saved under a name the operator chooses.
    if (state.ProgettoAttivo == QLatin1String("NuovoProgetto") || state.ProgettoAttivo.isEmpty()) {
        SalvaConfigurazioneConNome();
        return;
    }
    saveProject(state.ProgettoAttivo);
}

void SalvaConfigurazioneConNome() {
    ServerState& state = CurrentState();
    const std::optional<QString> chosen = state.op().chooseFileToSave(
        Testo(Text::SaveConfigurationTitle), state.DirProgetto, QStringLiteral("Conf Server.cnf"),
        Testo(Text::SaveConfigurationFilter));
    if (!chosen || chosen->isEmpty()) {
        return;
    }
    saveProject(*chosen);
    state.DirProgetto = QFileInfo(*chosen).absolutePath() + QLatin1Char('/');
    showProjectInCaption();
}

void ApriProgettoRecente(int entry) {
    ServerState& state = CurrentState();
    if (entry < 0 || entry > 3) {
        return;
    }
    loadProject(state.ProgettiRecenti[static_cast<std::size_t>(entry)]);
    state.RiavvioRichiesto = true;
}

bool SaveAndReload() {
    ServerState& state = CurrentState();
    // Started from an event let in by a running save or load, it would write the project as
    // far as that had come: half the tags, or none.
    if (state.ProjectFileWork > 0) {
        qCWarning(lcConfig) << "save and reload refused: a project save or load is running";
        return false;
    }
    const ProjectFileScope scope;
    state.SalvataggioInCorso = true;
    const bool saved = ScriviSetup(static_cast<int>(state.Tags().Count()), state.ProgettoAttivo);
    QString last = QStringLiteral("*****");
    const bool loaded = saved && LeggiSetup(last);
    state.SalvataggioInCorso = false;
    return loaded;
}

bool ReloadProject() {
    ServerState& state = CurrentState();
    const QString path = state.ProgettoAttivo;
    if (!path.isEmpty() && path != QLatin1String("NuovoProgetto")) {
        // Checked first as --check-project checks it: a file the load would refuse, stop in
        // or cut at the tag capacity leaves the running project as it is, with the check's
        // cause told.
        for (const ProjectProblem& problem : CheckProjectFile(path)) {
            if (!problem.refuses) {
                continue;
            }
            const QString cause =
                (problem.line > 0 ? QStringLiteral("line %1: ").arg(problem.line) : QString()) +
                problem.text;
            qCWarning(lcConfig) << "reload refused:" << path << cause;
            state.op().messageBox(Testo(Text::ProjectFileCorrupted) + QStringLiteral(": ") + path +
                                      QStringLiteral(" (") + cause + QLatin1Char(')'),
                                  Testo(Text::ServerErrorTitle), MessageIcon::Warning,
                                  MessageButtons::Ok);
            ScriviLog(FixedText(Text::ProjectFileCorrupted) + QStringLiteral(": ") + path +
                          QStringLiteral(" (") + cause + QLatin1Char(')'),
                      kLogError);
            return false;
        }
    }
    const bool loaded = loadProject(QStringLiteral("*****"));
    CurrentState().RiavvioRichiesto = true;
    return loaded;
}

} // namespace opckvrn
