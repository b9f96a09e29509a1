/*
 * Holds every fixed text of the program in Italian and English and answers lookups by Text id. Two
 * constexpr arrays hold the UTF-8 literals: plain texts with one string per language, and menu
 * captions with text, status-line help and icon per language. On the first lookup tables() turns
 * both arrays into one pair of hashes, with Italian keys at the id's number and English keys 10000
 * higher, and keeps that pair for the life of the process. Testo() and caption() add the current
 * language's offset from ServerState to the number, while both fixedText() overloads read a key
 * exactly as given.
 */
#include "server/core/StringTable.h"

#include "server/core/ServerState.h"

#include <QHash>

#include <utility>

namespace opckvrn {

namespace {

// One plain text row: the id gives the key, italian is stored at the id's number and english at
// that number plus kEnglishOffset.
struct Entry {
    Text id;
    // Some literals carry %1 to %3 placeholders, as in DeviceDemoted; the table stores them
    // unchanged and leaves filling them to the caller.
    const char* italian;
    const char* english;
};

// A caption's parts in one language; a menu title has no help and no icon.
struct CaptionParts {
    const char* text;
    // Defaults to the empty literal so a row may give one, two or three strings in braces; an
    // empty help or icon is then left out of the joined text by joined().
    const char* help = "";
    const char* icon = "";
};

// One menu caption row: each language has its own text, help and icon, so the mnemonic may sit in
// a different place per language, e.g. "I&nglese" against "&English".
struct CaptionEntry {
    Text id;
    CaptionParts italian;
    CaptionParts english;
};

// UTF-8 literals.
constexpr Entry kEntries[] = {
    {Text::OpcServer, "OPC Server", "OPC Server"},
    {Text::VariableNameOrAddressMissing, "Nome variabile o indirizzo variabile non definito",
     "Variable Name or Variable Address not defined"},
    {Text::VariableAlreadyDefined, "Variabile già presente", "Variable already defined"},
    {Text::ConfigurationFileError, "Errore File Configurazione", "Configuration File Error"},
    {Text::VariableCountMismatch, "Numero Variabili non corrispondente variabili effettive",
     "Variables Number not corresponding to real number"},
    {Text::ChooseImportFileOrCancel, "Selezionare un file per l'import o selezionare Cancella",
     "Select a file for import or cancel"},
    {Text::SelectedFileError, "Errore selezione file", "Selected File Error"},
    {Text::SystemVariablesNotEditable, "Variabili di sistema parametri non modificabili",
     "System Variables: not possible change parameters"},
    {Text::DeleteError, "Cancellazione errata", "Delete Error"},
    {Text::ProjectFileCorrupted, "Il file di configurazione è corrotto",
     "Configuration File is corrupted"},
    {Text::ServerErrorTitle, "Errore Server", "Server Error"},
    {Text::FileNameError, "Nome file errato od inesistente", "File Name error or File not present"},
    {Text::Error, "Errore", "Error"},
    {Text::SettingsFileError, "Errore nel file OPCTKVRN.ini", "Error in OPCTKVRN.ini file"},
    {Text::LogFileError, "Errore nel file di Log", "Error in log file"},
    {Text::InvalidName, "Nome non valido", "Not valid Name"},
    {Text::NotDuringVariableEdit, "Operazione non ammessa durante modifica variabili",
     "Not possible during variable edit"},
    {Text::DeviceReadTitle, "Lettura Dispositivo", "Device Read"},
    {Text::ConfirmDelete, "Confermare la cancellazione della variabile", "Confirm the delete"},
    {Text::DeleteOperationTitle, "Operazione Cancellazione", "Delete Operation"},
    {Text::ClientsDoNotClose, "OPC Client non si sconnette, chiuderlo manualmente",
     "OPC Client doesn't close, close manually"},
    {Text::ClientErrorTitle, "Errore OPC Client", "OPC Client Error"},
    {Text::ClientsWillBeDisconnected, "Ci sono dei client connessi, verranno disconnessi",
     "There are clients connected, they will be disconnected"},
    {Text::ClientsConnectedTitle, "Attenzione Client Connessi", "Attention Clients Connected"},
    {Text::NoEditWithClientsConnected,
     "Non è possibile modificare configurazione con client collegati",
     "Not possible to change configuration with clients connected"},
    {Text::EditConfigurationTitle, "Modifica Configurazione", "Edit Configuration"},
    {Text::ConnectionTimeoutExpired, "Scaduto Time Out di attesa per la connessione",
     "Expired Timeot for connection"},
    {Text::AddressOrLoginError, "Errore nell'indirizzo IP, nell'UserName o nella Password",
     "Error in IP Address,UserName or Password"},
    {Text::DeviceAlreadyDefined, "Dispositivo già esistente, il nome dispositivo è ",
     "Device already defined, the device name is"},
    {Text::DeviceNameError, "Nome dispositivo errato", "Error in device name"},
    {Text::TrayIconActiveNoChange, "Impossibile cambiare il controllo quando l'icona è gia attiva",
     "Impossible to change the control with the icon active"},
    {Text::TrayIconAlreadyShown, "Icona già visualizzata nella TrayArea",
     "Icon already visible in the try area"},
    {Text::TrayIconNotSet,
     "Impossibile procedere prima di impostare un'icona da visualizzare (proprietà Icon)",
     "Impossible to proceed before setting an icon to show (Icon property)"},
    {Text::ConfigurationErrorTitle, "Errore di configurazione", "Configuration Error"},
    {Text::ServerDiagnostics, "Diagnostica Server", "Server Diagnostic"},
    {Text::Variables, "Variabili", "Variables"},
    {Text::VariableAddressCaption, "Indirizzo Variabile", "Variable Address"},
    {Text::ValueHeader, "Valore", "Value"},
    {Text::TypeCaption, "Tipo", "Type"},
    {Text::RightsHeader, "R/W", "R/W"},
    {Text::DeviceHeader, "Dispositivo", "Device"},
    {Text::GroupHeader, "Gruppo", "Group"},
    {Text::DescriptionHeader, "Descrizione", "Description"},
    {Text::InitialisationCorrect, "Inizializzazione Corretta", "Correct Initalisation"},
    {Text::CreatedByServer, "Creato dal Server", "Created by Server"},
    {Text::ProjectPrefix, "Progetto    ", "Project:"},
    {Text::CreatedByConfiguration, "Creato da configurazione", "Created by Configuration"},
    {Text::ServerParametersTitle, "Parametri Server", "Server Parameters"},
    {Text::ServerUpdateTimeCaption, "Tempo aggiornamento Server", "Update Time Server"},
    {Text::Group1TimeCaption, "Tempo Gruppo 1", "Group 1 Time"},
    {Text::Group2TimeCaption, "Tempo Gruppo 2", "Group 2 Time"},
    {Text::Group3TimeCaption, "Tempo Gruppo 3", "Group 3 Time"},
    {Text::WriteTimeoutCaption, "Timeout Scrittura", "Write Timeout"},
    {Text::ReadTimeoutCaption, "Timer Lettura", "Read Timeout"},
    {Text::StartMinimisedCaption, "Avvia ridotto ad icona", "Start reduced to icon"},
    {Text::ClientsInformationTitle, "Informazioni OPC Client", "OPC Clients Information"},
    {Text::ConnectedCountCaption, "Numero collegati", "Connected number"},
    {Text::WritesCountCaption, "Numero scritture", "Writes number"},
    {Text::ReadsCountCaption, "Numero letture", "Reads number"},
    {Text::TimeHeader, "Tempo", "Time"},
    {Text::DeviceMessageHeader, "Dispositivo      Messaggio", "Device       Message"},
    {Text::DebugActive, "Debug Attivo", "Debug activated"},
    {Text::DebugInactive, "Debug Disattivo", "Debug not activated"},
    {Text::ReadDeviceVariablesTitle, "Lettura Variabili Dispositivo", "Read device variables"},
    {Text::DeviceNameCaption, "Nome", "Name"},
    {Text::DeviceAddressCaption, "Indirizzo", "Address"},
    {Text::UserNameCaption, "Nome Utente", "User Name"},
    {Text::PasswordCaption, "Password", "Password"},
    {Text::TimeoutCaption, "Timeout", "Timeout"},
    {Text::CloseButton, "Chiudi", "Close"},
    {Text::DeviceReadStarted, "Lettura dispositivo.....", "Device read..."},
    {Text::DeviceReading, "Sto leggendo il dispositivo....", "Device reading....."},
    {Text::OperationFinished, "Operazione terminata....", "Finish Operation"},
    {Text::GroupTimesTitle, "Modifica Tempo Gruppi", "Time Groups Edit"},
    {Text::CancelButton, "Cancella", "Cancel"},
    {Text::Ok, "Ok", "Ok"},
    {Text::DeviceCountCaption, "Numero di Dispositivi", "Number of Devices"},
    {Text::ChooseImportFileCaption, "Selezionare file .ini contente variabili da importare",
     "Select file.ini with import variables"},
    {Text::ChooseVariablesFileTitle, "Seleziona File Variabili", "Select variables file"},
    {Text::ManualVariableTitle, "Definizione Manuale Variabili", "Manual Variable Definition"},
    {Text::OpenConfigurationTitle, "Apri Configurazione", "Open Configuration"},
    {Text::ImportVariablesTitle, "Importa variabili da file opc.ini",
     "Import variables from file opc.ini"},
    {Text::WriteTimeCaption, "Timer Scrittura", "Write Time"},
    {Text::AccessRightsCaption, "Proprietà R/W", "R/W Proprierty"},
    {Text::ReadGroupCaption, "Gruppo Lettura", "Read Group"},
    {Text::DeviceDataTitle, "Dati Dispositivo", "Device Data"},
    {Text::VariablePropertiesTitle, "Proprietà Variabile", "Variable Proprierty"},
    {Text::ReadOnly, "Sola Lettura", "Only Read"},
    {Text::ReadWrite, "Lettura/Scrittura", "Read/Write"},
    {Text::GroupTitle, "Gruppo", "Group"},
    {Text::Group1, "Gruppo 1", "Group 1"},
    {Text::Group2, "Gruppo 2", "Group 2"},
    {Text::Group3, "Gruppo 3", "Group 3"},
    {Text::NotRead, "Non Letta", "Not Read"},
    {Text::NewDeviceNamePrompt, "Definire nome per il nuovo dispositivo",
     "Name of new device requested"},
    {Text::NewDeviceNameTitle, "Nome nuovo dispositivo", "New device name"},
    {Text::CreatedByUser, "Creata dall'utente", "Create by user"},
    {Text::MemoryFileFilter, "File configurazione memoria  (*.ini)|*.ini",
     "Memory Configuration File (*.ini)|*.ini"},
    {Text::OpenConfigurationFilter, "File Configurazione (*.cnf)| *.cnf",
     "Configuration File  (*.cnf)| *.cnf"},
    {Text::SaveConfigurationTitle, "Salva Configurazione", "Save Configuration"},
    {Text::SaveConfigurationFilter, "File Configurazione (*.cnf)| *.cnf",
     "Configuration File  (*.cnf)| *.cnf"},
    {Text::ReadBufferError, "Errore buffer lettura", " Read Buffer Error"},
    {Text::CreatedVariablesCount, "Numero variabili create", "Create variable number"},
    {Text::ReadErrorNetworkDown, "Errore lettura, rete sconnessa",
     "Read Error, network non connected"},
    {Text::WriteTimedOut, "Timeout scrittura", "Write Timeout"},
    {Text::DebugOptionsTitle, "Opzioni Debug", "Debug Options"},
    {Text::ReadsFilter, "Lettura", "Read"},
    {Text::WritesFilter, "Scrittura", "Write"},
    {Text::ConfigurationFilter, "Configurazione", "Configuration"},
    {Text::ReadTimeoutEditCaption, "Timeout Lettura", "Read Timeout"},
    {Text::TypeOrDeviceAddressMissing, "Tipo Variabile o Indirizzo Dispositivo non definito",
     "Type Variable or Device Address not defined"},
    {Text::VariableNameCaption, "Nome Variabile", "Variable Name"},
    {Text::ArrayElementsCaption, "Numero Elementi Array", "Number Array Element"},
    {Text::ByteCountCaption, "Numero Byte", "Bytes Number"},
    {Text::ClearLogButton, "Elimina Registrazioni", "Clear Log"},
    {Text::PacketSizeCaption, "Dimensione Pacchetto", "Packet Dimension"},
    {Text::RuntimeConnectionCaption, "Connessione Runtime RTU abilitata",
     "Runtime RTU Connection Enabled"},
    {Text::RuntimeRequired, "Richiesto Runtime RTU per questa funzionalità",
     "Runtime RTU requested for this function"},
    {Text::RuntimeInstalled, "Runtime RTU installato correttamente",
     "Runtime RTU correctly installed"},
    {Text::PppStationMissing, "Stazione PPP non presente nel Core",
     "PPP Station not defined in Core"},
    {Text::SingleVariablesCommandPrefix,
     "Variabili Singole  Comando: ", "Single Variable    Command:"},
    {Text::CommandPrefix, "  Comando: ", "  Command: "},
    {Text::PppPropertyTitle, "Proprietà PPP", "PPP Property"},
    {Text::PppEnabledCaption, "PPP Abilitato", "PPP Enabled"},
    {Text::DeviceIpAddressCaption, "IP Dispositivo", "Device IP Address"},
    {Text::DoubleClickToClose, "Doppio click per chiudere finestra",
     "Double click to close the window"},
    {Text::SaveConfigurationQuestion, "Salvare la configurazione?",
     "Do You want You to save the configuration?"},
    {Text::ClosingApplicationTitle, "Chiusura Applicazione", "Closing Application"},
    {Text::ReadingConfiguration, "Lettura Configurazione......", "Reading Configuration......"},
    {Text::ConfigurationRead, "Lettura Configurazione Conclusa", "Configuration read"},
    {Text::WritingConfiguration, "Scrittura Configurazione......", "Writing Configuration......"},
    {Text::ConfigurationWritten, "Scrittura Configurazione Conclusa", "Configuration written"},
    {Text::TypeChangeForbidden, "Cambiamento di tipo non permesso",
     "Variable Type Change forbidden"},
    {Text::AboutTitle, "Informazioni su", "About"},
    {Text::Version, "Versione", "Version"},
    // Our own: the polling settings and the demotion of a device that keeps failing.
    {Text::ParallelDevicesCaption, "Dispositivi letti insieme", "Devices read at once"},
    {Text::DemoteAfterCaption, "Letture fallite prima della sospensione",
     "Failed reads before demotion"},
    {Text::DemoteForCaption, "Durata sospensione (ms)", "Demotion time (ms)"},
    {Text::DeviceDemoted, "Dispositivo %1 sospeso fino alle %2 dopo %3 letture fallite",
     "Device %1 demoted until %2 after %3 failed reads"},
    {Text::DeviceRecovered, "Dispositivo %1 di nuovo raggiungibile", "Device %1 reachable again"},
    // Our own: the capacity message.
    {Text::VariableCapacityReached, "Raggiunto il numero massimo di 8000 variabili",
     "The maximum of 8000 variables has been reached"},
    // Our own: the help window's buttons and the About box's legal notice.
    {Text::BackButton, "Indietro", "Back"},
    {Text::ForwardButton, "Avanti", "Forward"},
    {Text::ContentsButton, "Sommario", "Contents"},
    {Text::LegalNotice,
     "© 2026 Gli sviluppatori di OPCKVRN.\nQuesto programma si usa, si copia e si distribuisce "
     "liberamente, senza licenze né canoni.",
     "© 2026 The OPCKVRN developers.\nThis program may be used, copied and distributed freely, "
     "without licences or fees."},
    // Our own: a group-time field that holds no whole number.
    {Text::NotAWholeNumber, "Il valore non è un numero intero valido",
     "The value is not a valid whole number"},
};

// Menu captions: the text with its mnemonic, the status-line help, the icon.
constexpr CaptionEntry kCaptions[] = {
    {Text::MenuProjects, {"&Progetti"}, {"&Projects"}},
    {Text::MenuNewConfiguration,
     {"&Nuova Configurazione", "Nuova Configurazione", "Nuovo"},
     {"&New Configuration", "New Configuration", "Nuovo"}},
    {Text::MenuOpenConfiguration,
     {"&Apri Configurazione", "Apri Configurazione", "Apri"},
     {"&Open Configuration", "Open Configuration", "Apri"}},
    {Text::MenuSaveConfiguration,
     {"&Salva Configurazione", "Salva Configurazione", "Salva"},
     {"&Save Configuration", "Save Configuration", "Salva"}},
    {Text::MenuSaveConfigurationAs,
     {"Sa&lva Configurazione con nome...", "Salva Configurazione con nome"},
     {"Sa&ve Configuration As", "Save Configuration As"}},
    {Text::MenuExit, {"&Esci", "Esci", "Esci"}, {"&Exit", "Exit", "Esci"}},
    {Text::MenuConfiguration, {"&Configurazione"}, {"&Configuration"}},
    {Text::MenuAddDevice,
     {"&Aggiungi Dispositivo", "Aggiungi Dispositivo"},
     {"&Add Device", "Add Device"}},
    {Text::MenuGroupTimes,
     {"&Modifica Tempo Gruppi", "Modifica Tempo Gruppi"},
     {"&Groups Time Edit", "Groups Time Edit"}},
    {Text::MenuImportVariables,
     {"&Importa configurazione da opc.ini", "Importa configurazione da opc.ini"},
     {"&Import variables from opc.ini", "Import variables from opc.ini"}},
    {Text::MenuAddVariable,
     {"Aggiungi &variabile", "Aggiungi variabile"},
     {"Add &variable", "Add variable"}},
    {Text::MenuDebug, {"&Debug"}, {"&Debug"}},
    {Text::MenuDebugOn,
     {"&Debug On", "Debug attivo", "Connessione"},
     {"&Debug On", "Debug enabled", "Connessione"}},
    {Text::MenuDebugOff,
     {"&Debug Off", "Debug non attivo", "Stop"},
     {"&Debug Off", "Debug not enabled", "Stop"}},
    {Text::MenuVariables, {"&Gestione Variabili"}, {"&Variables Managment"}},
    {Text::MenuEnableParametersEdit,
     {"&Abilita Modifica Parametri", "Abilita la modifica dei parametri", "Forward"},
     {"&Enable Parameters Edit", "Enable Parameters Edit", "Forward"}},
    {Text::MenuEditProperties,
     {"Modifica &Proprietà", "Modifica le proprietà delle variabili"},
     {"Edit &Proprierties", "Edit of variable prorierties"}},
    {Text::MenuDeleteVariable,
     {"&Cancella", "Cancella la variabile selezionata", "Elimina"},
     {"&Delete", "Delete of selected variable", "Elimina"}},
    {Text::MenuLanguage, {"&Lingua"}, {"&Language"}},
    {Text::MenuItalian, {"&Italiano", "Lingua Italiana"}, {"&Italian", "Italian Language"}},
    {Text::MenuEnglish, {"I&nglese", "Lingua Inglese"}, {"&English", "English Language"}},
    {Text::MenuHelp, {"&Aiuto"}, {"&Help"}},
    {Text::MenuHelpContents, {"&Contenuto", "Contenuto"}, {"&Content", "Content"}},
    {Text::MenuAbout, {"&Informazioni", "Informazioni"}, {"&About", "About"}},
    {Text::MenuActivateParametersEdit,
     {"&Attiva la modifica dei parametri", "Attiva la modifica dei parametri", "Ok"},
     {"&Activate parameters edit", "Activate the parameters modification", "Ok"}},
};

// Distance between a text's Italian key and its English key. Every id number is below 10000 (the
// highest is 1995), so the English keys, 10101 to 11995, never land on an Italian key.
constexpr int kEnglishOffset = 10000;

// The id's enumerator value is its table key, e.g. Text::Error gives 512.
int numberOf(Text id) {
    return static_cast<int>(id);
}

// Parts left at their default become empty QStrings, so a menu title such as "&Progetti" gets
// empty help and icon.
Caption captionOf(const CaptionParts& parts) {
    return {QString::fromUtf8(parts.text), QString::fromUtf8(parts.help),
            QString::fromUtf8(parts.icon)};
}

// The caption as one string, "text|@help|#icon", for callers that ask for it as a text.
QString joined(const Caption& caption) {
    // The mnemonic "&" is kept, and each marker is added only when its part is non-empty: the
    // Italian MenuNewConfiguration gives "&Nuova Configurazione|@Nuova Configurazione|#Nuovo",
    // MenuAddDevice gives "&Aggiungi Dispositivo|@Aggiungi Dispositivo", and MenuProjects gives
    // just "&Progetti".
    QString out = caption.text;
    if (!caption.help.isEmpty()) {
        out += QStringLiteral("|@") + caption.help;
    }
    // The icon always follows the help, so a caption with an icon but no help would read
    // "text|#icon".
    if (!caption.icon.isEmpty()) {
        out += QStringLiteral("|#") + caption.icon;
    }
    return out;
}

// Both keyed by number, English at number + 10000.
struct Tables {
    // Holds every plain text and also every caption in its joined form, which is why Testo()
    // answers for a caption id too.
    QHash<int, QString> texts;
    // Only caption ids have keys here, so looking up a plain text id finds nothing.
    QHash<int, Caption> captions;
};

// Builds the hashes once, on the first call, and returns the same object on every later call; a
// function-local static is initialised only once even when first calls run concurrently, and
// nothing writes to it afterwards.
const Tables& tables() {
    static const Tables built = [] {
        Tables out;
        for (const Entry& e : kEntries) {
            // QHash::insert replaces an existing key, so if an id were listed twice the later row
            // would win without notice.
            out.texts.insert(numberOf(e.id), QString::fromUtf8(e.italian));
            out.texts.insert(numberOf(e.id) + kEnglishOffset, QString::fromUtf8(e.english));
        }
        // No caption id is also a plain text id (captions use 102 to 130, plain texts 101 and 500
        // up), so this loop never overwrites a key from the first loop.
        for (const CaptionEntry& e : kCaptions) {
            // Pairs each language's key with its caption so one inner loop fills both hashes for
            // both languages.
            const std::pair<int, Caption> languages[] = {
                {numberOf(e.id), captionOf(e.italian)},
                {numberOf(e.id) + kEnglishOffset, captionOf(e.english)}};
            for (const auto& [number, caption] : languages) {
                out.captions.insert(number, caption);
                // The joined string goes under the same key, e.g. key 10102 holds "&Projects", and
                // that is what Testo() returns for a menu id.
                out.texts.insert(number, joined(caption));
            }
        }
        return out;
    }();
    return built;
}

// Gives the offset added to an id's number for the current language. With no current ServerState
// it is 0, so lookups fall back to the Italian keys.
int languageOffset() {
    const ServerState* state = ServerState::current();
    return state ? state->languageOffset : 0;
}

} // namespace

QString fixedText(int n) {
    // QHash::value yields an empty QString for a key no row fills, e.g. 504 or 10504.
    return tables().texts.value(n);
}

// The number is used with no offset, so this always gives the Italian text: fixedText(Text::Error)
// is "Errore" whatever language is set.
QString fixedText(Text id) {
    return fixedText(numberOf(id));
}

// Adds the language offset before the lookup: with an offset of 10000, Text::Error (512) reads key
// 10512, "Error"; with 0 it reads 512, "Errore". A caption id returns the joined form.
QString Testo(Text id) {
    return fixedText(numberOf(id) + languageOffset());
}

// Reads only the captions hash, so a plain id such as Text::Error yields a Caption with all three
// fields empty; Text::MenuExit with offset 10000 reads key 10107 and gives "&Exit", help "Exit",
// icon "Esci".
Caption caption(Text id) {
    return tables().captions.value(numberOf(id) + languageOffset());
}

} // namespace opckvrn
