#pragma once

#include "opcua/SecureChannel.h"
#include "opcua/Types.h"
#include "opcua/UserAccounts.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace opcua {

struct ServerConfig {
    std::string bindAddress = "0.0.0.0"; // "0.0.0.0", "::", "127.0.0.1", ...
    uint16_t port = 4840;                // 0: any free port (see Server::port())
    std::string hostName;                // for the ApplicationUri; empty: this machine's name

    std::string applicationName = "OPC UA Server";
    std::string applicationUri; // empty: "urn:" + hostName + ":" + productUri tail
    std::string productUri = "urn:opcua:server";
    std::string manufacturerName;
    std::string productName = "OPC UA Server";
    std::string softwareVersion = "1.0";
    std::string buildNumber = "1";
    std::string itemNamespaceUri = "urn:opcua:server:items";

    // Sessions. One that is not activated within activationTimeoutMs is closed whatever
    // time-out it asked for. At maxSessions a new one replaces, first, the session that lost
    // its channel longest ago, then the oldest never activated; the last tenth of maxSessions
    // is kept for addresses that hold no session. At maxSessionsPerPeer an address's own
    // sessions without a channel make way for its new ones.
    uint32_t maxSessions = 100;
    uint32_t maxSessionsPerChannel = 10;
    uint32_t maxSessionsPerPeer = 50; // per client address
    double activationTimeoutMs = 10000;
    double minSessionTimeoutMs = 10000;
    // The longest time-out granted: how long a session outlives its channel. Ten minutes cover
    // a client's reconnection after a network or gateway restart.
    double maxSessionTimeoutMs = 600000;
    uint32_t maxOperationsPerCall = 10000;
    uint32_t maxReferencesPerBrowse = 1000;
    uint16_t maxBrowseContinuationPoints = 10;
    uint32_t maxSubscriptions = 1000;
    uint32_t maxSubscriptionsPerSession = 100;
    uint32_t maxPublishRequestsPerSession = 100;
    // Monitored items, and the values they hold until a Publish takes them: past the held
    // limits each item keeps only its newest values (the oldest kept is flagged Overflow).
    uint32_t maxMonitoredItems = 100000;
    uint32_t maxMonitoredItemsPerSession = 20000;
    uint32_t maxMonitoredItemQueueSize = 100;
    uint32_t maxHeldNotificationsPerSession = 50000;
    uint32_t maxHeldNotifications = 1000000;
    // Connections: past maxConnections the server stops accepting until one closes; a channel
    // without an activated session is closed after channelIdleTimeoutMs.
    // At most maxConnectionsPerPeer from one client address, and the last tenth of the
    // connection limit only for addresses that hold no connection: refused ones are closed at
    // once, so a client from another address is never left waiting in the backlog.
    uint32_t maxConnections = 200;
    uint32_t maxConnectionsPerPeer = 20;
    // Descriptors the connections leave to the rest of the program (files, devices): the
    // connection limit is lowered to fit the process's descriptor limit less these.
    uint32_t reservedDescriptors = 32;
    double channelIdleTimeoutMs = 30000;
    uint32_t retransmissionQueueSize = 10;
    // Data changes in one notification message when the client sets no limit of its own. Large
    // messages cost clients more to decode than the same changes in several smaller ones
    // (bench/opcua_vs_nodeopcua.sh, "client cpu ratio"); much smaller ones need more Publish
    // round trips than a client makes in a second, and with queue size 1 the values still
    // waiting are replaced (at 500, a third of 8000 changes a second never arrived). A cycle
    // larger than the Publish requests at hand carry at this size is spread over them instead,
    // up to four times this size per message.
    uint32_t maxNotificationsPerMessage = 1000;
    double minPublishingIntervalMs = 50;
    size_t maxOutputQueueBytes = 32 * 1024 * 1024;
    TransportLimits transport;

    // Security. Without a PKI folder only SecurityPolicy None is offered. The folder holds the
    // server's certificate (made at first start) and the trust list (see CertificateStore).
    std::string pkiFolder;
    bool allowNone = true;
    // Policy names (Basic256Sha256, Aes128_Sha256_RsaOaep, Aes256_Sha256_RsaPss) and modes.
    std::vector<std::pair<std::string, SecurityMode>> securedEndpoints = {
        {"Basic256Sha256", SecurityMode::Sign},
        {"Basic256Sha256", SecurityMode::SignAndEncrypt},
        {"Aes128_Sha256_RsaOaep", SecurityMode::Sign},
        {"Aes128_Sha256_RsaOaep", SecurityMode::SignAndEncrypt},
        {"Aes256_Sha256_RsaPss", SecurityMode::Sign},
        {"Aes256_Sha256_RsaPss", SecurityMode::SignAndEncrypt},
    };
    bool allowAnonymous = true;
    // The rights of anonymous sessions.
    UserRole anonymousRole = UserRole::Operator;
    // A password in the clear on a None channel (otherwise it is encrypted for the server's
    // certificate even there).
    bool allowPasswordWithoutEncryption = false;
    // After this many failed logins from one address, or to one account name (each within
    // loginPauseMs of the one before), logins from the address or to the account are refused
    // for loginPauseMs without being checked. A good login clears only its own account's count.
    uint32_t maxFailedLogins = 5;
    double loginPauseMs = 30000;
    // Checking a password costs a PBKDF2 hash on the event loop: at most loginChecksPerSecond
    // for the server (bursts of loginCheckBurst) and loginChecksPerSecondPerAddress per client
    // address (bursts of loginCheckBurstPerAddress); logins beyond are refused with
    // Bad_TcpServerTooBusy without being checked.
    double loginChecksPerSecond = 5;
    uint32_t loginCheckBurst = 20;
    double loginChecksPerSecondPerAddress = 2;
    uint32_t loginCheckBurstPerAddress = 10;
    // After this many secured OpenSecureChannel requests from one address failed their checks
    // (each within openPauseMs of the one before), new channels of the address are refused for
    // openPauseMs without any certificate or key work.
    uint32_t maxRefusedOpens = 5;
    double openPauseMs = 10000;
    // For the certificate's subject alternative name; empty: the host name and its addresses.
    std::vector<std::string> certificateDnsNames;
    std::vector<std::string> certificateAddresses;
};

// Handle of a program item; 0 is never a valid handle.
using ItemHandle = int32_t;
// Access rights of an item: 0 read only, 1 read and write.
enum class ItemAccess { ReadOnly = 0, ReadWrite = 1 };

// The OPC UA server (opc.tcp, UA Binary, SecurityPolicy None and the secured policies,
// anonymous and user name identities) with the program's
// items as Variables ns=2;s=<name>. Runs on the caller's Qt event loop; every callback is a
// plain synchronous call on that thread.
class Server {
public:
    explicit Server(ServerConfig config = {});
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Starts listening; false (with errorString()) when the port cannot be bound.
    bool listen();
    uint16_t port() const;
    std::string errorString() const;
    void stopListening();

    // Items. quality is an OPC DA quality (192 good, 64 uncertain, 0 bad, ...); the value's
    // type fixes the item's DataType, and later values are converted to it. When clients
    // already watch the name, the ask handler is called on the next turn of the event loop.
    ItemHandle createItem(const std::string& name, const Variant& initialValue, int quality,
                          ItemAccess access);
    bool updateItem(ItemHandle handle, const Variant& value, int quality);
    void suspendItem(ItemHandle handle, bool suspend);
    bool removeItem(ItemHandle handle);
    // Latest value of an item (what a Read answers), for checks and diagnostics.
    bool itemValue(ItemHandle handle, DataValue& out) const;

    int connectedClientCount() const;
    // What the server holds right now, for monitoring.
    struct Statistics {
        size_t connections = 0;
        size_t sessions = 0;
        size_t subscriptions = 0;
        size_t monitoredItems = 0;
        size_t queuedPublishRequests = 0; // Publish requests waiting for notifications
        size_t heldNotifications = 0;     // values waiting in monitored items' queues
        size_t items = 0;
        // Sessions refused since the start because an identity or certificate was refused.
        size_t securityRejectedSessions = 0;
    };
    Statistics statistics() const;
    // Closes every session and channel with Bad_Shutdown; clients may connect again. Clients
    // watching the server state see it change to Shutdown first, on a Publish they queued.
    void requestDisconnect();
    // Drops every client connection at once, as a network failure would: no error message,
    // sessions stay until their time-out, so clients reconnect and activate them again.
    void dropConnections();

    // A client wrote value (already converted to the item's type) to the item.
    void setWriteHandler(std::function<void(ItemHandle, const Variant&)> handler);
    // A client asked for an item: path and name are the item name split at its last ".".
    void setItemAskedHandler(std::function<void(const std::string&, const std::string&)> handler);
    // No client holds the item any more.
    void setItemReleasedHandler(std::function<void(ItemHandle)> handler);
    // Checks a user name and password: the user's role, or nullopt when refused.
    void setUserCheck(
        std::function<std::optional<UserRole>(const std::string&, const std::string&)> check);
    // What the user's account is now (its role and password hash, say), empty when it is gone:
    // a session logged in as the user ends at its next request once this changed since login.
    void setAccountStamp(std::function<std::string(const std::string&)> stamp);
    // Failed logins and refused certificates, one line for the operator's record (no secrets).
    void setSecurityEventHandler(std::function<void(const std::string&)> handler);
    // The server's certificate, null without a PKI folder.
    const Certificate* certificate() const;

    // Connections without a socket (tests, fuzzing): bytes from the peer go to receive(),
    // bytes for the peer come out of send, close asks the owner to drop the connection.
    using ConnectionId = uint64_t;
    // peer: the client's address, which the per-address limits count by.
    ConnectionId openConnection(std::function<void(std::string)> send, std::function<void()> close,
                                std::string peer = {});
    void receive(ConnectionId id, std::string_view bytes);
    void closeConnection(ConnectionId id);

    // OPC DA quality to StatusCode (OPC 10000-8 Annex A, with the limit bits).
    static StatusCode statusFromQuality(int quality);

    struct Impl;

private:
    std::unique_ptr<Impl> d_;
};

} // namespace opcua
