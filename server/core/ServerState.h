#pragma once

#include "server/core/CommandRecords.h"
#include "server/core/OPCTags.h"
#include "server/core/Operator.h"
#include "server/core/Toolkit.h"
#include "server/core/View.h"

#include <QString>

#include <array>
#include <cstdint>
#include <memory>

namespace opckvrn {

class EventLog;
class SystemTags;

// Timing settings of section "timerOPC", field names as the keys.
struct ParametriServerT {
    std::int32_t timersistema = 0;
    std::int16_t DimPacchetto = 0;
    std::int32_t timergruppo1 = 0;
    std::int32_t timergruppo2 = 0;
    std::int32_t timergruppo3 = 0;
    std::int32_t timerscrittura = 0;
    std::int32_t timeoutlettura = 0;
    std::int32_t timeoutscrittura = 0;
    std::int32_t RetrySingolo = 0;
    std::int32_t RetryLettura = 0;
};

// The process-wide state of the server, grouped so that a test can start from a fresh one.
// Outside collaborators (toolkit, operator, view) are borrowed, not owned.
class ServerState {
public:
    ServerState(QString applicationFolder, Toolkit& toolkit, Operator& op, View& view);
    ~ServerState();
    ServerState(const ServerState&) = delete;
    ServerState& operator=(const ServerState&) = delete;

    // Flags consulted by every timer and handler.
    bool InChiusura = false;
    bool ComunicazioneAttiva = false;
    bool RiavvioRichiesto = false;
    bool SalvataggioInCorso = false;
    // Project saves and loads running, one inside the other (a save and its reload); events
    // run in their loops, so a change of the project must not start while this is non-zero.
    int ProjectFileWork = 0;
    bool LogAbilitato = false;
    std::int16_t ServerInizializzato = 0;
    bool EsitoServer = false;
    std::int32_t TempoServer = 0;
    std::int16_t CodiceLingua = 0;
    std::int32_t OffsetLingua = 0;
    bool ModificaParametri = false;
    int NumeroModifiche = 0;
    int DebugAttivo = 0;
    int ClientConnessi = 0;
    long long NumeroLetture = 0;
    long long NumeroScritture = 0;

    ParametriServerT ParametriServer;
    QString ProgettoAttivo;
    std::array<QString, 4> ProgettiRecenti;
    QString DirProgetto;
    QString DirOPCini;

    // Previous CPU sample, in 100 ns units.
    std::uint64_t cpuPreviousIdle = 0;
    std::uint64_t cpuPreviousTime = 0;

    const QString& applicationFolder() const { return appFolder_; }
    QString settingsFile() const;   // "OPCTKVRN.ini"
    QString logFile() const;        // "KVRNLog.log"
    QString projectsFolder() const; // "Progetti"
    QString memoryFolder() const;   // "Memoria"
    QString newProjectFile() const; // "NuovoProgetto.cnf" in the projects folder
    QString newProjectPath() const; // the same without extension

    Toolkit& toolkit() { return *toolkit_; }
    Operator& op() { return *op_; }
    View& view() { return *view_; }
    void setOperator(Operator& op) { op_ = &op; }
    void setView(View& view) { view_ = &view; }

    // Created on first use; released at shutdown (a later use starts an empty one).
    OPCTags& Tags();
    void ReleaseTags() { tags_.reset(); }

    // Client writes waiting for the next write pass, one per device variable.
    WriteQueue CodaScritture;

    EventLog& eventLog();
    SystemTags& systemTags();

    // The state the program runs on; each new ServerState becomes current until destroyed.
    static ServerState* current();

private:
    QString appFolder_;
    Toolkit* toolkit_;
    Operator* op_;
    View* view_;
    std::unique_ptr<OPCTags> tags_;
    std::unique_ptr<EventLog> eventLog_;
    std::unique_ptr<SystemTags> systemTags_;
    ServerState* previous_;
};

inline ServerState& CurrentState() {
    return *ServerState::current();
}
inline OPCTags& Tags() {
    return CurrentState().Tags();
}

} // namespace opckvrn
