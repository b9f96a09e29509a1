/*
 * Runs the FTP fetch of a device's VARS.INI for the upload dialog through netpull::FtpDownload,
 * with a single-shot watchdog timer beside it. fetchCatalogue checks the address, starts the
 * download and arms the watchdog. The download's result lands in transferred, which stops the
 * watchdog and reports. The watchdog cancels a transfer that runs too long and reports that
 * itself. Reports go out as texts for status panels 1 and 2, followed by finished(bool).
 */
#include "server/comm/DeviceUpload.h"

#include "server/core/EventLog.h"
#include "server/core/Logging.h"
#include "server/core/ServerState.h"
#include "server/core/Settings.h"
#include "server/core/SettingsKeys.h"
#include "server/core/StringTable.h"

#include <QDir>
#include <QUrl>

namespace opckvrn {

// fetchCatalogue uses only the port from these settings; the user and password come from its
// caller.
FtpSettings readFtpSettings() {
    const Settings settings(currentState().applicationFolder());
    return FtpSettings{.user = settings.text(Setting::FtpUser),
                       .password = settings.text(Setting::FtpPassword),
                       .port = static_cast<int>(settings.integer(Setting::FtpPort))};
}

DeviceUpload::DeviceUpload(QObject* parent) : QObject(parent) {
    ftpWatchdog.setSingleShot(true);
    connect(&ftpWatchdog, &QTimer::timeout, this, &DeviceUpload::watchdog);
    connect(&ftp_, &netpull::FtpDownload::finished, this, &DeviceUpload::transferred);
}

QString DeviceUpload::temporaryCatalogue(const QString& address) {
    return QDir::tempPath() + QStringLiteral("/V") + address + QStringLiteral(".INI");
}

bool DeviceUpload::isValidAddress(const QString& address) {
    if (address.isEmpty() || address.size() > 255) {
        return false;
    }
    for (const QChar c : address) {
        // Path separators, control characters and blanks never belong in a device address.
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() <= 0x20 ||
            c.unicode() == 0x7f) {
            return false;
        }
    }
    const QUrl url(QStringLiteral("http://") + address, QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty() && url.userInfo().isEmpty() &&
           url.path().isEmpty() && !url.hasQuery() && !url.hasFragment();
}

QString DeviceUpload::existingDeviceName(const QString& address, const QString& name) {
    // This is a linear scan over every tag. The first tag at this address whose name differs wins,
    // even when other tags there already carry `name`.
    for (const TagPtr& tag : allTags().all()) {
        if (tag->deviceAddress == address && tag->deviceName != name) {
            return tag->deviceName;
        }
    }
    return QString();
}

bool DeviceUpload::fetchCatalogue(std::int32_t timeOutLoc, const QString& address,
                                  const QString& passwor, const QString& userNam,
                                  const QString& directoryFile) {
    // A second start while one runs is refused without any signal, so the running transfer's
    // reports stay the only ones.
    if (ftp_.isRunning()) {
        return false;
    }
    if (!isValidAddress(address)) {
        failed(QStringLiteral("Indirizzo IP non valido"));
        return false;
    }
    // The address may carry the HTTP port of the polls; FTP goes to the host on its own port.
    const QUrl parsed(QStringLiteral("http://") + address);
    const QString host = parsed.isValid() && !parsed.host().isEmpty() ? parsed.host() : address;
    const FtpSettings settings = readFtpSettings();
    if (!ftp_.start(host, settings.port, QStringLiteral("VARS.INI"), userNam, passwor,
                    directoryFile, timeOutLoc)) {
        const QString detail = QStringLiteral("Impossibile scrivere ") + directoryFile;
        writeEventLog(QStringLiteral("Errore 12306") + detail, kLogError);
        failed(detail);
        return false;
    }
    // The watchdog is armed only after the start succeeded. With a 5000 ms time-out, the whole
    // transfer gets 10000 ms.
    ftpWatchdog.start(watchdogMs(timeOutLoc));
    return true;
}

void DeviceUpload::failed(const QString& detail) {
    emit statusPanel(2, Testo(Text::Error) + QStringLiteral(": ") + detail);
    emit statusPanel(1, Testo(Text::DeviceReadStarted));
    emit finished(false);
}

void DeviceUpload::watchdog() {
    // A timeout that arrives while the server closes, or after the transfer already ended, does
    // nothing.
    if (currentState().closing || !ftp_.isRunning()) {
        return;
    }
    qCWarning(lcComm) << "device upload: no end of the transfer within the watchdog";
    // Cancel reports Cancelled, which Transferred leaves to this path.
    ftp_.cancel();
    emit statusPanel(2, QStringLiteral("Timeout dispositivo"));
    emit statusPanel(1, Testo(Text::DeviceReadStarted));
    emit finished(false);
}

void DeviceUpload::transferred(const netpull::FtpDownload::Result& result) {
    using Outcome = netpull::FtpDownload::Outcome;
    // Cancelled comes from the watchdog's cancel, which has already sent its own reports and
    // finished(false).
    if (result.outcome == Outcome::Cancelled) {
        return;
    }
    ftpWatchdog.stop();
    Operator& op = currentState().op();
    switch (result.outcome) {
    case Outcome::Completed:
        emit statusPanel(2, Testo(Text::Ok));
        // A completed transfer leaves panel 1 as it is and returns before the common failure
        // reports.
        emit finished(true);
        return;
    case Outcome::Unreachable:
        op.messageBox(Testo(Text::AddressOrLoginError), QString(), MessageIcon::None,
                      MessageButtons::Ok);
        break;
    case Outcome::TimedOut:
        op.messageBox(Testo(Text::ConnectionTimeoutExpired), QString(), MessageIcon::None,
                      MessageButtons::Ok);
        break;
    case Outcome::Failed:
    case Outcome::Cancelled:
        writeEventLog(QStringLiteral("Errore 12306") + result.detail, kLogError);
        // The operator sees it where the dialog reports the upload, not only in the log.
        emit statusPanel(2, Testo(Text::Error) + QStringLiteral(": ") + result.detail);
        break;
    }
    // Every failing outcome ends here: panel 1 goes back to its read-started text, then
    // finished(false) is emitted.
    emit statusPanel(1, Testo(Text::DeviceReadStarted));
    emit finished(false);
}

} // namespace opckvrn
