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
    {610, "Inizializzazione Corretta", "Correct Initalisation"},
    {611, "Creato dal Server", "Created by Server"},
    {615, "Creato da configurazione", "Created by Configuration"},
    {658, "Apri Configurazione", "Open Configuration"},
    {675, "Creata dall'utente", "Create by user"},
    {677, "File Configurazione (*.cnf)| *.cnf", "Configuration File  (*.cnf)| *.cnf"},
    {678, "Salva Configurazione", "Save Configuration"},
    {679, "File Configurazione (*.cnf)| *.cnf", "Configuration File  (*.cnf)| *.cnf"},
    {680, "Errore buffer lettura", " Read Buffer Error"},
    {683, "Errore lettura, rete sconnessa", "Read Error, network non connected"},
    {686, "Timeout scrittura", "Write Timeout"},
    {703, "Richiesto Runtime RTU per questa funzionalità",
     "Runtime RTU requested for this function"},
    {704, "Runtime RTU installato correttamente", "Runtime RTU correctly installed"},
    {705, "Stazione PPP non presente nel Core", "PPP Station not defined in Core"},
    {706, "Variabili Singole  Comando: ", "Single Variable    Command:"},
    {707, "  Comando: ", "  Command: "},
    // Catalogue, device upload, memory import, manual definition.
    {500, "Nome variabile o indirizzo variabile non definito",
     "Variable Name or Variable Address not defined"},
    {501, "Variabile già presente", "Variable already defined"},
    {503, "Numero Variabili non corrispondente variabili effettive",
     "Variables Number not corresponding to real number"},
    {505, "Selezionare un file per l'import o selezionare Cancella",
     "Select a file for import or cancel"},
    {506, "Errore selezione file", "Selected File Error"},
    {526, "Scaduto Time Out di attesa per la connessione", "Expired Timeot for connection"},
    {527, "Errore nell'indirizzo IP, nell'UserName o nella Password",
     "Error in IP Address,UserName or Password"},
    {528, "Dispositivo già esistente, il nome dispositivo è ",
     "Device already defined, the device name is"},
    {529, "Nome dispositivo errato", "Error in device name"},
    {533, "Errore di configurazione", "Configuration Error"},
    {603, "Indirizzo Variabile", "Variable Address"},
    {605, "Tipo", "Type"},
    {638, "Lettura Variabili Dispositivo", "Read device variables"},
    {639, "Nome", "Name"},
    {640, "Indirizzo", "Address"},
    {641, "Nome Utente", "User Name"},
    {642, "Password", "Password"},
    {643, "Timeout", "Timeout"},
    {645, "Chiudi", "Close"},
    {646, "Lettura dispositivo.....", "Device read..."},
    {647, "Sto leggendo il dispositivo....", "Device reading....."},
    {648, "Operazione terminata....", "Finish Operation"},
    {651, "Cancella", "Cancel"},
    {652, "Ok", "Ok"},
    {653, "Numero di Dispositivi", "Number of Devices"},
    {654, "Selezionare file .ini contente variabili da importare",
     "Select file.ini with import variables"},
    {656, "Seleziona File Variabili", "Select variables file"},
    {657, "Definizione Manuale Variabili", "Manual Variable Definition"},
    {659, "Importa variabili da file opc.ini", "Import variables from file opc.ini"},
    {661, "Proprietà R/W", "R/W Proprierty"},
    {662, "Gruppo Lettura", "Read Group"},
    {663, "Dati Dispositivo", "Device Data"},
    {673, "Definire nome per il nuovo dispositivo", "Name of new device requested"},
    {674, "Nome nuovo dispositivo", "New device name"},
    {676, "File configurazione memoria  (*.ini)|*.ini", "Memory Configuration File (*.ini)|*.ini"},
    {682, "Numero variabili create", "Create variable number"},
    {694, "Tipo Variabile o Indirizzo Dispositivo non definito",
     "Type Variable or Device Address not defined"},
    {695, "Nome Variabile", "Variable Name"},
    {696, "Numero Elementi Array", "Number Array Element"},
    {697, "Numero Byte", "Bytes Number"},
    {800, "IP Dispositivo", "Device IP Address"},
    // Our own: the capacity message.
    {1990, "Raggiunto il numero massimo di 8000 variabili",
     "The maximum of 8000 variables has been reached"},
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
