/*
 * Downloads one file over FTP with libcurl's multi interface, driven by the Qt event loop instead
 * of a blocking call. start opens a QSaveFile at the local path, creates the multi and easy
 * handles and registers callbacks. socketCallback keeps QSocketNotifiers per socket, and
 * timerCallback arms a single-shot QTimer; both lead to act, which runs curl_multi_socket_action
 * and calls finish once the transfer is done. finish maps the curl result to an Outcome, commits
 * the file only on success, returns to idle through release and emits finished. One download runs
 * at a time.
 */
#include "netpull/FtpDownload.h"

#include "netpull/Logging.h"

#include <QFile>
#include <QPointer>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>

#include <curl/curl.h>

#include <algorithm>
#include <unordered_map>

namespace netpull {

namespace {

// The function-local static makes curl_global_init run once per process, on the first Impl built.
void globalInit() {
    static const bool done = [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        return true;
    }();
    (void)done;
}

// Rounds milliseconds up to whole seconds, never below 1: 1500 gives 2, 1000 gives 1, and 0 or
// -5000 give 1.
long seconds(int ms) {
    return std::max(1L, (static_cast<long>(ms) + 999) / 1000);
}

// Connection, name resolution, login and URL errors count as unreachable, both time-out codes as
// timed out, and every other non-zero code as failed.
FtpDownload::Outcome outcomeOf(CURLcode code) {
    switch (code) {
    case CURLE_OK:
        return FtpDownload::Outcome::Completed;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_LOGIN_DENIED:
    case CURLE_URL_MALFORMAT:
        return FtpDownload::Outcome::Unreachable;
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_FTP_ACCEPT_TIMEOUT:
        return FtpDownload::Outcome::TimedOut;
    default:
        return FtpDownload::Outcome::Failed;
    }
}

} // namespace

class FtpDownload::Impl {
public:
    explicit Impl(FtpDownload* owner) : owner_(owner) {
        globalInit();
        timer_.setSingleShot(true);
        // The timer tells act that curl's own time-out is due; owner_ as context ends the
        // connection with the owner.
        QObject::connect(&timer_, &QTimer::timeout, owner_,
                         [this] { act(CURL_SOCKET_TIMEOUT, 0); });
    }
    ~Impl() { release(); }

    bool start(const QString& host, int port, const QString& remoteFile, const QString& user,
               const QString& password, const QString& localPath, int timeoutMs, qint64 maxBytes) {
        // A second start while a transfer runs is refused.
        if (easy_ != nullptr) {
            return false;
        }
        // Nothing of an earlier download may be mistaken for this one.
        QFile::remove(localPath);
        // QSaveFile writes to a temporary and only replaces localPath on commit, so a failed
        // download leaves no file there.
        file_ = std::make_unique<QSaveFile>(localPath);
        if (!file_->open(QIODevice::WriteOnly)) {
            qCWarning(lcHttp) << "ftp: cannot write" << localPath << file_->errorString();
            file_.reset();
            return false;
        }
        multi_ = curl_multi_init();
        easy_ = curl_easy_init();
        if (multi_ == nullptr || easy_ == nullptr) {
            // release frees whichever handle was created and throws the file away.
            release();
            return false;
        }
        QUrl url;
        url.setScheme(QStringLiteral("ftp"));
        url.setHost(host);
        url.setPort(port);
        url.setPath(QLatin1Char('/') + remoteFile);
        url_ = url.toEncoded();
        user_ = user.toUtf8();
        password_ = password.toUtf8();
        maxBytes_ = maxBytes;
        received_ = 0;
        tooLarge_ = false;
        // Cleared so finish can tell whether curl wrote a message for this transfer.
        errorBuffer_[0] = '\0';

        curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &Impl::socketCallback);
        curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
        curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &Impl::timerCallback);
        curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);

        curl_easy_setopt(easy_, CURLOPT_URL, url_.constData());
        // Only the ftp protocol is allowed for this handle.
        curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "ftp");
        curl_easy_setopt(easy_, CURLOPT_USERNAME, user_.constData());
        curl_easy_setopt(easy_, CURLOPT_PASSWORD, password_.constData());
        curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, errorBuffer_);
        // timeoutMs bounds the connect in milliseconds; the server-response and low-speed limits
        // take seconds, hence seconds().
        curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeoutMs));
        curl_easy_setopt(easy_, CURLOPT_SERVER_RESPONSE_TIMEOUT, seconds(timeoutMs));
        // A data connection that stalls counts as a time-out too.
        curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_TIME, seconds(timeoutMs));
        // curl can refuse a file whose announced size exceeds the cap; writeCallback enforces the
        // same cap as bytes arrive.
        curl_easy_setopt(easy_, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBytes));
        // NOCWD asks for the file by its full path in one request instead of a CWD per folder.
        curl_easy_setopt(easy_, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
        curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &Impl::writeCallback);
        curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
        // From here on the transfer advances only through the socket and timer callbacks into act.
        if (curl_multi_add_handle(multi_, easy_) != CURLM_OK) {
            release();
            return false;
        }
        qCDebug(lcHttp) << "ftp: fetching" << url.toDisplayString() << "as" << user;
        return true;
    }

    bool isRunning() const { return easy_ != nullptr; }

    // Cancelled is emitted only for a running transfer, and after release, so a slot may start a
    // new download.
    void cancel() {
        if (easy_ == nullptr) {
            return;
        }
        release();
        emit owner_->finished({Outcome::Cancelled, QStringLiteral("cancelled")});
    }

private:
    struct SocketWatch {
        std::unique_ptr<QSocketNotifier> read;
        std::unique_ptr<QSocketNotifier> write;
    };

    static int socketCallback(CURL*, curl_socket_t socket, int what, void* self, void*) {
        static_cast<Impl*>(self)->watchSocket(socket, what);
        return 0;
    }

    // A negative time-out means curl wants no timer; others are capped at one day, 86,400,000 ms,
    // so the int cast cannot overflow.
    static int timerCallback(CURLM*, long timeoutMs, void* self) {
        Impl* impl = static_cast<Impl*>(self);
        if (timeoutMs < 0) {
            impl->timer_.stop();
        } else {
            impl->timer_.start(static_cast<int>(std::min(timeoutMs, 24L * 3600 * 1000)));
        }
        return 0;
    }

    // Returning a count other than size * count makes curl stop with a write error; with maxBytes_
    // 1000, received_ 900 and 200 new bytes, 1100 exceeds the cap, tooLarge_ is set and finish
    // reports the size instead.
    static size_t writeCallback(char* data, size_t size, size_t count, void* self) {
        Impl* impl = static_cast<Impl*>(self);
        const qint64 bytes = static_cast<qint64>(size * count);
        if (impl->received_ + bytes > impl->maxBytes_) {
            impl->tooLarge_ = true;
            return 0;
        }
        impl->received_ += bytes;
        return impl->file_->write(data, bytes) == bytes ? size * count : 0;
    }

    // Inside a notifier's signal the notifier may be the sender: it is switched off at once and
    // deleted later.
    void drop(std::unique_ptr<QSocketNotifier>& notifier) {
        if (!notifier) {
            return;
        }
        notifier->setEnabled(false);
        // acting_ is true while curl_multi_socket_action runs, where a notifier may be the
        // signal's sender.
        if (acting_) {
            notifier.release()->deleteLater();
        } else {
            notifier.reset();
        }
    }

    void watchSocket(curl_socket_t socket, int what) {
        // On removal both notifiers and the map entry for the socket go.
        if (what == CURL_POLL_REMOVE) {
            auto it = watches_.find(socket);
            if (it != watches_.end()) {
                drop(it->second.read);
                drop(it->second.write);
                watches_.erase(it);
            }
            return;
        }
        // operator[] creates the entry the first time a socket is reported.
        SocketWatch& watch = watches_[socket];
        // Each direction gets a notifier made on demand that calls act with its CURL_CSELECT flag,
        // or is dropped when curl no longer wants it.
        const auto wanted = [&](std::unique_ptr<QSocketNotifier>& notifier,
                                QSocketNotifier::Type type, bool on, int flag) {
            if (!on) {
                drop(notifier);
                return;
            }
            if (!notifier) {
                notifier = std::make_unique<QSocketNotifier>(socket, type);
                QObject::connect(notifier.get(), &QSocketNotifier::activated, owner_,
                                 [this, socket, flag] { act(socket, flag); });
            }
            notifier->setEnabled(true);
        };
        wanted(watch.read, QSocketNotifier::Read, what == CURL_POLL_IN || what == CURL_POLL_INOUT,
               CURL_CSELECT_IN);
        wanted(watch.write, QSocketNotifier::Write,
               what == CURL_POLL_OUT || what == CURL_POLL_INOUT, CURL_CSELECT_OUT);
    }

    void act(curl_socket_t socket, int flags) {
        // A late notifier or timer signal after release does nothing.
        if (multi_ == nullptr) {
            return;
        }
        int running = 0;
        acting_ = true;
        // Reset clears acting_ on every exit, including the return right after finish.
        struct Reset {
            bool& flag;
            ~Reset() { flag = false; }
        } reset{acting_};
        curl_multi_socket_action(multi_, socket, flags, &running);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
            // Only this handle's DONE message ends the download; the loop returns at once because
            // finish has freed multi_.
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy_) {
                finish(message->data.result);
                return;
            }
        }
    }

    void finish(CURLcode code) {
        Result result;
        result.outcome = outcomeOf(code);
        // curl's own message is preferred; without one, the generic text for the code is used.
        result.detail = errorBuffer_[0] != '\0' ? QString::fromUtf8(errorBuffer_)
                                                : QString::fromUtf8(curl_easy_strerror(code));
        // The size cap overrides whatever code curl returned.
        if (tooLarge_) {
            result.outcome = Outcome::Failed;
            result.detail = QStringLiteral("file larger than %1 bytes").arg(maxBytes_);
        }
        // Only a successful transfer commits; a failed commit turns into Failed with the file's
        // error.
        if (result.outcome == Outcome::Completed && !file_->commit()) {
            result.outcome = Outcome::Failed;
            result.detail = file_->errorString();
        }
        if (result.outcome == Outcome::Completed) {
            qCDebug(lcHttp) << "ftp: fetched" << received_ << "bytes from" << url_;
        } else {
            qCWarning(lcHttp) << "ftp:" << url_ << "failed:" << result.detail;
        }
        // Releasing before the emit lets slots see isRunning false and start another download.
        release();
        emit owner_->finished(result);
    }

    // Back to idle; a file not committed is thrown away.
    void release() {
        timer_.stop();
        if (multi_ != nullptr && easy_ != nullptr) {
            // The easy handle leaves the multi before either is cleaned up.
            curl_multi_remove_handle(multi_, easy_);
        }
        if (easy_ != nullptr) {
            curl_easy_cleanup(easy_);
            easy_ = nullptr;
        }
        for (auto& [socket, watch] : watches_) {
            drop(watch.read);
            drop(watch.write);
        }
        watches_.clear();
        if (multi_ != nullptr) {
            curl_multi_cleanup(multi_);
            multi_ = nullptr;
        }
        if (file_) {
            // Without an earlier commit nothing reaches localPath.
            file_->cancelWriting();
            file_.reset();
        }
    }

    FtpDownload* owner_;
    QTimer timer_;
    CURLM* multi_ = nullptr;
    CURL* easy_ = nullptr;
    std::unordered_map<curl_socket_t, SocketWatch> watches_;
    // Read by drop to choose between deleteLater and immediate deletion.
    bool acting_ = false;
    std::unique_ptr<QSaveFile> file_;
    QByteArray url_;
    QByteArray user_;
    QByteArray password_;
    qint64 maxBytes_ = 0;
    // Bytes accepted so far, compared with maxBytes_ on every write.
    qint64 received_ = 0;
    bool tooLarge_ = false;
    // Given to curl through CURLOPT_ERRORBUFFER, so it must live as long as easy_.
    char errorBuffer_[CURL_ERROR_SIZE] = {};
};

// Impl gets the owner to emit finished and to serve as context of its connections.
FtpDownload::FtpDownload(QObject* parent) : QObject(parent), impl_(std::make_unique<Impl>(this)) {}

FtpDownload::~FtpDownload() = default;

bool FtpDownload::start(const QString& host, int port, const QString& remoteFile,
                        const QString& user, const QString& password, const QString& localPath,
                        int timeoutMs, qint64 maxBytes) {
    return impl_->start(host, port, remoteFile, user, password, localPath, timeoutMs, maxBytes);
}

bool FtpDownload::isRunning() const {
    return impl_->isRunning();
}

void FtpDownload::cancel() {
    impl_->cancel();
}

} // namespace netpull
