#pragma once

#include <QObject>
#include <QString>

#include <memory>

namespace netpull {

// One FTP download at a time on libcurl's multi interface, driven by the event loop (socket
// notifiers and a timer): nothing blocks and no other thread runs. The file appears at its path
// only once the whole transfer has completed; a failed or cancelled transfer leaves nothing there.
class FtpDownload : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        Completed,
        Unreachable, // no connection, or the login refused
        TimedOut,
        Failed,    // anything else: no such file, a transfer broken off, too large ...
        Cancelled, // by cancel()
    };
    struct Result {
        Outcome outcome = Outcome::Failed;
        QString detail; // libcurl's description of a failure
    };

    // A file larger than this is broken off as a failure.
    static constexpr qint64 kDefaultMaxBytes = qint64{8} << 20;

    explicit FtpDownload(QObject* parent = nullptr);
    ~FtpDownload() override;

    // Fetches `remoteFile` from the root of the FTP server host:port into `localPath`.
    // `timeoutMs` bounds the connection and every wait for the server. False (and no Finished)
    // when a download is already running or libcurl could not be set up.
    bool start(const QString& host, int port, const QString& remoteFile, const QString& user,
               const QString& password, const QString& localPath, int timeoutMs,
               qint64 maxBytes = kDefaultMaxBytes);
    bool isRunning() const;
    // Ends a running download with Outcome::Cancelled (Finished is emitted).
    void cancel();

signals:
    void finished(const netpull::FtpDownload::Result& result);

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace netpull
