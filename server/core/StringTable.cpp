#include "server/core/StringTable.h"

#include "server/core/ServerState.h"

#include <QHash>

namespace opckvrn {

namespace {

struct Entry {
    int number;
    const char* italian;
    const char* english;
};

// UTF-8 literals.
constexpr Entry kEntries[] = {
    {101, "OPC Server", "OPC Server"},
    {502, "Errore File Configurazione", "Configuration File Error"},
    {509, "Il file di configurazione è corrotto", "Configuration File is corrupted"},
    {510, "Errore Server", "Server Error"},
    {511, "Nome file errato od inesistente", "File Name error or File not present"},
    {512, "Errore", "Error"},
    {513, "Errore nel file OPCTKVRN.ini", "Error in OPCTKVRN.ini file"},
    {514, "Errore nel file di Log", "Error in log file"},
    {515, "Nome non valido", "Not valid Name"},
    {520, "OPC Client non si sconnette, chiuderlo manualmente",
     "OPC Client doesn't close, close manually"},
    {521, "Errore OPC Client", "OPC Client Error"},
    {522, "Ci sono dei client connessi, verranno disconnessi",
     "There are clients connected, they will be disconnected"},
    {523, "Attenzione Client Connessi", "Attention Clients Connected"},
    {533, "Errore di configurazione", "Configuration Error"},
    {610, "Inizializzazione Corretta", "Correct Initalisation"},
    {611, "Creato dal Server", "Created by Server"},
    {615, "Creato da configurazione", "Created by Configuration"},
    {612, "Progetto    ", "Project:"},
    {616, "Parametri Server", "Server Parameters"},
    {618, "Tempo aggiornamento Server", "Update Time Server"},
    {619, "Tempo Gruppo 1", "Group 1 Time"},
    {620, "Tempo Gruppo 2", "Group 2 Time"},
    {621, "Tempo Gruppo 3", "Group 3 Time"},
    {622, "Timeout Scrittura", "Write Timeout"},
    {623, "Timer Lettura", "Read Timeout"},
    {624, "Avvia ridotto ad icona", "Start reduced to icon"},
    {628, "Informazioni OPC Client", "OPC Clients Information"},
    {629, "Numero collegati", "Connected number"},
    {630, "Numero scritture", "Writes number"},
    {631, "Numero letture", "Reads number"},
    {632, "Tempo", "Time"},
    {633, "Dispositivo      Messaggio", "Device       Message"},
    {636, "Debug Attivo", "Debug activated"},
    {637, "Debug Disattivo", "Debug not activated"},
    {650, "Modifica Tempo Gruppi", "Time Groups Edit"},
    {651, "Cancella", "Cancel"},
    {658, "Apri Configurazione", "Open Configuration"},
    {660, "Timer Scrittura", "Write Time"},
    {675, "Creata dall'utente", "Create by user"},
    {677, "File Configurazione (*.cnf)| *.cnf", "Configuration File  (*.cnf)| *.cnf"},
    {678, "Salva Configurazione", "Save Configuration"},
    {679, "File Configurazione (*.cnf)| *.cnf", "Configuration File  (*.cnf)| *.cnf"},
    {680, "Errore buffer lettura", " Read Buffer Error"},
    {683, "Errore lettura, rete sconnessa", "Read Error, network non connected"},
    {686, "Timeout scrittura", "Write Timeout"},
    {687, "Opzioni Debug", "Debug Options"},
    {688, "Lettura", "Read"},
    {689, "Scrittura", "Write"},
    {690, "Configurazione", "Configuration"},
    {691, "Timeout Lettura", "Read Timeout"},
    {698, "Elimina Registrazioni", "Clear Log"},
    {699, "Dimensione Pacchetto", "Packet Dimension"},
    {702, "Connessione Runtime RTU abilitata", "Runtime RTU Connection Enabled"},
    {703, "Richiesto Runtime RTU per questa funzionalità",
     "Runtime RTU requested for this function"},
    {704, "Runtime RTU installato correttamente", "Runtime RTU correctly installed"},
    {705, "Stazione PPP non presente nel Core", "PPP Station not defined in Core"},
    {706, "Variabili Singole  Comando: ", "Single Variable    Command:"},
    {707, "  Comando: ", "  Command: "},
    // Our own: a group-time field that holds no whole number.
    {1995, "Il valore non è un numero intero valido", "The value is not a valid whole number"},
    // Our own: the capacity message.
    {1990, "Raggiunto il numero massimo di 8000 variabili",
     "The maximum of 8000 variables has been reached"},
    {801, "Doppio click per chiudere finestra", "Double click to close the window"},
    {802, "Salvare la configurazione?", "Do You want You to save the configuration?"},
    {803, "Chiusura Applicazione", "Closing Application"},
    {804, "Lettura Configurazione......", "Reading Configuration......"},
    {805, "Lettura Configurazione Conclusa", "Configuration read"},
    {806, "Scrittura Configurazione......", "Writing Configuration......"},
    {807, "Scrittura Configurazione Conclusa", "Configuration written"},
};

const QHash<int, QString>& table() {
    static const QHash<int, QString> texts = [] {
        QHash<int, QString> out;
        for (const Entry& e : kEntries) {
            out.insert(e.number, QString::fromUtf8(e.italian));
            out.insert(e.number + 10000, QString::fromUtf8(e.english));
        }
        return out;
    }();
    return texts;
}

} // namespace

QString FixedText(int n) {
    return table().value(n);
}

QString Testo(int n) {
    const ServerState* state = ServerState::current();
    return FixedText(n + (state ? state->OffsetLingua : 0));
}

} // namespace opckvrn
