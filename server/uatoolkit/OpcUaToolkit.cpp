/*
 * Implements the program's toolkit interface on top of an OPC UA server object, which ensureServer
 * builds lazily from the settings stored beforehand. Program items made by createTag are recorded
 * in itemTypes_ with their initial type code. Updates and client writes are converted to and from
 * that type through uavalues. Own read-only items are kept apart in ownItems_ and ownNames_ and
 * are hidden from the program's notifications. The server reports client writes, requests for
 * unknown names and releases through three callbacks; clientWrote, clientAsked and clientReleased
 * filter these and forward them to the handlers the program registered.
 */
#include "server/uatoolkit/OpcUaToolkit.h"

#include "server/core/DataTypes.h"
#include "server/core/EventLog.h"
#include "server/core/OleDate.h"
#include "server/uatoolkit/UaValues.h"

#include <QHostInfo>

#include <sys/stat.h>

#include <cmath>
#include <limits>
#include <memory>

namespace opckvrn {

OpcUaToolkit::OpcUaToolkit(QString bindAddress, std::uint16_t port)
    : bindAddress_(std::move(bindAddress)), requestedPort_(port) {}

OpcUaToolkit::~OpcUaToolkit() = default;

opcua::Server& OpcUaToolkit::server() {
    return ensureServer();
}

// Built on first use, so that the vendor text given before the start is the one clients see.
opcua::Server& OpcUaToolkit::ensureServer() {
    if (server_) {
        return *server_;
    }
    // Every setting is copied from the members at this point, and the early return above means
    // later calls to setLimits, setSecurity or setMaxConnections change nothing on an existing
    // server.
    opcua::ServerConfig config;
    config.bindAddress = bindAddress_.toStdString();
    config.port = requestedPort_;
    config.hostName = QHostInfo::localHostName().toStdString();
    config.applicationName = "Tarvik OPC Server KVRN";
    // The application URI embeds the local host name, so it differs from one machine to another.
    config.applicationUri = "urn:" + config.hostName + ":Tarvik.OPCServerKVRN";
    config.productUri = "urn:Tarvik.OPCServerKVRN";
    config.productName = "Tarvik OPC Server KVRN";
    config.manufacturerName = textOfBytes(vendor_).toStdString();
    config.itemNamespaceUri = "urn:Tarvik.OPCServerKVRN:items";
    // 8000 items plus their folders must fit one Read, Browse or CreateMonitoredItems.
    config.maxOperationsPerCall = 10000;
    config.maxConnections = maxConnections_;
    config.maxConnectionsPerPeer = limits_.maxConnectionsPerPeer;
    config.maxSessionTimeoutMs = limits_.maxSessionTimeoutMs;
    config.pkiFolder = security_.pkiFolder.toStdString();
    config.allowNone = security_.allowNone;
    config.securedEndpoints = security_.secured;
    config.allowAnonymous = security_.allowAnonymous;
    config.anonymousRole = security_.anonymousRole;
    config.allowPasswordWithoutEncryption = security_.allowPasswordWithoutEncryption;
    server_ = std::make_unique<opcua::Server>(std::move(config));
    // Read at each login, so that accounts changed from the command line count at once.
    server_->setUserCheck([file = security_.accountsFile.toStdString()](
                              const std::string& name,
                              const std::string& password) -> std::optional<opcua::UserRole> {
        // With no accounts file configured, no role is returned. The same happens when the file
        // cannot be read, and that case is also logged.
        if (file.empty()) {
            return std::nullopt;
        }
        std::string error;
        auto accounts = opcua::UserAccounts::load(file, &error);
        if (!accounts) {
            writeEventLog(QStringLiteral("OPC UA: user accounts unreadable: %1")
                              .arg(QString::fromStdString(error)),
                          kLogError);
            return std::nullopt;
        }
        return accounts->verify(name, password);
    });
    // Checked at every request of a user's session: the file is read again only when it was
    // replaced or changed (the account commands replace it by rename).
    struct AccountsSeen {
        // The stat taken when the file was last checked. It stays zeroed while the file is absent.
        struct stat file {};
        bool exists = false;
        // Empty when the file was missing or did not load, so every name then gets an empty stamp.
        std::optional<opcua::UserAccounts> accounts;
    };
    // seen is a shared_ptr captured by value, so every copy of this callable shares one cache.
    server_->setAccountStamp([file = security_.accountsFile.toStdString(),
                              seen = std::make_shared<AccountsSeen>()](const std::string& name) {
        struct stat now {};
        const bool exists = !file.empty() && ::stat(file.c_str(), &now) == 0;
        // Inode, size and the modification time to the nanosecond are compared together. A
        // replacement by rename shows up as a new inode, and an edit in place shows up as a new
        // size or time.
        if (exists != seen->exists || now.st_ino != seen->file.st_ino ||
            now.st_size != seen->file.st_size || now.st_mtim.tv_sec != seen->file.st_mtim.tv_sec ||
            now.st_mtim.tv_nsec != seen->file.st_mtim.tv_nsec) {
            std::string error;
            seen->accounts = exists ? opcua::UserAccounts::load(file, &error) : std::nullopt;
            seen->file = now;
            seen->exists = exists;
        }
        const opcua::UserAccounts::Account* account =
            seen->accounts ? seen->accounts->find(name) : nullptr;
        // The stamp is the role name, a space, then the salt and the hash run together. A change
        // of role or password, or removal of the account, changes the string; an unknown name
        // gives an empty one.
        return account ? std::string(opcua::roleName(account->role)) + " " + account->salt +
                             account->hash
                       : std::string();
    });
    server_->setSecurityEventHandler(
        [](const std::string& text) { writeEventLog(QString::fromStdString(text), kLogError); });
    // These callbacks capture this. The server is held in a member unique_ptr, so it is destroyed
    // together with the toolkit.
    server_->setWriteHandler([this](opcua::ItemHandle handle, const opcua::Variant& value) {
        clientWrote(handle, value);
    });
    server_->setItemAskedHandler(
        [this](const std::string& path, const std::string& name) { clientAsked(path, name); });
    server_->setItemReleasedHandler([this](opcua::ItemHandle handle) { clientReleased(handle); });
    return *server_;
}

// The text is only stored, and it reaches clients as manufacturerName only if it is set before the
// server is first built.
bool OpcUaToolkit::setVendorInfo(const QByteArray& vendor) {
    vendor_ = vendor;
    return true;
}

// The class id is ignored and the rate is only stored. A call made while already listening returns
// true at once. After a failed listen, errorString holds the server's text, and a later call tries
// to listen again.
bool OpcUaToolkit::initWTOPCsvr(const ClassId&, std::uint32_t updateMs) {
    updateMs_ = updateMs;
    opcua::Server& server = ensureServer();
    if (listening_) {
        return true;
    }
    listening_ = server.listen();
    error_ = listening_ ? QString() : QString::fromStdString(server.errorString());
    return listening_;
}

// The server object is kept after it stops listening, so a later initWTOPCsvr reuses it.
void OpcUaToolkit::uninitWTOPCsvr() {
    if (!server_ || !listening_) {
        return;
    }
    server_->requestDisconnect();
    server_->stopListening();
    listening_ = false;
}

void OpcUaToolkit::resetServerRate(std::uint32_t updateMs) {
    // Clients choose their own sampling and publishing intervals; the rate is only kept.
    updateMs_ = updateMs;
}

bool OpcUaToolkit::enableWriteNotification(WriteHandler handler, bool enable) {
    // Disabling clears the stored handler, and clientWrote then drops every write.
    write_ = enable ? std::move(handler) : WriteHandler{};
    return true;
}

bool OpcUaToolkit::enableUnknownItemNotification(UnknownItemHandler handler) {
    unknown_ = std::move(handler);
    return true;
}

bool OpcUaToolkit::enableItemRemovalNotification(RemovalHandler handler) {
    removal_ = std::move(handler);
    return true;
}

// An access right of 1 means read/write, and any other value makes the item read-only. A handle of
// 0 is taken as failure and is not recorded, so it never enters itemTypes_.
std::int32_t OpcUaToolkit::createTag(const QByteArray& name, const Variant& value,
                                     std::int32_t quality, std::int32_t accessRights) {
    const std::string text = textOfBytes(name).toStdString();
    const opcua::ItemHandle handle = ensureServer().createItem(
        text, uavalues::toUa(value), quality,
        accessRights == 1 ? opcua::ItemAccess::ReadWrite : opcua::ItemAccess::ReadOnly);
    if (handle != 0) {
        itemTypes_[handle] = value.vtCode();
    }
    return handle;
}

// Handles missing from itemTypes_, own items among them, are refused. A value of another type is
// first converted with toItemType to the type the item was created with. If that conversion fails,
// the server is not updated and false is returned.
bool OpcUaToolkit::updateTag(std::int32_t handle, const Variant& value, std::int32_t quality) {
    const auto type = itemTypes_.find(handle);
    if (type == itemTypes_.end() || !server_) {
        return false;
    }
    // A value of the item's own type, the usual case, goes as it is.
    if (value.vtCode() == type->second) {
        return server_->updateItem(handle, uavalues::toUa(value), quality);
    }
    const std::optional<Variant> converted = uavalues::toItemType(value, type->second);
    if (!converted) {
        return false;
    }
    return server_->updateItem(handle, uavalues::toUa(*converted), quality);
}

// No itemTypes_ check is made here, so own items can be suspended as well.
void OpcUaToolkit::suspendTagUpdates(std::int32_t handle, bool suspend) {
    if (server_) {
        server_->suspendItem(handle, suspend);
    }
}

bool OpcUaToolkit::removeTag(std::int32_t handle) {
    // The type entry is erased before the server removal, so updateTag refuses this handle
    // whatever removeItem returns.
    if (!server_ || itemTypes_.erase(handle) == 0) {
        return false;
    }
    return server_->removeItem(handle);
}

int OpcUaToolkit::numbrClientConnections() {
    return server_ ? server_->connectedClientCount() : 0;
}

void OpcUaToolkit::requestDisconnect() {
    if (server_) {
        server_->requestDisconnect();
    }
}

bool OpcUaToolkit::convertVBDateToFileTime1(double date, std::uint64_t* fileTime) {
    // A null fileTime is accepted, and then only whether the date converts is reported.
    const std::optional<std::uint64_t> converted = oleDateToFileTime(date);
    if (converted && fileTime) {
        *fileTime = *converted;
    }
    return converted.has_value();
}

std::uint16_t OpcUaToolkit::port() const {
    // Gives 0 unless listening, so with a requested port of 0 the chosen port is known only after
    // a successful initWTOPCsvr.
    return server_ && listening_ ? server_->port() : 0;
}

std::int32_t OpcUaToolkit::createOwnItem(const std::string& name, const opcua::Variant& value,
                                         std::int32_t quality) {
    // Own items are always read-only and take a UA value as it is, with no type conversion. Their
    // names are kept so that clientAsked can leave requests for them unanswered.
    const opcua::ItemHandle handle =
        ensureServer().createItem(name, value, quality, opcua::ItemAccess::ReadOnly);
    if (handle != 0) {
        ownItems_.emplace(handle, name);
        ownNames_.insert(name);
    }
    return handle;
}

bool OpcUaToolkit::updateOwnItem(std::int32_t handle, const opcua::Variant& value,
                                 std::int32_t quality) {
    // Only handles found in ownItems_ are accepted, so program items are refused here.
    return server_ && ownItems_.count(handle) != 0 && server_->updateItem(handle, value, quality);
}

bool OpcUaToolkit::removeOwnItem(std::int32_t handle) {
    const auto item = ownItems_.find(handle);
    if (!server_ || item == ownItems_.end()) {
        return false;
    }
    // The name is erased while the iterator is still valid, before the map entry it belongs to is
    // removed.
    ownNames_.erase(item->second);
    ownItems_.erase(item);
    return server_->removeItem(handle);
}

void OpcUaToolkit::clientWrote(opcua::ItemHandle handle, const opcua::Variant& value) {
    const auto type = itemTypes_.find(handle);
    // Writes to own items are dropped because their handles are not in itemTypes_. Writes are also
    // dropped while no handler is registered.
    if (type == itemTypes_.end() || !write_) {
        return;
    }
    // The server has checked the value against the item's DataType; what still fails here is
    // a currency outside its range, which the program could not store either.
    if (const std::optional<Variant> converted = uavalues::fromUa(value, type->second)) {
        write_(handle, *converted);
    }
}

void OpcUaToolkit::clientAsked(const std::string& path, const std::string& name) {
    // The path and the name are joined with a dot into a full own-item name. For example, path
    // "Dev1" and name "Status" give "Dev1.Status", and an empty path gives just the name. On a
    // match the program is not told.
    if (!ownNames_.empty() && ownNames_.count(path.empty() ? name : path + '.' + name) != 0) {
        return;
    }
    if (unknown_) {
        unknown_(stringToBytes(QString::fromStdString(path)),
                 stringToBytes(QString::fromStdString(name)));
    }
}

void OpcUaToolkit::clientReleased(opcua::ItemHandle handle) {
    // Releases of own items stop here, so the program hears only of handles that are not own
    // items.
    if (removal_ && ownItems_.count(handle) == 0) {
        removal_(handle);
    }
}

} // namespace opckvrn
