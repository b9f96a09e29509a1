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
    {102, "&Progetti", "&Projects"},
    {103, "&Nuova Configurazione|@Nuova Configurazione|#Nuovo",
     "&New Configuration|@New Configuration|#Nuovo"},
    {104, "&Apri Configurazione|@Apri Configurazione|#Apri",
     "&Open Configuration|@Open Configuration|#Apri"},
    {105, "&Salva Configurazione|@Salva Configurazione|#Salva",
     "&Save Configuration|@Save Configuration|#Salva"},
    {106, "Sa&lva Configurazione con nome...|@Salva Configurazione con nome",
     "Sa&ve Configuration As|@Save Configuration As"},
    {107, "&Esci|@Esci|#Esci", "&Exit|@Exit|#Esci"},
    {108, "&Configurazione", "&Configuration"},
    {109, "&Aggiungi Dispositivo|@Aggiungi Dispositivo", "&Add Device|@Add Device"},
    {110, "&Modifica Tempo Gruppi|@Modifica Tempo Gruppi", "&Groups Time Edit|@Groups Time Edit"},
    {111, "&Importa configurazione da opc.ini|@Importa configurazione da opc.ini",
     "&Import variables from opc.ini|@Import variables from opc.ini"},
    {112, "Aggiungi &variabile|@Aggiungi variabile", "Add &variable|@Add variable"},
    {113, "&Debug", "&Debug"},
    {114, "&Debug On|@Debug attivo|#Connessione", "&Debug On|@Debug enabled|#Connessione"},
    {115, "&Debug Off|@Debug non attivo|#Stop", "&Debug Off|@Debug not enabled|#Stop"},
    {116, "&Gestione Variabili", "&Variables Managment"},
    {117, "&Abilita Modifica Parametri|@Abilita la modifica dei parametri|#Forward",
     "&Enable Parameters Edit|@Enable Parameters Edit|#Forward"},
    {118, "Modifica &Proprietà|@Modifica le proprietà delle variabili",
     "Edit &Proprierties|@Edit of variable prorierties"},
    {119, "&Cancella|@Cancella la variabile selezionata|#Elimina",
     "&Delete|@Delete of selected variable|#Elimina"},
    {120, "&Lingua", "&Language"},
    {121, "&Italiano|@Lingua Italiana", "&Italian|@Italian Language"},
    {122, "I&nglese|@Lingua Inglese", "&English|@English Language"},
    {123, "&Aiuto", "&Help"},
    {124, "&Contenuto|@Contenuto", "&Content|@Content"},
    {125, "&Informazioni|@Informazioni", "&About|@About"},
    {130, "&Attiva la modifica dei parametri|@Attiva la modifica dei parametri|#Ok",
     "&Activate parameters edit|@Activate the parameters modification|#Ok"},
    {500, "Nome variabile o indirizzo variabile non definito",
     "Variable Name or Variable Address not defined"},
    {501, "Variabile già presente", "Variable already defined"},
    {502, "Errore File Configurazione", "Configuration File Error"},
    {503, "Numero Variabili non corrispondente variabili effettive",
     "Variables Number not corresponding to real number"},
    {505, "Selezionare un file per l'import o selezionare Cancella",
     "Select a file for import or cancel"},
    {506, "Errore selezione file", "Selected File Error"},
    {507, "Variabili di sistema parametri non modificabili",
     "System Variables: not possible change parameters"},
    {508, "Cancellazione errata", "Delete Error"},
    {509, "Il file di configurazione è corrotto", "Configuration File is corrupted"},
    {510, "Errore Server", "Server Error"},
    {511, "Nome file errato od inesistente", "File Name error or File not present"},
    {512, "Errore", "Error"},
    {513, "Errore nel file OPCTKVRN.ini", "Error in OPCTKVRN.ini file"},
    {514, "Errore nel file di Log", "Error in log file"},
    {515, "Nome non valido", "Not valid Name"},
    {516, "Operazione non ammessa durante modifica variabili", "Not possible during variable edit"},
    {517, "Lettura Dispositivo", "Device Read"},
    {518, "Confermare la cancellazione della variabile", "Confirm the delete"},
    {519, "Operazione Cancellazione", "Delete Operation"},
    {520, "OPC Client non si sconnette, chiuderlo manualmente",
     "OPC Client doesn't close, close manually"},
    {521, "Errore OPC Client", "OPC Client Error"},
    {522, "Ci sono dei client connessi, verranno disconnessi",
     "There are clients connected, they will be disconnected"},
    {523, "Attenzione Client Connessi", "Attention Clients Connected"},
    {524, "Non è possibile modificare configurazione con client collegati",
     "Not possible to change configuration with clients connected"},
    {525, "Modifica Configurazione", "Edit Configuration"},
    {526, "Scaduto Time Out di attesa per la connessione", "Expired Timeot for connection"},
    {527, "Errore nell'indirizzo IP, nell'UserName o nella Password",
     "Error in IP Address,UserName or Password"},
    {528, "Dispositivo già esistente, il nome dispositivo è ",
     "Device already defined, the device name is"},
    {529, "Nome dispositivo errato", "Error in device name"},
    {530, "Impossibile cambiare il controllo quando l'icona è gia attiva",
     "Impossible to change the control with the icon active"},
    {531, "Icona già visualizzata nella TrayArea", "Icon already visible in the try area"},
    {532, "Impossibile procedere prima di impostare un'icona da visualizzare (proprietà Icon)",
     "Impossible to proceed before setting an icon to show (Icon property)"},
    {533, "Errore di configurazione", "Configuration Error"},
    {600, "Diagnostica Server", "Server Diagnostic"},
    {601, "Variabili", "Variables"},
    {603, "Indirizzo Variabile", "Variable Address"},
    {604, "Valore", "Value"},
    {605, "Tipo", "Type"},
    {606, "R/W", "R/W"},
    {607, "Dispositivo", "Device"},
    {608, "Gruppo", "Group"},
    {609, "Descrizione", "Description"},
    {610, "Inizializzazione Corretta", "Correct Initalisation"},
    {611, "Creato dal Server", "Created by Server"},
    {612, "Progetto    ", "Project:"},
    {615, "Creato da configurazione", "Created by Configuration"},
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
    {650, "Modifica Tempo Gruppi", "Time Groups Edit"},
    {651, "Cancella", "Cancel"},
    {652, "Ok", "Ok"},
    {653, "Numero di Dispositivi", "Number of Devices"},
    {654, "Selezionare file .ini contente variabili da importare",
     "Select file.ini with import variables"},
    {656, "Seleziona File Variabili", "Select variables file"},
    {657, "Definizione Manuale Variabili", "Manual Variable Definition"},
    {658, "Apri Configurazione", "Open Configuration"},
    {659, "Importa variabili da file opc.ini", "Import variables from file opc.ini"},
    {660, "Timer Scrittura", "Write Time"},
    {661, "Proprietà R/W", "R/W Proprierty"},
    {662, "Gruppo Lettura", "Read Group"},
    {663, "Dati Dispositivo", "Device Data"},
    {665, "Proprietà Variabile", "Variable Proprierty"},
    {666, "Sola Lettura", "Only Read"},
    {667, "Lettura/Scrittura", "Read/Write"},
    {668, "Gruppo", "Group"},
    {669, "Gruppo 1", "Group 1"},
    {670, "Gruppo 2", "Group 2"},
    {671, "Gruppo 3", "Group 3"},
    {672, "Non Letta", "Not Read"},
    {673, "Definire nome per il nuovo dispositivo", "Name of new device requested"},
    {674, "Nome nuovo dispositivo", "New device name"},
    {675, "Creata dall'utente", "Create by user"},
    {676, "File configurazione memoria  (*.ini)|*.ini", "Memory Configuration File (*.ini)|*.ini"},
    {677, "File Configurazione (*.cnf)| *.cnf", "Configuration File  (*.cnf)| *.cnf"},
    {678, "Salva Configurazione", "Save Configuration"},
    {679, "File Configurazione (*.cnf)| *.cnf", "Configuration File  (*.cnf)| *.cnf"},
    {680, "Errore buffer lettura", " Read Buffer Error"},
    {682, "Numero variabili create", "Create variable number"},
    {683, "Errore lettura, rete sconnessa", "Read Error, network non connected"},
    {686, "Timeout scrittura", "Write Timeout"},
    {687, "Opzioni Debug", "Debug Options"},
    {688, "Lettura", "Read"},
    {689, "Scrittura", "Write"},
    {690, "Configurazione", "Configuration"},
    {691, "Timeout Lettura", "Read Timeout"},
    {694, "Tipo Variabile o Indirizzo Dispositivo non definito",
     "Type Variable or Device Address not defined"},
    {695, "Nome Variabile", "Variable Name"},
    {696, "Numero Elementi Array", "Number Array Element"},
    {697, "Numero Byte", "Bytes Number"},
    {698, "Elimina Registrazioni", "Clear Log"},
    {699, "Dimensione Pacchetto", "Packet Dimension"},
    {702, "Connessione Runtime RTU abilitata", "Runtime RTU Connection Enabled"},
    {703, "Richiesto Runtime RTU per questa funzionalità",
     "Runtime RTU requested for this function"},
    {704, "Runtime RTU installato correttamente", "Runtime RTU correctly installed"},
    {705, "Stazione PPP non presente nel Core", "PPP Station not defined in Core"},
    {706, "Variabili Singole  Comando: ", "Single Variable    Command:"},
    {707, "  Comando: ", "  Command: "},
    {708, "Proprietà PPP", "PPP Property"},
    {709, "PPP Abilitato", "PPP Enabled"},
    {800, "IP Dispositivo", "Device IP Address"},
    {801, "Doppio click per chiudere finestra", "Double click to close the window"},
    {802, "Salvare la configurazione?", "Do You want You to save the configuration?"},
    {803, "Chiusura Applicazione", "Closing Application"},
    {804, "Lettura Configurazione......", "Reading Configuration......"},
    {805, "Lettura Configurazione Conclusa", "Configuration read"},
    {806, "Scrittura Configurazione......", "Writing Configuration......"},
    {807, "Scrittura Configurazione Conclusa", "Configuration written"},
    {809, "Cambiamento di tipo non permesso", "Variable Type Change forbidden"},
    {816, "Informazioni su", "About"},
    {817, "Versione", "Version"},
    // Our own: the capacity message.
    {1990, "Raggiunto il numero massimo di 8000 variabili",
     "The maximum of 8000 variables has been reached"},
    // Our own: the help window's buttons and the About box's legal notice.
    {1991, "Indietro", "Back"},
    {1992, "Avanti", "Forward"},
    {1993, "Sommario", "Contents"},
    {1994,
     "© 2026 Gli sviluppatori di OPCKVRN.\nQuesto programma si usa, si copia e si distribuisce "
     "liberamente, senza licenze né canoni.",
     "© 2026 The OPCKVRN developers.\nThis program may be used, copied and distributed freely, "
     "without licences or fees."},
    // Our own: a group-time field that holds no whole number.
    {1995, "Il valore non è un numero intero valido", "The value is not a valid whole number"},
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
