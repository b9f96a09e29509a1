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
FtpSettings readFtpSettings();

class DeviceUpload : public QObject {
    Q_OBJECT
public:
    explicit DeviceUpload(QObject* parent = nullptr);

    // "V" + address + ".INI" in the system's temporary folder.
    static QString temporaryCatalogue(const QString& address);
    // A host, or host:port, that names a device and fits into a file name: the catalogue's
    // path is built from it.
    static bool isValidAddress(const QString& address);
    // The name under which the project already has a device at this address, when that name
    // differs from `name`; empty when the address is free or the names agree.
    static QString existingDeviceName(const QString& address, const QString& name);
    // The watchdog's period for a request time-out: the whole transfer must end within it.
    static int watchdogMs(std::int32_t timeoutMs) { return 2 * timeoutMs; }

    // Starts fetching the device's "VARS.INI" into directoryFile; Finished reports the end.
    // False when a transfer is already running or could not start (reported as a failure,
    // as is an address isValidAddress refuses).
    bool fetchCatalogue(std::int32_t timeOutLoc, const QString& address, const QString& passwor,
                        const QString& userNam, const QString& directoryFile);
    bool isRunning() const { return ftp_.isRunning(); }

    // Fires once when a transfer outlives watchdogMs.
    QTimer ftpWatchdog;

signals:
    // Texts for the dialog's status panels 1 and 2.
    void statusPanel(int panel, const QString& text);
    // True when the whole file arrived: only then is it at directoryFile.
    void finished(bool downloaded);

private:
    void transferred(const netpull::FtpDownload::Result& result);
    void watchdog();
    // A transfer that could not start: told in the panels, then Finished(false).
    void failed(const QString& detail);

    netpull::FtpDownload ftp_;
};

} // namespace opckvrn
