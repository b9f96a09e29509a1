/*
 * Declares one plain struct per supported service request, each with a static decode that reads
 * its fields from a BinaryReader, plus the shared pieces they nest: application description, read
 * value id, subscription and monitoring parameters. Enum-like fields such as browse direction and
 * monitoring mode are kept as raw integers. The enums and helpers here (BrowseResultMask with
 * wants, and monitoringModeFrom) let later code check those values. Member defaults apply only to
 * a struct built without its decode, because each decode writes every member its struct declares.
 */
#pragma once

#include "opcua/BinaryReader.h"

#include <optional>
#include <string>
#include <vector>

namespace opcua {

// The service requests the server understands, decoded from the bytes that follow the
// RequestHeader. Every Decode reads with the bounded reader; the caller checks reader.ok().

struct ApplicationDescription {
    std::string applicationUri;
    std::string productUri;
    LocalizedText applicationName;
    // Raw Int32 as decoded; no range check is made here.
    int32_t applicationType = 0;
    std::string gatewayServerUri;
    std::string discoveryProfileUri;
    std::vector<std::string> discoveryUrls;
    static ApplicationDescription decode(BinaryReader& r);
};

struct GetEndpointsRequest {
    std::string endpointUrl;
    std::vector<std::string> localeIds;
    std::vector<std::string> profileUris;
    static GetEndpointsRequest decode(BinaryReader& r);
};

struct FindServersRequest {
    std::string endpointUrl;
    std::vector<std::string> localeIds;
    std::vector<std::string> serverUris;
    static FindServersRequest decode(BinaryReader& r);
};

struct CreateSessionRequest {
    // Decoded ahead of every other member, matching its position in the body.
    ApplicationDescription clientDescription;
    std::string serverUri;
    std::string endpointUrl;
    std::string sessionName;
    ByteString clientNonce;
    ByteString clientCertificate;
    double requestedSessionTimeout = 0;
    uint32_t maxResponseMessageSize = 0;
    static CreateSessionRequest decode(BinaryReader& r);
};

struct ActivateSessionRequest {
    std::string clientSignatureAlgorithm;
    // Holds only the bytes of the decoded signature ByteString, so null and empty can no longer be
    // told apart.
    std::string clientSignature;
    std::vector<std::string> localeIds;
    // Still encoded; code that needs the token's contents must decode its body itself.
    ExtensionObject userIdentityToken;
    static ActivateSessionRequest decode(BinaryReader& r);
};

struct CloseSessionRequest {
    // The true default matters only without decode, which always overwrites it from the body.
    bool deleteSubscriptions = true;
    static CloseSessionRequest decode(BinaryReader& r);
};

struct CancelRequest {
    uint32_t requestHandle = 0;
    static CancelRequest decode(BinaryReader& r);
};

// Values 0 to 2 match the Int32 in BrowseDescription::browseDirection; any other value has no
// enumerator.
enum class BrowseDirection : int32_t { Forward = 0, Inverse = 1, Both = 2 };

// Fields of a ReferenceDescription the client wants filled.
enum class BrowseResultMask : uint32_t {
    // Single-bit flags, so a mask is any OR of them; 0x3F selects all six.
    ReferenceTypeId = 0x01,
    IsForward = 0x02,
    NodeClass = 0x04,
    BrowseName = 0x08,
    DisplayName = 0x10,
    TypeDefinition = 0x20,
};

struct BrowseDescription {
    NodeId nodeId;
    int32_t browseDirection = 0; // BrowseDirection once checked
    NodeId referenceTypeId;
    bool includeSubtypes = true;
    uint32_t nodeClassMask = 0;
    uint32_t resultMask = 0;

    // True when the field's bit is set in resultMask. With resultMask 0x09, ReferenceTypeId and
    // BrowseName are wanted and IsForward is not.
    bool wants(BrowseResultMask field) const {
        return (resultMask & static_cast<uint32_t>(field)) != 0;
    }
};

struct BrowseRequest {
    NodeId viewId;
    // The two fields read after viewId are not kept.
    uint32_t requestedMaxReferencesPerNode = 0;
    std::vector<BrowseDescription> nodesToBrowse;
    static BrowseRequest decode(BinaryReader& r);
};

struct BrowseNextRequest {
    bool releaseContinuationPoints = false;
    // Stored as ByteStrings so a null point stays distinct from an empty one.
    std::vector<ByteString> continuationPoints;
    static BrowseNextRequest decode(BinaryReader& r);
};

// Has no decode of its own; TranslateBrowsePathsRequest::decode fills it inline, and BrowsePath
// the same way.
struct RelativePathElement {
    NodeId referenceTypeId;
    bool isInverse = false;
    bool includeSubtypes = true;
    QualifiedName targetName;
};

struct BrowsePath {
    NodeId startingNode;
    std::vector<RelativePathElement> elements;
};

struct TranslateBrowsePathsRequest {
    std::vector<BrowsePath> browsePaths;
    static TranslateBrowsePathsRequest decode(BinaryReader& r);
};

struct NodeIdListRequest { // RegisterNodes and UnregisterNodes
    std::vector<NodeId> nodes;
    static NodeIdListRequest decode(BinaryReader& r);
};

// Shared by ReadRequest and MonitoredItemCreateRequest.
struct ReadValueId {
    NodeId nodeId;
    uint32_t attributeId = 0;
    std::string indexRange;
    QualifiedName dataEncoding;
    static ReadValueId decode(BinaryReader& r);
};

struct ReadRequest {
    double maxAge = 0;
    int32_t timestampsToReturn = 0;
    std::vector<ReadValueId> nodesToRead;
    static ReadRequest decode(BinaryReader& r);
};

// Has no decode of its own; WriteRequest::decode fills it inline.
struct WriteValue {
    NodeId nodeId;
    uint32_t attributeId = 0;
    std::string indexRange;
    DataValue value;
};

struct WriteRequest {
    std::vector<WriteValue> nodesToWrite;
    static WriteRequest decode(BinaryReader& r);
};

// What CreateSubscription and ModifySubscription both ask for, in the same order.
struct SubscriptionParameters {
    double requestedPublishingInterval = 0;
    uint32_t requestedLifetimeCount = 0;
    uint32_t requestedMaxKeepAliveCount = 0;
    uint32_t maxNotificationsPerPublish = 0;
    static SubscriptionParameters decode(BinaryReader& r);
};

struct CreateSubscriptionRequest {
    SubscriptionParameters parameters;
    bool publishingEnabled = true;
    uint8_t priority = 0;
    static CreateSubscriptionRequest decode(BinaryReader& r);
};

struct ModifySubscriptionRequest {
    uint32_t subscriptionId = 0;
    SubscriptionParameters parameters;
    uint8_t priority = 0;
    static ModifySubscriptionRequest decode(BinaryReader& r);
};

struct SetPublishingModeRequest {
    bool publishingEnabled = true;
    std::vector<uint32_t> subscriptionIds;
    static SetPublishingModeRequest decode(BinaryReader& r);
};

struct IdListRequest { // DeleteSubscriptions
    std::vector<uint32_t> ids;
    static IdListRequest decode(BinaryReader& r);
};

// Filled inline by PublishRequest::decode.
struct SubscriptionAcknowledgement {
    uint32_t subscriptionId = 0;
    uint32_t sequenceNumber = 0;
};

struct PublishRequest {
    std::vector<SubscriptionAcknowledgement> acknowledgements;
    static PublishRequest decode(BinaryReader& r);
};

struct RepublishRequest {
    uint32_t subscriptionId = 0;
    uint32_t retransmitSequenceNumber = 0;
    static RepublishRequest decode(BinaryReader& r);
};

struct MonitoringParameters {
    uint32_t clientHandle = 0;
    double samplingInterval = 0;
    // Holds the filter still encoded; DataChangeFilter::decode reads its body.
    ExtensionObject filter;
    uint32_t queueSize = 0;
    bool discardOldest = true;
    static MonitoringParameters decode(BinaryReader& r);
};

// Numbering matches the raw Int32 in MonitoredItemCreateRequest and SetMonitoringModeRequest;
// convert with monitoringModeFrom.
enum class MonitoringMode : int32_t { Disabled = 0, Sampling = 1, Reporting = 2 };

// A monitoring mode as decoded, or nullopt when it is none of the three.
inline std::optional<MonitoringMode> monitoringModeFrom(int32_t value) {
    // The range check comes before the cast, since casting an out-of-range Int32 would give an
    // enum value with no enumerator. For example, 1 gives Sampling, while 3 and -1 give nullopt.
    if (value < 0 || value > 2) {
        return std::nullopt;
    }
    return static_cast<MonitoringMode>(value);
}

struct MonitoredItemCreateRequest {
    ReadValueId itemToMonitor;
    // Defaults to 2, which monitoringModeFrom maps to Reporting.
    int32_t monitoringMode = 2;
    MonitoringParameters parameters;
};

struct CreateMonitoredItemsRequest {
    uint32_t subscriptionId = 0;
    int32_t timestampsToReturn = 0;
    std::vector<MonitoredItemCreateRequest> itemsToCreate;
    static CreateMonitoredItemsRequest decode(BinaryReader& r);
};

// Filled inline by ModifyMonitoredItemsRequest::decode.
struct MonitoredItemModifyRequest {
    uint32_t monitoredItemId = 0;
    MonitoringParameters parameters;
};

struct ModifyMonitoredItemsRequest {
    uint32_t subscriptionId = 0;
    int32_t timestampsToReturn = 0;
    std::vector<MonitoredItemModifyRequest> itemsToModify;
    static ModifyMonitoredItemsRequest decode(BinaryReader& r);
};

struct SetMonitoringModeRequest {
    uint32_t subscriptionId = 0;
    int32_t monitoringMode = 0;
    std::vector<uint32_t> monitoredItemIds;
    static SetMonitoringModeRequest decode(BinaryReader& r);
};

struct DeleteMonitoredItemsRequest {
    uint32_t subscriptionId = 0;
    std::vector<uint32_t> monitoredItemIds;
    static DeleteMonitoredItemsRequest decode(BinaryReader& r);
};

// DataChangeFilter (the only filter supported): decoded from an ExtensionObject body.
struct DataChangeFilter {
    // The default of 1 matters only for a filter built without decode, which overwrites all three
    // members.
    int32_t trigger = 1;
    int32_t deadbandType = 0;
    double deadbandValue = 0;
    static DataChangeFilter decode(BinaryReader& r);
};

} // namespace opcua
