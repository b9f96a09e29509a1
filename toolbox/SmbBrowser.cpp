// The network enumeration on Linux: libsmbclient for workgroups, servers and shares, CUPS for
// the printers of this machine.
#include "toolbox/Logging.h"
#include "toolbox/NetResource.h"

#include <QUrl>

#include <cups/cups.h>
#include <libsmbclient.h>

#include <cerrno>
#include <cstring>

namespace toolbox {

namespace {

// Lists the SMB network tree through one libsmbclient context owned by the object. A null context
// makes every SMB listing return nullopt, though Root can still offer the CUPS printers. Copying
// is deleted because the destructor frees the context and the context's user data points back at
// this object.
class SmbBrowser final : public NetBrowser {
public:
    // Credentials are kept as UTF-8 bytes so the static authenticate callback can copy them into
    // libsmbclient's buffers. When context creation fails, the context simply stays null.
    SmbBrowser(const QString& user, const QString& password, int timeoutMilliseconds)
        : user_(user.toUtf8()), password_(password.toUtf8()) {
        context_ = smbc_new_context();
        if (context_ == nullptr) {
            return;
        }
        smbc_setDebug(context_, 0);
        smbc_setTimeout(context_, timeoutMilliseconds);
        // authenticate recovers the object from this user data, so the object must outlive the
        // context; the destructor keeps that order by freeing the context first.
        smbc_setOptionUserData(context_, this);
        smbc_setFunctionAuthDataWithContext(context_, &SmbBrowser::authenticate);
        if (smbc_init_context(context_) == nullptr) {
            qCWarning(lcToolbox) << "libsmbclient does not start:" << std::strerror(errno);
            // Freeing and nulling a context that failed to initialise makes list() report failure
            // instead of using it.
            smbc_free_context(context_, 1);
            context_ = nullptr;
        }
    }
    ~SmbBrowser() override {
        if (context_ != nullptr) {
            smbc_free_context(context_, 1);
        }
    }
    SmbBrowser(const SmbBrowser&) = delete;
    SmbBrowser& operator=(const SmbBrowser&) = delete;

    std::optional<std::vector<NetEntry>> enumerate(const NetResourceRecord& parent) override {
        if (parent.remoteName.isEmpty()) {
            return Root(parent);
        }
        if (parent.displayType == Domain) {
            return list(QStringLiteral("smb://") + encode(parent.remoteName), parent);
        }
        if (parent.displayType == Server) {
            QString host = parent.remoteName;
            while (host.startsWith(QLatin1Char('\\'))) {
                host.remove(0, 1);
            }
            return list(QStringLiteral("smb://") + encode(host), parent);
        }
        return std::vector<NetEntry>{}; // shares and printers have no children in the tree
    }

private:
    // libsmbclient calls this with server, share and workgroup, all of which are ignored. Every
    // server receives the same stored user and password.
    static void authenticate(SMBCCTX* context, const char*, const char*, char*, int, char* user,
                             int userLength, char* password, int passwordLength) {
        auto* self = static_cast<SmbBrowser*>(smbc_getOptionUserData(context));
        copy(self->user_, user, userLength);
        copy(self->password_, password, passwordLength);
    }

    // Truncates to size - 1 bytes and always writes the NUL. For example, a 10-byte password and
    // an 8-byte buffer give 7 bytes plus the NUL. A size of zero or less writes nothing.
    static void copy(const QByteArray& from, char* to, int size) {
        if (size <= 0) {
            return;
        }
        const int n = std::min(static_cast<int>(from.size()), size - 1);
        std::memcpy(to, from.constData(), static_cast<std::size_t>(n));
        to[n] = '\0';
    }

    // Host names keep their ":port"; everything else that a URL cannot carry is escaped.
    static QString encode(const QString& text) {
        // For example, "fs 1:445" becomes "fs%201:445".
        return QString::fromLatin1(QUrl::toPercentEncoding(text, ":"));
    }

    // Opens the URL through the context's function table. It returns nullopt when there is no
    // context or the open fails, and logs errno in the second case. Otherwise it returns the
    // entries that smbEntryToNetEntry accepts, in the order they are read.
    std::optional<std::vector<NetEntry>> list(const QString& url, const NetResourceRecord& parent) {
        if (context_ == nullptr) {
            return std::nullopt;
        }
        const QByteArray address = url.toUtf8();
        SMBCFILE* dir = smbc_getFunctionOpendir(context_)(context_, address.constData());
        if (dir == nullptr) {
            qCDebug(lcToolbox) << "cannot open" << url << ":" << std::strerror(errno);
            return std::nullopt;
        }
        std::vector<NetEntry> entries;
        int seen = 0;
        while (const smbc_dirent* entry = smbc_getFunctionReaddir(context_)(context_, dir)) {
            // seen also counts entries that smbEntryToNetEntry drops, so the limit bounds how many
            // are read, not how many are returned. Leaving by break still reaches closedir.
            if (++seen > kNetChildLimit) {
                break;
            }
            // The entry's texts end at their NULs and within the lengths it gives.
            const QString name =
                QString::fromUtf8(entry->name, qstrnlen(entry->name, entry->namelen));
            const QString comment =
                entry->comment == nullptr
                    ? QString()
                    : QString::fromUtf8(entry->comment,
                                        qstrnlen(entry->comment, entry->commentlen));
            if (auto child = smbEntryToNetEntry(parent, entry->smbc_type, name, comment)) {
                entries.push_back(std::move(*child));
            }
        }
        smbc_getFunctionClosedir(context_)(context_, dir);
        return entries;
    }

    // Fails only when the SMB listing fails and there are no printers. A failed listing with
    // printers becomes an empty list, so the printers still appear, always after the SMB entries.
    std::optional<std::vector<NetEntry>> Root(const NetResourceRecord& root) {
        std::optional<std::vector<NetEntry>> entries = list(QStringLiteral("smb://"), root);
        std::vector<NetEntry> printers = cupsPrinters();
        if (!entries && printers.empty()) {
            return std::nullopt;
        }
        if (!entries) {
            entries.emplace();
        }
        for (NetEntry& printer : printers) {
            entries->push_back(std::move(printer));
        }
        return entries;
    }

    // A cupsServer value that starts with '/' is a local socket path and is shown as localhost. A
    // destination "Laser" on such a server gets the remoteName \\localhost\Laser, cut to
    // kNetTextLimit.
    static std::vector<NetEntry> cupsPrinters() {
        cups_dest_t* dests = nullptr;
        const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
        const char* server = cupsServer();
        const QString host = server == nullptr || server[0] == '/' ? QStringLiteral("localhost")
                                                                   : QString::fromUtf8(server);
        std::vector<NetEntry> printers;
        // i counts skipped instances as well, so the limit applies to destinations read.
        for (int i = 0; i < count && i < kNetChildLimit; ++i) {
            if (dests[i].instance != nullptr) {
                continue; // instances are option sets of a printer, not printers
            }
            NetEntry entry;
            entry.printer = true;
            entry.record.scope = 2;
            entry.record.type = 2;
            entry.record.displayType = share;
            entry.record.usage = 1;
            entry.record.provider = QStringLiteral("CUPS");
            entry.record.remoteName = (QStringLiteral("\\\\") + host + QLatin1Char('\\') +
                                       QString::fromUtf8(dests[i].name))
                                          .left(kNetTextLimit);
            if (const char* info =
                    cupsGetOption("printer-info", dests[i].num_options, dests[i].options)) {
                entry.record.comment = QString::fromUtf8(info).left(kNetTextLimit);
            }
            printers.push_back(std::move(entry));
        }
        cupsFreeDests(count, dests);
        return printers;
    }

    QByteArray user_;
    QByteArray password_;
    // Null when creation or initialisation failed.
    SMBCCTX* context_ = nullptr;
};

} // namespace

// Hands the browser out as the NetBrowser base, shared.
std::shared_ptr<NetBrowser> makeSmbBrowser(const QString& user, const QString& password,
                                           int timeoutMilliseconds) {
    return std::make_shared<SmbBrowser>(user, password, timeoutMilliseconds);
}

} // namespace toolbox
