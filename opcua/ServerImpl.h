#pragma once

// Internal state of opcua::Server, shared by the files that implement its services.
#include "opcua/AddressSpace.h"
#include "opcua/BinaryReader.h"
#include "opcua/BinaryWriter.h"
#include "opcua/CertificateStore.h"
#include "opcua/MessageHeaders.h"
#include "opcua/SecureChannel.h"
#include "opcua/Server.h"
#include "opcua/ServiceRequests.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>

namespace opcua {

struct MonitoredItem;

struct Item {
    const Node* node = nullptr; // its Variable in the address space, whose NodeId holds the name
    Variant value;
    StatusCode status = Status::Good;
    DateTime sourceTimestamp;
    ItemAccess access = ItemAccess::ReadOnly;
    bool suspended = false;
    BuiltinType type = BuiltinType::Null; // Null: BaseDataType, takes any value
    bool isArray = false;
    // The monitored items bound to its name, sampled on every change without a look-up.
    std::vector<MonitoredItem*> watchers;
};

struct Connection {
    Server::ConnectionId id = 0;
    std::unique_ptr<SecureChannel> channel;
    std::function<void()> close;
    std::string peer; // the client's address; empty without a socket
    int64_t openedMs = 0;
    int64_t lastSessionMs = 0; // last time an activated session used the channel
};

struct ReferenceDescription {
    NodeId referenceTypeId;
    bool isForward = true;
    NodeId nodeId;
    QualifiedName browseName;
    LocalizedText displayName;
    int32_t nodeClass = 0;
    NodeId typeDefinition;
};

// The references a Browse did not send yet, with the page size the client asked for there.
struct BrowseContinuation {
    std::vector<ReferenceDescription> rest;
    uint32_t maxRefs = 0;
};

struct PendingPublish {
    Server::ConnectionId connection = 0;
    uint32_t requestId = 0;
    uint32_t requestHandle = 0;
    int64_t receivedMs = 0;
    uint32_t timeoutHint = 0;
    std::vector<StatusCode> ackResults;
};

// The values a monitored item holds until a Publish takes them: a ring whose slots stay and
// are assigned over, so a steady flow of values of one type allocates nothing.
class ValueQueue {
public:
    bool empty() const { return count_ == 0; }
    size_t size() const { return count_; }
    DataValue& front() { return slots_[head_]; }
    void pop_front() {
        head_ = count_ == 1 ? 0 : (head_ + 1) % slots_.size();
        --count_;
    }
    void pop_back() {
        --count_;
        head_ = count_ == 0 ? 0 : head_;
    }
    void clear() { head_ = count_ = 0; }
    // The slot the value was copied into.
    DataValue& push_back(const DataValue& value);

private:
    std::vector<DataValue> slots_;
    uint32_t head_ = 0;
    uint32_t count_ = 0;
};

struct Subscription;

struct MonitoredItem {
    uint32_t id = 0;
    uint32_t clientHandle = 0;
    NodeId nodeId;
    Subscription* subscription = nullptr;
    // Bound by name for namespace 2 items (the name is nodeId.text), so re-created items attach.
    bool byName = false;
    uint32_t attributeId = 13;
    std::string indexRange;
    MonitoringMode mode = MonitoringMode::Reporting;
    double samplingInterval = 0;
    uint32_t queueSize = 1;
    bool discardOldest = true;
    DataChangeFilter filter;
    int32_t timestamps = 0;
    // Queues of one (most items) hold no copy: lastReported is the queued value, sent with the
    // timestamps it was queued with.
    ValueQueue queue;
    std::optional<DataValue> lastReported;
    bool lastQueued = false;
    bool queuedWithoutSource = false;
    DateTime queuedServerTime;
    size_t queued() const { return queue.size() + (lastQueued ? 1 : 0); }
};

struct Subscription {
    uint32_t id = 0;
    uint32_t sessionKey = 0;
    double interval = 0;
    uint32_t lifetimeCount = 0;
    uint32_t maxKeepAliveCount = 0;
    uint32_t maxNotificationsPerPublish = 0;
    bool publishingEnabled = true;
    uint8_t priority = 0;
    std::map<uint32_t, MonitoredItem> items;
    size_t reportingQueued = 0;   // values in the queues of its reporting items
    uint32_t serverNodeItems = 0; // items not bound to a program item, sampled on each cycle
    uint32_t nextSequenceNumber = 1;
    uint32_t keepAliveCounter = 0;
    uint32_t lifetimeCounter = 0;
    bool messageSent = false;
    bool late = false;
    std::map<uint32_t, std::string> retransmission; // sequence number -> NotificationMessage
    std::unique_ptr<QTimer> timer;
};

struct Session {
    uint32_t key = 0;
    NodeId sessionId;
    NodeId authenticationToken;
    Server::ConnectionId connection = 0; // 0: the channel is gone
    int64_t detachedMs = 0;              // when it lost its channel
    std::string peer;
    bool activated = false;
    double timeoutMs = 60000;
    std::string name;
    std::string serverNonce;       // the last one sent, which the client signs and encrypts with
    std::string clientCertificate; // DER, of the channel the session was created on
    std::string userName;          // empty: anonymous
    std::string accountStamp;      // the account as it was at login
    bool readOnly = false;
    uint32_t monitoredItems = 0;
    size_t heldNotifications = 0; // values in the queues of its monitored items
    uint32_t maxResponseMessageSize = 0;
    std::unique_ptr<QTimer> timeoutTimer;
    std::map<std::string, BrowseContinuation> continuationPoints;
    std::vector<std::string> registeredItems;
    std::deque<PendingPublish> publishQueue;
    std::vector<uint32_t> subscriptions;
    // StatusChangeNotifications of expired subscriptions, for the next Publish.
    std::deque<std::pair<uint32_t, StatusCode>> statusChanges;
};

// What ServerDiagnosticsSummary counts since the start; the current session and subscription
// counts come from the tables themselves.
struct DiagnosticCounters {
    uint32_t cumulatedSessions = 0;
    uint32_t rejectedSessions = 0;         // CreateSession and ActivateSession refused
    uint32_t securityRejectedSessions = 0; // of those, identities refused
    uint32_t sessionTimeouts = 0;
    uint32_t sessionAborts = 0; // closed by the server (disconnect request)
    uint32_t cumulatedSubscriptions = 0;
    uint32_t rejectedRequests = 0; // answered with a ServiceFault
    // Of those, refused for their session token, and secured OpenSecureChannel requests that
    // failed their checks.
    uint32_t securityRejectedRequests = 0;
};

struct RequestContext {
    Server::ConnectionId connection = 0;
    uint32_t requestId = 0;
    uint32_t service = 0; // the request's encoding id, for log lines
    RequestHeader header;
    Session* session = nullptr;
};

struct Server::Impl {
    explicit Impl(ServerConfig c);
    ~Impl();

    // Transport.
    ConnectionId openConnection(std::function<void(std::string)> send, std::function<void()> close,
                                std::string peer = {});
    // Accepts waiting connections up to the connection limit; the listener's notifier is off
    // while the server is full or out of descriptors.
    void acceptPending();
    // Why a connection from the address is refused now, or null.
    const char* refuseConnection(const std::string& peer) const;
    void adoptSocket(QTcpSocket* socket);
    void receive(ConnectionId id, std::string_view bytes);
    void closeConnection(ConnectionId id);
    void flushClosed();
    void onRequest(ConnectionId id, uint32_t requestId, std::string_view message);
    void respond(const RequestContext& ctx, const std::string& message);
    void fault(const RequestContext& ctx, StatusCode code);
    BinaryWriter beginResponse(uint32_t encodingId, const RequestContext& ctx,
                               StatusCode result = Status::Good);
    void housekeeping();

    // Checks the services share (ServerChecks.cpp). Each faults the request and returns false,
    // or null, when the request fails it.
    bool requireDecoded(const RequestContext& ctx, const BinaryReader& r);
    // A list of operations that is not empty and holds at most `max` of them.
    bool requireOperations(const RequestContext& ctx, size_t count, size_t max);
    bool requireTimestampsToReturn(const RequestContext& ctx, int32_t timestamps);
    Subscription* requireSubscription(const RequestContext& ctx, uint32_t id);
    // The response that holds one status code per operation and no diagnostic infos.
    void respondWithResults(const RequestContext& ctx, uint32_t encodingId,
                            const std::vector<StatusCode>& results);

    // Discovery and sessions (ServerSessions.cpp).
    void writeApplicationDescription(BinaryWriter& w, const std::string& discoveryUrl);
    void writeEndpoint(BinaryWriter& w, const std::string& url, const SecurityPolicy* policy,
                       SecurityMode mode);
    // Every enabled endpoint.
    void writeEndpoints(BinaryWriter& w, const std::string& url);
    // Whether logins from the address or to the account are paused after repeated failures;
    // the record of a failure and of a success.
    bool loginPaused(const std::string& address, const std::string& user);
    void loginFailed(const std::string& address, const std::string& user, const std::string& what);
    void loginSucceeded(Session& s, const std::string& user);
    // Takes one password check from the budgets of the address and of the server; false (and
    // the record, once per spell) when either is spent.
    bool takeLoginCheck(const std::string& address);
    // Ends the session when the account it logged in with was removed or changed since.
    bool accountWithdrawn(Session& s);
    void securityEvent(const std::string& text);
    // A secured OpenSecureChannel of the address failed its checks (or met its pause).
    void openRefused(const std::string& address);
    void setUpSecurity(const std::string& host);
    std::string endpointUrlFor(const RequestContext& ctx, const std::string& requested);
    void serviceGetEndpoints(RequestContext& ctx, BinaryReader& r);
    void serviceFindServers(RequestContext& ctx, BinaryReader& r);
    void serviceCreateSession(RequestContext& ctx, BinaryReader& r);
    void serviceActivateSession(RequestContext& ctx, BinaryReader& r);
    void serviceCloseSession(RequestContext& ctx, BinaryReader& r);
    void serviceCancel(RequestContext& ctx, BinaryReader& r);
    Session* findSession(const NodeId& token);
    void touchSession(Session& s);
    void onSessionTimeout(uint32_t key);
    // Why a new session cannot be had on the request's channel, or null; makes room by
    // closing the oldest session never activated when the server is full.
    const char* refuseSession(const RequestContext& ctx, const std::string& peer);
    // The session to close for a new one, of those `among` accepts: the one without a
    // channel the longest, else with unactivatedToo the oldest never activated; or null.
    Session* sessionToMakeWay(const std::function<bool(const Session&)>& among,
                              bool unactivatedToo);
    void closeSession(uint32_t key, StatusCode publishAnswer);
    std::string peerOf(ConnectionId id) const;

    // Attributes and views (ServerAttributes.cpp, ServerView.cpp).
    const Node* resolve(const NodeId& id);
    // readOnlyUser: the reader's role clears CurrentWrite from UserAccessLevel.
    DataValue readAttribute(const Node& node, uint32_t attributeId, const std::string& indexRange,
                            int32_t timestamps, bool readOnlyUser);
    DataValue itemDataValue(const Item& item) const;
    // The item of that name, found through its node; null when there is none.
    Item* itemNamed(const std::string& name);
    void serviceRead(RequestContext& ctx, BinaryReader& r);
    void serviceWrite(RequestContext& ctx, BinaryReader& r);
    void serviceBrowse(RequestContext& ctx, BinaryReader& r);
    void serviceBrowseNext(RequestContext& ctx, BinaryReader& r);
    void serviceTranslateBrowsePaths(RequestContext& ctx, BinaryReader& r);
    void serviceRegisterNodes(RequestContext& ctx, BinaryReader& r);
    void serviceUnregisterNodes(RequestContext& ctx, BinaryReader& r);
    void writeBrowseResult(BinaryWriter& w, Session& s, StatusCode status,
                           std::vector<ReferenceDescription> refs, uint32_t maxRefs);
    Variant serverStatusValue() const;
    // The ServerDiagnosticsSummary fields, in the order of kSummaryFields.
    std::array<uint32_t, 12> diagnosticsSummary() const;

    // Subscriptions (ServerSubscriptions.cpp).
    void serviceCreateSubscription(RequestContext& ctx, BinaryReader& r);
    void serviceModifySubscription(RequestContext& ctx, BinaryReader& r);
    void serviceSetPublishingMode(RequestContext& ctx, BinaryReader& r);
    void serviceDeleteSubscriptions(RequestContext& ctx, BinaryReader& r);
    void servicePublish(RequestContext& ctx, BinaryReader& r);
    void serviceRepublish(RequestContext& ctx, BinaryReader& r);
    void serviceCreateMonitoredItems(RequestContext& ctx, BinaryReader& r);
    void serviceModifyMonitoredItems(RequestContext& ctx, BinaryReader& r);
    void serviceSetMonitoringMode(RequestContext& ctx, BinaryReader& r);
    void serviceDeleteMonitoredItems(RequestContext& ctx, BinaryReader& r);
    Subscription* findSubscription(Session& s, uint32_t id);
    Session* sessionOf(const Subscription& sub);
    // Counts values entering (+) or leaving (-) the queues of a session's monitored items.
    // Also counts them for the subscription while the item reports.
    void countHeld(Session& s, MonitoredItem& m, int64_t delta);
    void reviseSubscription(Subscription& sub, const SubscriptionParameters& requested);
    void onPublishTimer(uint32_t subscriptionId);
    void sampleServerNodes(Subscription& sub);
    // Clients watching the server state get its change on a Publish they have queued.
    void publishShutdownNotice();
    bool publishFrom(Session& s, Subscription& sub, bool keepAliveOnly);
    void servePendingPublish(Session& s);
    void answerPublishQueue(Session& s, StatusCode code);
    void dropExpiredPublishRequests(Session& s);
    void deleteSubscription(uint32_t id);
    void deleteMonitoredItem(Subscription& sub, uint32_t itemId);
    void sampleInto(Session& s, MonitoredItem& m, DataValue value);
    // The Value of an item, compared and queued without a copy of its own.
    // received: when the server got the value (its server timestamp); null for now.
    void sampleItemValue(Session& s, MonitoredItem& m, const Item& item, DateTime received);
    // Queues lastReported.
    void enqueue(Session& s, MonitoredItem& m, DateTime received = {});
    void notifyItemChanged(const Item& item, DateTime received = {});
    void notifyItemGone(const std::string& name);
    // Binds a monitored item to its item, or to the name until an item of that name exists.
    void attachWatcher(MonitoredItem& m);
    void detachWatcher(MonitoredItem& m);
    bool hasNotifications(const Subscription& sub) const;

    // Interest of clients in items, by item name (survives removal and re-creation).
    void addInterest(const std::string& name);
    void dropInterest(const std::string& name);
    void askForItem(const std::string& name);

    ServerConfig config;
    ServerDescription description;
    DecodeLimits decodeLimits;
    AddressSpace space;
    DateTime startTime;
    ServerRunState serverState = ServerRunState::Running;
    DiagnosticCounters diagnostics;

    std::unique_ptr<QTcpServer> listener;
    std::string listenError;
    QPointer<QSocketNotifier> acceptNotifier; // a child of the listener
    std::unique_ptr<QTimer> acceptRetryTimer;
    bool acceptFailing = false; // until the backlog is empty again; reported once
    size_t connectionLimit = 0; // maxConnections, lowered to the descriptor limit
    std::map<ConnectionId, std::unique_ptr<Connection>> connections;
    std::vector<ConnectionId> closing;
    int receiveDepth = 0;
    ConnectionId nextConnectionId = 1;
    uint32_t nextChannelId = 1;

    std::map<uint32_t, std::unique_ptr<Session>> sessions;
    uint32_t nextSessionKey = 1;

    std::map<uint32_t, std::unique_ptr<Subscription>> subscriptions;
    uint32_t nextSubscriptionId = 1;
    uint32_t nextMonitoredItemId = 1;
    uint32_t monitoredItemCount = 0;
    size_t heldNotifications = 0;
    // Monitored items of names that have no item now; an item holds its own watchers.
    std::unordered_map<std::string, std::vector<MonitoredItem*>> waitingWatchers;

    std::unordered_map<ItemHandle, Item> items;
    std::unordered_map<std::string, int> interest;
    ItemHandle nextHandle = 1;
    bool inAskCallback = false;
    // Items created again while clients watch their name: the program is asked for them on
    // the next turn of the event loop, once the creator has the handle and has set the item up.
    std::vector<std::string> pendingAsks;
    std::unique_ptr<QTimer> askTimer;

    std::unique_ptr<QTimer> housekeepingTimer;
    // Items and monitored items made or dropped since the heap was last trimmed.
    size_t bulkChanges = 0;
    static constexpr size_t kTrimAfterChanges = 1000;

    std::function<void(ItemHandle, const Variant&)> writeHandler;
    std::function<void(const std::string&, const std::string&)> askedHandler;
    std::function<void(ItemHandle)> releasedHandler;
    std::function<std::optional<UserRole>(const std::string&, const std::string&)> userCheck;
    std::function<void(const std::string&)> securityEventHandler;
    std::function<std::string(const std::string&)> accountStamp;

    std::unique_ptr<CertificateStore> pki;
    ChannelSecurity channelSecurity;
    struct LoginFailures {
        uint32_t count = 0;
        int64_t lastMs = 0;
        int64_t pausedUntilMs = 0;
    };
    std::unordered_map<std::string, LoginFailures> loginFailures;     // by peer address
    std::unordered_map<std::string, LoginFailures> userLoginFailures; // by account name
    struct CheckBudget {
        double tokens = -1; // below 0: not used yet, full
        int64_t lastMs = 0;
        bool spent = false; // refused since the last check let through
    };
    CheckBudget loginChecks;
    std::unordered_map<std::string, CheckBudget> loginChecksByAddress;
    struct RefusedOpens {
        uint32_t count = 0;
        int64_t lastMs = 0;
        int64_t pausedUntilMs = 0;
    };
    std::unordered_map<std::string, RefusedOpens> openRefusals; // by peer address
};

// A NodeId that names a program item (bound by name, whether or not the item exists now).
inline bool isItemNodeId(const NodeId& id) {
    return id.namespaceIndex == kItemNamespace && id.kind == NodeId::Kind::String;
}

// Monotonic milliseconds for time-outs and token lifetimes.
int64_t monotonicMs();
std::string randomBytes(size_t n);

// Conversion of a value to an item type without loss; nullopt with the reason otherwise.
std::optional<Variant> convertVariant(const Variant& value, BuiltinType type, bool isArray,
                                      StatusCode* error);
NodeId dataTypeOf(BuiltinType type);
// Good, or why a Read or a monitored item cannot give the value in the encoding it asks for.
StatusCode dataEncodingStatus(const ReadValueId& item);

} // namespace opcua
