/*
 * Gives names to numeric NodeId identifiers of namespace 0 that the server writes, reads and
 * publishes, plus a few enums whose numeric values go on the wire. EncodingId values are type ids
 * placed before a message or extension object body, as writeTypeId does with NodeId(0, id).
 * AttributeId values select one attribute of a node. Ns0 values name the nodes, types and
 * reference types that NamespaceZero.cpp builds. One concept can carry two ids, a data type node
 * in Ns0 and its binary encoding in EncodingId, so the two namespaces must not be swapped.
 */
#pragma once

#include <cstdint>

namespace opcua {

// Numeric ids of namespace 0 (OPC 10000-6 NodeIds table): binary encodings of the messages.
namespace EncodingId {
// ServiceFault has no request of its own; encodeServiceFault writes this id followed by nothing
// but a response header.
constexpr uint32_t ServiceFault = 397;
// In every request and response pair below, the response id is the request id plus 3, for example
// ReadRequest 631 and ReadResponse 634; CloseSecureChannelRequest 452 is listed without a
// response.
constexpr uint32_t FindServersRequest = 422;
constexpr uint32_t FindServersResponse = 425;
constexpr uint32_t GetEndpointsRequest = 428;
constexpr uint32_t GetEndpointsResponse = 431;
constexpr uint32_t OpenSecureChannelRequest = 446;
constexpr uint32_t OpenSecureChannelResponse = 449;
constexpr uint32_t CloseSecureChannelRequest = 452;
constexpr uint32_t CreateSessionRequest = 461;
constexpr uint32_t CreateSessionResponse = 464;
constexpr uint32_t ActivateSessionRequest = 467;
constexpr uint32_t ActivateSessionResponse = 470;
constexpr uint32_t CloseSessionRequest = 473;
constexpr uint32_t CloseSessionResponse = 476;
constexpr uint32_t CancelRequest = 479;
constexpr uint32_t CancelResponse = 482;
constexpr uint32_t BrowseRequest = 527;
constexpr uint32_t BrowseResponse = 530;
constexpr uint32_t BrowseNextRequest = 533;
constexpr uint32_t BrowseNextResponse = 536;
constexpr uint32_t TranslateBrowsePathsRequest = 554;
constexpr uint32_t TranslateBrowsePathsResponse = 557;
constexpr uint32_t RegisterNodesRequest = 560;
constexpr uint32_t RegisterNodesResponse = 563;
constexpr uint32_t UnregisterNodesRequest = 566;
constexpr uint32_t UnregisterNodesResponse = 569;
constexpr uint32_t ReadRequest = 631;
constexpr uint32_t ReadResponse = 634;
constexpr uint32_t WriteRequest = 673;
constexpr uint32_t WriteResponse = 676;
constexpr uint32_t CreateMonitoredItemsRequest = 751;
constexpr uint32_t CreateMonitoredItemsResponse = 754;
constexpr uint32_t ModifyMonitoredItemsRequest = 763;
constexpr uint32_t ModifyMonitoredItemsResponse = 766;
constexpr uint32_t SetMonitoringModeRequest = 769;
constexpr uint32_t SetMonitoringModeResponse = 772;
constexpr uint32_t DeleteMonitoredItemsRequest = 781;
constexpr uint32_t DeleteMonitoredItemsResponse = 784;
constexpr uint32_t CreateSubscriptionRequest = 787;
constexpr uint32_t CreateSubscriptionResponse = 790;
constexpr uint32_t ModifySubscriptionRequest = 793;
constexpr uint32_t ModifySubscriptionResponse = 796;
constexpr uint32_t SetPublishingModeRequest = 799;
constexpr uint32_t SetPublishingModeResponse = 802;
constexpr uint32_t PublishRequest = 826;
constexpr uint32_t PublishResponse = 829;
constexpr uint32_t RepublishRequest = 832;
constexpr uint32_t RepublishResponse = 835;
constexpr uint32_t DeleteSubscriptionsRequest = 847;
constexpr uint32_t DeleteSubscriptionsResponse = 850;
// These ids tag extension object bodies, such as identity tokens, filters and notifications,
// rather than whole service messages.
constexpr uint32_t AnonymousIdentityToken = 321;
constexpr uint32_t UserNameIdentityToken = 324;
constexpr uint32_t DataChangeFilter = 724;
constexpr uint32_t DataChangeNotification = 811;
constexpr uint32_t StatusChangeNotification = 820;
// Each structure's encoding id here is 2 above the data type id of the same structure in Ns0:
// BuildInfo 340 against 338, ServerStatusDataType 864 against 862,
// ServerDiagnosticsSummaryDataType 861 against 859. Use these only when encoding a value.
constexpr uint32_t BuildInfo = 340;
constexpr uint32_t ServerStatusDataType = 864;
constexpr uint32_t ServerDiagnosticsSummaryDataType = 861;
} // namespace EncodingId

// Attribute ids (OPC 10000-6 A.1).
namespace AttributeId {
// Attribute ids start at 1, and no constant here uses 0.
constexpr uint32_t NodeId = 1;
constexpr uint32_t NodeClass = 2;
constexpr uint32_t BrowseName = 3;
constexpr uint32_t DisplayName = 4;
constexpr uint32_t Description = 5;
constexpr uint32_t WriteMask = 6;
constexpr uint32_t UserWriteMask = 7;
constexpr uint32_t IsAbstract = 8;
constexpr uint32_t Symmetric = 9;
constexpr uint32_t InverseName = 10;
constexpr uint32_t ContainsNoLoops = 11;
constexpr uint32_t EventNotifier = 12;
// Value is the attribute that holds a variable's data; most of the other attributes describe the
// node itself.
constexpr uint32_t Value = 13;
constexpr uint32_t DataType = 14;
constexpr uint32_t ValueRank = 15;
constexpr uint32_t ArrayDimensions = 16;
constexpr uint32_t AccessLevel = 17;
constexpr uint32_t UserAccessLevel = 18;
constexpr uint32_t MinimumSamplingInterval = 19;
constexpr uint32_t Historizing = 20;
constexpr uint32_t Executable = 21;
constexpr uint32_t UserExecutable = 22;
// AccessLevelEx is 27, and ids 23 to 26 have no constant here, so the range is not contiguous and
// cannot be walked as one.
constexpr uint32_t AccessLevelEx = 27;
} // namespace AttributeId

// The namespace of the program's items: an item named N is the Variable ns=2;s=N.
constexpr uint16_t kItemNamespace = 2;

// ServerStatus.State.
enum class ServerRunState : int32_t {
    // The order matches the EnumStrings array that NamespaceZero.cpp puts on the ServerState data
    // type, so each value is also its index there: Shutdown = 4 selects the fifth string,
    // "Shutdown".
    Running = 0,
    Failed = 1,
    NoConfiguration = 2,
    Suspended = 3,
    Shutdown = 4,
    Test = 5,
    CommunicationFault = 6,
    Unknown = 7,
};

// Each class except Unspecified is a distinct power of two, so several classes fit in one bitmask;
// Object | Variable gives 3.
enum class NodeClass : int32_t {
    Unspecified = 0,
    Object = 1,
    Variable = 2,
    Method = 4,
    ObjectType = 8,
    VariableType = 16,
    ReferenceType = 32,
    DataType = 64,
    View = 128,
};

// Well-known nodes of namespace 0.
namespace Ns0 {
// Ids 1 to 25 are the built-in data types. Number, Integer, UInteger and Enumeration (26 to 29)
// are abstract parents above some of them in the subtype tree that NamespaceZero.cpp builds.
constexpr uint32_t Boolean = 1;
constexpr uint32_t SByte = 2;
constexpr uint32_t Byte = 3;
constexpr uint32_t Int16 = 4;
constexpr uint32_t UInt16 = 5;
constexpr uint32_t Int32 = 6;
constexpr uint32_t UInt32 = 7;
constexpr uint32_t Int64 = 8;
constexpr uint32_t UInt64 = 9;
constexpr uint32_t Float = 10;
constexpr uint32_t Double = 11;
constexpr uint32_t String = 12;
constexpr uint32_t DateTime = 13;
constexpr uint32_t Guid = 14;
constexpr uint32_t ByteString = 15;
constexpr uint32_t XmlElement = 16;
// The Type suffix keeps these five apart from the same-named types. NamespaceZero.cpp still gives
// their nodes the browse names NodeId, ExpandedNodeId, StatusCode, DataValue and DiagnosticInfo.
constexpr uint32_t NodeIdType = 17;
constexpr uint32_t ExpandedNodeIdType = 18;
constexpr uint32_t StatusCodeType = 19;
constexpr uint32_t QualifiedName = 20;
constexpr uint32_t LocalizedText = 21;
constexpr uint32_t Structure = 22;
constexpr uint32_t DataValueType = 23;
constexpr uint32_t BaseDataType = 24;
constexpr uint32_t DiagnosticInfoType = 25;
constexpr uint32_t Number = 26;
constexpr uint32_t Integer = 27;
constexpr uint32_t UInteger = 28;
constexpr uint32_t Enumeration = 29;
// Reference type ids run from 31 to 49, with 42 and 43 absent; kReferenceTypes in
// NamespaceZero.cpp arranges them into their subtype tree.
constexpr uint32_t References = 31;
constexpr uint32_t NonHierarchicalReferences = 32;
constexpr uint32_t HierarchicalReferences = 33;
constexpr uint32_t HasChild = 34;
constexpr uint32_t Organizes = 35;
constexpr uint32_t HasEventSource = 36;
constexpr uint32_t HasModellingRule = 37;
constexpr uint32_t HasEncoding = 38;
constexpr uint32_t HasDescription = 39;
constexpr uint32_t HasTypeDefinition = 40;
constexpr uint32_t GeneratesEvent = 41;
constexpr uint32_t Aggregates = 44;
constexpr uint32_t HasSubtype = 45;
constexpr uint32_t HasProperty = 46;
constexpr uint32_t HasComponent = 47;
constexpr uint32_t HasNotifier = 48;
constexpr uint32_t HasOrderedComponent = 49;
constexpr uint32_t BaseObjectType = 58;
constexpr uint32_t FolderType = 61;
constexpr uint32_t BaseVariableType = 62;
constexpr uint32_t BaseDataVariableType = 63;
constexpr uint32_t PropertyType = 68;
// The folder tree: Root 84 organizes Objects, Types and Views, and Types organizes the four type
// folders 88 to 91.
constexpr uint32_t RootFolder = 84;
constexpr uint32_t ObjectsFolder = 85;
constexpr uint32_t TypesFolder = 86;
constexpr uint32_t ViewsFolder = 87;
constexpr uint32_t ObjectTypesFolder = 88;
constexpr uint32_t VariableTypesFolder = 89;
constexpr uint32_t DataTypesFolder = 90;
constexpr uint32_t ReferenceTypesFolder = 91;
constexpr uint32_t Duration = 290;
constexpr uint32_t UtcTime = 294;
constexpr uint32_t LocaleId = 295;
constexpr uint32_t BuildInfo = 338;
constexpr uint32_t SignedSoftwareCertificate = 344;
constexpr uint32_t RedundancySupport = 851;
constexpr uint32_t ServerState = 852;
// This is the data type node; 864 in EncodingId is how a value of it is encoded.
constexpr uint32_t ServerStatusDataType = 862;
constexpr uint32_t ServerType = 2004;
constexpr uint32_t ServerCapabilitiesType = 2013;
constexpr uint32_t ServerDiagnosticsType = 2020;
constexpr uint32_t VendorServerInfoType = 2033;
constexpr uint32_t ServerRedundancyType = 2034;
constexpr uint32_t ServerStatusType = 2138;
// Server and the members after it are the nodes of the Server object tree, mixed with the type ids
// those nodes need.
constexpr uint32_t Server = 2253;
constexpr uint32_t ServerArray = 2254;
constexpr uint32_t NamespaceArray = 2255;
constexpr uint32_t ServerStatus = 2256;
constexpr uint32_t ServerStatusStartTime = 2257;
constexpr uint32_t ServerStatusCurrentTime = 2258;
constexpr uint32_t ServerStatusState = 2259;
constexpr uint32_t ServerStatusBuildInfo = 2260;
constexpr uint32_t BuildInfoProductName = 2261;
constexpr uint32_t BuildInfoProductUri = 2262;
constexpr uint32_t BuildInfoManufacturerName = 2263;
constexpr uint32_t BuildInfoSoftwareVersion = 2264;
constexpr uint32_t BuildInfoBuildNumber = 2265;
constexpr uint32_t BuildInfoBuildDate = 2266;
constexpr uint32_t ServiceLevel = 2267;
constexpr uint32_t ServerCapabilities = 2268;
constexpr uint32_t ServerProfileArray = 2269;
constexpr uint32_t LocaleIdArray = 2271;
constexpr uint32_t MinSupportedSampleRate = 2272;
constexpr uint32_t ServerDiagnostics = 2274;
constexpr uint32_t ServerDiagnosticsEnabledFlag = 2294;
// These two break the numeric order: a variable type 2150 and a data type 859 sit among instance
// ids.
constexpr uint32_t ServerDiagnosticsSummaryType = 2150;
constexpr uint32_t ServerDiagnosticsSummaryDataType = 859;
// The twelve fields of ServerDiagnosticsSummary are listed in kSummaryFields. Their ids are not
// contiguous (RejectedSessionCount is 3705, and 2280 and 2283 are absent), so never derive one id
// from another by offset.
constexpr uint32_t ServerDiagnosticsSummary = 2275;
constexpr uint32_t SummaryServerViewCount = 2276;
constexpr uint32_t SummaryCurrentSessionCount = 2277;
constexpr uint32_t SummaryCumulatedSessionCount = 2278;
constexpr uint32_t SummarySecurityRejectedSessionCount = 2279;
constexpr uint32_t SummaryRejectedSessionCount = 3705;
constexpr uint32_t SummarySessionTimeoutCount = 2281;
constexpr uint32_t SummarySessionAbortCount = 2282;
constexpr uint32_t SummaryPublishingIntervalCount = 2284;
constexpr uint32_t SummaryCurrentSubscriptionCount = 2285;
constexpr uint32_t SummaryCumulatedSubscriptionCount = 2286;
constexpr uint32_t SummarySecurityRejectedRequestsCount = 2287;
constexpr uint32_t SummaryRejectedRequestsCount = 2288;
constexpr uint32_t VendorServerInfo = 2295;
constexpr uint32_t ServerRedundancy = 2296;
constexpr uint32_t MaxBrowseContinuationPoints = 2735;
constexpr uint32_t MaxQueryContinuationPoints = 2736;
constexpr uint32_t MaxHistoryContinuationPoints = 2737;
constexpr uint32_t SecondsTillShutdown = 2992;
constexpr uint32_t ShutdownReason = 2993;
constexpr uint32_t Auditing = 2994;
constexpr uint32_t BuildInfoType = 3051;
constexpr uint32_t SoftwareCertificates = 3704;
// The Variable suffix separates this instance node 3709 from the RedundancySupport data type 851.
constexpr uint32_t RedundancySupportVariable = 3709;
// This is a property of the ServerState data type node, not of the Server object.
constexpr uint32_t ServerStateEnumStrings = 7612;
// OperationLimitsType is a subtype of FolderType in kObjectTypes.
constexpr uint32_t OperationLimitsType = 11564;
constexpr uint32_t MaxArrayLength = 11702;
constexpr uint32_t MaxStringLength = 11703;
constexpr uint32_t OperationLimits = 11704;
constexpr uint32_t MaxNodesPerRead = 11705;
constexpr uint32_t MaxNodesPerWrite = 11707;
constexpr uint32_t MaxNodesPerBrowse = 11710;
constexpr uint32_t MaxNodesPerRegisterNodes = 11711;
constexpr uint32_t MaxNodesPerTranslateBrowsePathsToNodeIds = 11712;
constexpr uint32_t MaxMonitoredItemsPerCall = 11714;
constexpr uint32_t MaxByteStringLength = 12911;
// These capacity limits are published as UInt32 properties of ServerCapabilities, with values
// taken from ServerDescription.
constexpr uint32_t MaxSessions = 24095;
constexpr uint32_t MaxSubscriptions = 24096;
constexpr uint32_t MaxMonitoredItems = 24097;
constexpr uint32_t MaxSubscriptionsPerSession = 24098;
constexpr uint32_t MaxMonitoredItemsPerSubscription = 24104;
constexpr uint32_t MaxMonitoredItemsQueueSize = 31916;
} // namespace Ns0

} // namespace opcua
