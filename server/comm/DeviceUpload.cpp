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

FtpSettings ReadFtpSettings() {
    const Settings settings(CurrentState().applicationFolder());
    return FtpSettings{.user = settings.text(Setting::FtpUser),
                       .password = settings.text(Setting::FtpPassword),
                       .port = static_cast<int>(settings.integer(Setting::FtpPort))};
}

DeviceUpload::DeviceUpload(QObject* parent) : QObject(parent) {
    TimerOutFtp.setSingleShot(true);
    connect(&TimerOutFtp, &QTimer::timeout, this, &DeviceUpload::Watchdog);
    connect(&ftp_, &netpull::FtpDownload::Finished, this, &DeviceUpload::Transferred);
}

QString DeviceUpload::TemporaryCatalogue(const QString& address) {
    return QDir::tempPath() + QStringLiteral("/V") + address + QStringLiteral(".INI");
}

bool DeviceUpload::IsValidAddress(const QString& address) {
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

QString DeviceUpload::ExistingDeviceName(const QString& address, const QString& name) {
    for (const TagPtr& tag : Tags().all()) {
        if (tag->Dispositivo == address && tag->NomeDispositivo != name) {
            return tag->NomeDispositivo;
        }
    }
    return QString();
}

bool DeviceUpload::LeggiConVar(std::int32_t TimeOutLoc, const QString& Address,
                               const QString& Passwor, const QString& UserNam,
                               const QString& DirectoryFile) {
    if (ftp_.IsRunning()) {
        return false;
    }
    if (!IsValidAddress(Address)) {
        Failed(QStringLiteral("Indirizzo IP non valido"));
        return false;
    }
    // The address may carry the HTTP port of the polls; FTP goes to the host on its own port.
    const QUrl parsed(QStringLiteral("http://") + Address);
    const QString host = parsed.isValid() && !parsed.host().isEmpty() ? parsed.host() : Address;
    const FtpSettings settings = ReadFtpSettings();
    if (!ftp_.Start(host, settings.port, QStringLiteral("VARS.INI"), UserNam, Passwor,
                    DirectoryFile, TimeOutLoc)) {
        const QString detail = QStringLiteral("Impossibile scrivere ") + DirectoryFile;
        ScriviLog(QStringLiteral("Errore 12306") + detail, kLogError);
        Failed(detail);
        return false;
    }
    TimerOutFtp.start(WatchdogMs(TimeOutLoc));
    return true;
}

void DeviceUpload::Failed(const QString& detail) {
    emit StatusPanel(2, Testo(Text::Error) + QStringLiteral(": ") + detail);
    emit StatusPanel(1, Testo(Text::DeviceReadStarted));
    emit Finished(false);
}

void DeviceUpload::Watchdog() {
    if (CurrentState().InChiusura || !ftp_.IsRunning()) {
        return;
    }
    qCWarning(lcComm) << "device upload: no end of the transfer within the watchdog";
    // Cancel reports Cancelled, which Transferred leaves to this path.
    ftp_.Cancel();
    emit StatusPanel(2, QStringLiteral("Timeout dispositivo"));
    emit StatusPanel(1, Testo(Text::DeviceReadStarted));
    emit Finished(false);
}

void DeviceUpload::Transferred(const netpull::FtpDownload::Result& result) {
    using Outcome = netpull::FtpDownload::Outcome;
    if (result.outcome == Outcome::Cancelled) {
        return;
    }
    TimerOutFtp.stop();
    Operator& op = CurrentState().op();
    switch (result.outcome) {
    case Outcome::Completed:
        emit StatusPanel(2, Testo(Text::Ok));
        emit Finished(true);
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
        ScriviLog(QStringLiteral("Errore 12306") + result.detail, kLogError);
        // The operator sees it where the dialog reports the upload, not only in the log.
        emit StatusPanel(2, Testo(Text::Error) + QStringLiteral(": ") + result.detail);
        break;
    }
    emit StatusPanel(1, Testo(Text::DeviceReadStarted));
    emit Finished(false);
}

} // namespace opckvrn
