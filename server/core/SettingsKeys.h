#pragma once

#include <QString>

// Names of the sections and keys of the files the server keeps: the settings file, the project
// files and the event log. They are part of the file formats: never rename one. Each setting of
// the settings file has its default and type in the table of server/core/Settings.cpp.
namespace opckvrn {

// Files in the application folder.
inline const QString kSettingsFileName = QStringLiteral("OPCTKVRN.ini");
inline const QString kLogFileName = QStringLiteral("KVRNLog.log");
inline const QString kProjectsFolderName = QStringLiteral("Progetti");
inline const QString kMemoryFolderName = QStringLiteral("Memoria");
// OPC UA security: the user accounts (salted hashes) and the certificate folder.
inline const QString kUserAccountsFileName = QStringLiteral("OPCUAUsers.txt");
inline const QString kPkiFolderName = QStringLiteral("pki");

// Settings file, section "Gestione Progetti".
inline const QString kSectionProjects = QStringLiteral("Gestione Progetti");
inline const QString kKeyCurrentProject = QStringLiteral("progatt");
inline const QString kKeyRecentStem = QStringLiteral("prog"); // + digit 0 to 3
inline const QString kKeyMinimised = QStringLiteral("minimizzato");
inline const QString kKeyLanguage = QStringLiteral("lingua");
inline const QString kKeyProjectFolder = QStringLiteral("DirProgetto");
inline const QString kKeyMemoryFolder = QStringLiteral("DirOPCini");
inline const QString kKeyPppEnable = QStringLiteral("PPPenable");

// Settings file, section "timerOPC"; the keys bear the names of the parameters fields.
inline const QString kSectionTimers = QStringLiteral("timerOPC");
inline const QString kKeySystemTimer = QStringLiteral("timersistema");
inline const QString kKeyPacketSize = QStringLiteral("DimPacchetto");
inline const QString kKeyGroup1Timer = QStringLiteral("timergruppo1");
inline const QString kKeyGroup2Timer = QStringLiteral("timergruppo2");
inline const QString kKeyGroup3Timer = QStringLiteral("timergruppo3");
inline const QString kKeyWritePassTimer = QStringLiteral("timerscrittura");
inline const QString kKeyReadTimeout = QStringLiteral("timeoutlettura");
inline const QString kKeyWriteTimeout = QStringLiteral("timeoutscrittura");
inline const QString kKeySingleRetries = QStringLiteral("RetrySingolo");
inline const QString kKeyReadRetries = QStringLiteral("RetryLettura");

// Settings file, section "DeviceUpload": what the device-upload dialog proposes for the FTP
// login of a device, and the FTP port (the device address names the host; a port in it is the
// HTTP port of the polls).
inline const QString kSectionDeviceUpload = QStringLiteral("DeviceUpload");
inline const QString kKeyFtpUser = QStringLiteral("FtpUser");         // default "kwq"
inline const QString kKeyFtpPassword = QStringLiteral("FtpPassword"); // default "kwq"
inline const QString kKeyFtpPort = QStringLiteral("FtpPort");         // default 21

// Settings file, section "OPC UA Security": which endpoints and identities the server offers.
inline const QString kSectionUaSecurity = QStringLiteral("OPC UA Security");
inline const QString kKeySecurityPolicies = QStringLiteral("SecurityPolicies");
inline const QString kKeySecurityModes = QStringLiteral("SecurityModes");
inline const QString kKeyAnonymous = QStringLiteral("Anonymous");
inline const QString kKeyAnonymousRole = QStringLiteral("AnonymousRole"); // operator | readonly
inline const QString kKeyPasswordWithoutEncryption = QStringLiteral("PasswordWithoutEncryption");

// Settings file, section "OPC UA Limits": how long a session outlives its channel at most
// (seconds, the time-out granted to clients that ask for more) and the connections one client
// address may hold.
inline const QString kSectionUaLimits = QStringLiteral("OPC UA Limits");
inline const QString kKeySessionTimeoutMax = QStringLiteral("SessionTimeoutMax");         // 600
inline const QString kKeyConnectionsPerAddress = QStringLiteral("ConnectionsPerAddress"); // 20

// Settings file, section "OPC UA": the endpoint's port and bind address, so that each project
// of a host keeps its own (the command line's --opcua-port and --opcua-bind override them).
inline const QString kSectionOpcUa = QStringLiteral("OPC UA");
inline const QString kKeyOpcUaPort = QStringLiteral("Port");               // 4840
inline const QString kKeyOpcUaBindAddress = QStringLiteral("BindAddress"); // 0.0.0.0

// Settings file, section "Status": the ADDRESS:PORT of the status page and the metrics (empty:
// off; --metrics overrides it).
inline const QString kSectionStatus = QStringLiteral("Status");
inline const QString kKeyStatusAddress = QStringLiteral("Address");

// Project file: one section per attribute; each key is a stem followed by the variable's index.
inline const QString kSectionTagCount = QStringLiteral("Sezione1 NumeroTag");
inline const QString kKeyTagCount = QStringLiteral("NumeroTag");
inline const QString kSectionNames = QStringLiteral("Sezione1 Tag Create");
inline const QString kKeyNameStem = QStringLiteral("Nome");
inline const QString kSectionTypes = QStringLiteral("Sezione1 Tag Tipo");
inline const QString kKeyTypeStem = QStringLiteral("Tipo");
inline const QString kKeyElementsStem = QStringLiteral("NumEl");
inline const QString kKeyOffsetStem = QStringLiteral("Offset");
inline const QString kSectionRights = QStringLiteral("Sezione1 DirittiAccesso");
inline const QString kKeyRightsStem = QStringLiteral("DA");
inline const QString kSectionAddresses = QStringLiteral("Dispositivo");
inline const QString kKeyAddressStem = QStringLiteral("Dis");
inline const QString kSectionVariables = QStringLiteral("NomeVar");
inline const QString kKeyVariableStem = QStringLiteral("NV");
inline const QString kSectionGroups = QStringLiteral("Gruppo");
inline const QString kKeyGroupStem = QStringLiteral("GR");
inline const QString kSectionDeviceNames = QStringLiteral("NomeDispositivo");
inline const QString kKeyDeviceNameStem = QStringLiteral("ND");
inline const QString kSectionPpp = QStringLiteral("PPP");
inline const QString kKeyPppStem = QStringLiteral("PPP");

// Settings file, section "Polling": devices read at once and the demotion of failing devices.
inline const QString kSectionPolling = QStringLiteral("Polling");
inline const QString kKeyParallelDevices = QStringLiteral("ParallelDevices"); // 1
inline const QString kKeyDemoteAfter = QStringLiteral("DemoteAfter");         // 0, off
inline const QString kKeyDemoteForMs = QStringLiteral("DemoteForMs");         // 10000

// Event log: the categories are the keys of a record.
inline const QString kLogError = QStringLiteral("Errore");
inline const QString kLogEvent = QStringLiteral("Evento");

} // namespace opckvrn
