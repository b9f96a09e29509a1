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
    ServerState& state = currentState();
    state.communicationActive = false;
    state.saving = true;
    const bool loaded = loadProjectFile(path);
    state.saving = false;
    return loaded;
}

bool saveProject(const QString& path) {
    ServerState& state = currentState();
    state.saving = true;
    const bool saved = saveProjectFile(static_cast<int>(state.allTags().count()), path);
    state.saving = false;
    return saved;
}

void showProjectInCaption() {
    ServerState& state = currentState();
    state.view().setCaption(Testo(Text::OpcServer) + QStringLiteral(" [") + state.activeProject +
                            QStringLiteral("]"));
}

} // namespace

void newConfiguration() {
    ServerState& state = currentState();
    loadProject(state.newProjectFile());
    state.view().bringListToFront();
    state.restartRequested = true;
}

void openConfiguration() {
    ServerState& state = currentState();
    state.communicationActive = false;
    const std::optional<QString> chosen =
        state.op().chooseFileToOpen(Testo(Text::OpenConfigurationTitle), state.projectFolderPath,
                                    Testo(Text::OpenConfigurationFilter));
    if (!chosen || chosen->isEmpty()) {
        state.restartRequested = true;
        return;
    }
    loadProject(*chosen);
    state.projectFolderPath = QFileInfo(*chosen).absolutePath();
    state.restartRequested = true;
    showProjectInCaption();
}

void saveConfiguration() {
    ServerState& state = currentState();
    // A project without a file of its own is saved under a name the operator chooses.
    if (state.activeProject == QLatin1String("NuovoProgetto") || state.activeProject.isEmpty()) {
        saveConfigurationAs();
        return;
    }
    saveProject(state.activeProject);
}

void saveConfigurationAs() {
    ServerState& state = currentState();
    const std::optional<QString> chosen = state.op().chooseFileToSave(
        Testo(Text::SaveConfigurationTitle), state.projectFolderPath,
        QStringLiteral("Conf Server.cnf"), Testo(Text::SaveConfigurationFilter));
    if (!chosen || chosen->isEmpty()) {
        return;
    }
    saveProject(*chosen);
    state.projectFolderPath = QFileInfo(*chosen).absolutePath() + QLatin1Char('/');
    showProjectInCaption();
}

void openRecentProject(int entry) {
    ServerState& state = currentState();
    if (entry < 0 || entry > 3) {
        return;
    }
    loadProject(state.recentProjects[static_cast<std::size_t>(entry)]);
    state.restartRequested = true;
}

bool saveAndReload() {
    ServerState& state = currentState();
    // Started from an event let in by a running save or load, it would write the project as
    // far as that had come: half the tags, or none.
    if (state.projectFileWork > 0) {
        qCWarning(lcConfig) << "save and reload refused: a project save or load is running";
        return false;
    }
    const ProjectFileScope scope;
    state.saving = true;
    const bool saved =
        saveProjectFile(static_cast<int>(state.allTags().count()), state.activeProject);
    QString last = QStringLiteral("*****");
    const bool loaded = saved && loadProjectFile(last);
    state.saving = false;
    return loaded;
}

bool reloadProject() {
    ServerState& state = currentState();
    const QString path = state.activeProject;
    if (!path.isEmpty() && path != QLatin1String("NuovoProgetto")) {
        // Checked first as --check-project checks it: a file the load would refuse, stop in
        // or cut at the tag capacity leaves the running project as it is, with the check's
        // cause told.
        for (const ProjectProblem& problem : checkProjectFile(path)) {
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
            writeEventLog(fixedText(Text::ProjectFileCorrupted) + QStringLiteral(": ") + path +
                              QStringLiteral(" (") + cause + QLatin1Char(')'),
                          kLogError);
            return false;
        }
    }
    const bool loaded = loadProject(QStringLiteral("*****"));
    currentState().restartRequested = true;
    return loaded;
}

} // namespace opckvrn
