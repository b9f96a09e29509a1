#pragma once

// Fetching a device's catalogue "VARS.INI" over FTP for the device-upload dialog: the device
// check, the temporary file, the transfer with its watchdog and the reports of its failures.
#include "netpull/FtpDownload.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>

namespace opckvrn {

// What the settings file proposes for the FTP login of a device.
struct FtpSettings {
    QString user = QStringLiteral("kwq");
    QString password = QStringLiteral("kwq");
    int port = 21;
};
FtpSettings ReadFtpSettings();

class DeviceUpload : public QObject {
    Q_OBJECT
public:
    explicit DeviceUpload(QObject* parent = nullptr);

    // "V" + address + ".INI" in the system's temporary folder.
    static QString TemporaryCatalogue(const QString& address);
    // A host, or host:port, that names a device and fits into a file name: the catalogue's
    // path is built from it.
    static bool IsValidAddress(const QString& address);
    // The name under which the project already has a device at this address, when that name
    // differs from `name`; empty when the address is free or the names agree.
    static QString ExistingDeviceName(const QString& address, const QString& name);
    // The watchdog's period for a request time-out: the whole transfer must end within it.
    static int WatchdogMs(std::int32_t timeoutMs) { return 2 * timeoutMs; }

    // Starts fetching the device's "VARS.INI" into DirectoryFile; Finished reports the end.
    // False when a transfer is already running or could not start (reported as a failure,
    // as is an address IsValidAddress refuses).
    bool LeggiConVar(std::int32_t TimeOutLoc, const QString& Address, const QString& Passwor,
                     const QString& UserNam, const QString& DirectoryFile);
    bool IsRunning() const { return ftp_.IsRunning(); }

    // Fires once when a transfer outlives WatchdogMs.
    QTimer TimerOutFtp;

signals:
    // Texts for the dialog's status panels 1 and 2.
    void StatusPanel(int panel, const QString& text);
    // True when the whole file arrived: only then is it at DirectoryFile.
    void Finished(bool downloaded);

private:
    void Transferred(const netpull::FtpDownload::Result& result);
    void Watchdog();
    // A transfer that could not start: told in the panels, then Finished(false).
    void Failed(const QString& detail);

    netpull::FtpDownload ftp_;
};

} // namespace opckvrn
