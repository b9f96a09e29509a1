#pragma once

#include "opcua/Server.h"
#include "server/core/Toolkit.h"

#include <QString>

#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace opckvrn {

// The toolkit as an OPC UA server: every item is the Variable ns=2;s=NAME, clients' writes,
// first interest and last release come back as the three notifications.
class OpcUaToolkit : public Toolkit {
public:
    // port 0 picks a free port (see port() after InitWTOPCsvr).
    explicit OpcUaToolkit(QString bindAddress = QStringLiteral("0.0.0.0"),
                          std::uint16_t port = 4840);
    ~OpcUaToolkit() override;

    // Connections the endpoint accepts at once; takes effect when the server is created.
    void setMaxConnections(std::uint32_t count) { maxConnections_ = count; }

    // Limits an administrator sets; take effect when the server is created.
    struct Limits {
        double maxSessionTimeoutMs = opcua::ServerConfig().maxSessionTimeoutMs;
        std::uint32_t maxConnectionsPerPeer = opcua::ServerConfig().maxConnectionsPerPeer;
    };
    void setLimits(const Limits& limits) { limits_ = limits; }

    // Security of the endpoint; takes effect when the server is created.
    struct Security {
        QString pkiFolder;    // empty: SecurityPolicy None only, no certificate
        QString accountsFile; // user name logins are checked against it (read at each login)
        bool allowNone = true;
        // Policy names and modes besides None; by default every one.
        std::vector<std::pair<std::string, opcua::SecurityMode>> secured =
            opcua::ServerConfig().securedEndpoints;
        bool allowAnonymous = true;
        opcua::UserRole anonymousRole = opcua::UserRole::Operator;
        bool allowPasswordWithoutEncryption = false;
    };
    void setSecurity(Security security) { security_ = std::move(security); }

    bool setVendorInfo(const QByteArray& vendor) override;
    bool initWTOPCsvr(const ClassId& classId, std::uint32_t updateMs) override;
    void uninitWTOPCsvr() override;
    void resetServerRate(std::uint32_t updateMs) override;
    bool enableWriteNotification(WriteHandler handler, bool enable) override;
    bool enableUnknownItemNotification(UnknownItemHandler handler) override;
    bool enableItemRemovalNotification(RemovalHandler handler) override;
    std::int32_t createTag(const QByteArray& name, const Variant& value, std::int32_t quality,
                           std::int32_t accessRights) override;
    bool updateTag(std::int32_t handle, const Variant& value, std::int32_t quality) override;
    void suspendTagUpdates(std::int32_t handle, bool suspend) override;
    bool removeTag(std::int32_t handle) override;
    int numbrClientConnections() override;
    void requestDisconnect() override;
    bool convertVBDateToFileTime1(double date, std::uint64_t* fileTime) override;

    // The port listened on, 0 before a successful InitWTOPCsvr.
    std::uint16_t port() const;
    QString errorString() const { return error_; }
    std::uint32_t updateRate() const { return updateMs_; }
    opcua::Server& server();

    // Read-only items of the server's own (device status): any UTF-8 name, any value type. The
    // program's notifications never hear of them.
    std::int32_t createOwnItem(const std::string& name, const opcua::Variant& value,
                               std::int32_t quality);
    bool updateOwnItem(std::int32_t handle, const opcua::Variant& value, std::int32_t quality);
    bool removeOwnItem(std::int32_t handle);

    // What the server reports from its clients, in its terms; public so that tests can raise
    // them without a network client.
    void clientWrote(opcua::ItemHandle handle, const opcua::Variant& value);
    void clientAsked(const std::string& path, const std::string& name);
    void clientReleased(opcua::ItemHandle handle);

private:
    opcua::Server& ensureServer();

    QString bindAddress_;
    std::uint16_t requestedPort_;
    QByteArray vendor_ = "Tarvik s.r.l.";
    std::unique_ptr<opcua::Server> server_;
    bool listening_ = false;
    QString error_;
    std::uint32_t updateMs_ = 0;
    // The program type code of each item's initial value: writes come back in it.
    std::unordered_map<std::int32_t, std::uint16_t> itemTypes_;
    WriteHandler write_;
    UnknownItemHandler unknown_;
    RemovalHandler removal_;
    std::uint32_t maxConnections_ = 200;
    Security security_;
    Limits limits_;
    std::unordered_map<std::int32_t, std::string> ownItems_;
    std::unordered_set<std::string> ownNames_;
};

} // namespace opckvrn
