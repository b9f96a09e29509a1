/*
 * Builds the fixed part of namespace 0 into an AddressSpace: the folder tree, the reference,
 * object, variable and data type hierarchies, and the Server object with its status, build info,
 * capabilities, limits, diagnostics and redundancy nodes. Static row tables describe the types and
 * folders. addNamespaceZero first adds a node for every row, then links the subtypes and folders,
 * then calls addObject and addVariable, each of which adds one node together with its references.
 * Values that come from configuration are read from ServerDescription; several status and summary
 * nodes are created with an empty or zero value.
 */
#include "opcua/AddressSpace.h"

namespace opcua {

namespace {

// One row per object type or data type node; addNamespaceZero turns a nonzero super into a
// HasSubtype reference from super to id.
struct TypeRow {
    uint32_t id;
    const char* name;
    uint32_t super; // 0: a root of its hierarchy
    bool isAbstract;
};

// inverseName becomes the node's InverseName. The three abstract roots References,
// NonHierarchicalReferences and HierarchicalReferences leave it empty, and only the first two are
// symmetric.
struct ReferenceTypeRow {
    uint32_t id;
    const char* name;
    const char* inverseName;
    uint32_t super;
    bool isAbstract;
    bool symmetric;
};

// Each row's super appears earlier in the table, and only References has super 0, so it is the
// single root of this tree.
const ReferenceTypeRow kReferenceTypes[] = {
    {Ns0::References, "References", "", 0, true, true},
    {Ns0::NonHierarchicalReferences, "NonHierarchicalReferences", "", Ns0::References, true, true},
    {Ns0::HierarchicalReferences, "HierarchicalReferences", "", Ns0::References, true, false},
    {Ns0::HasChild, "HasChild", "ChildOf", Ns0::HierarchicalReferences, true, false},
    {Ns0::Organizes, "Organizes", "OrganizedBy", Ns0::HierarchicalReferences, false, false},
    {Ns0::HasEventSource, "HasEventSource", "EventSourceOf", Ns0::HierarchicalReferences, false,
     false},
    {Ns0::HasNotifier, "HasNotifier", "NotifierOf", Ns0::HasEventSource, false, false},
    {Ns0::Aggregates, "Aggregates", "AggregatedBy", Ns0::HasChild, true, false},
    {Ns0::HasSubtype, "HasSubtype", "SubtypeOf", Ns0::HasChild, false, false},
    {Ns0::HasProperty, "HasProperty", "PropertyOf", Ns0::Aggregates, false, false},
    {Ns0::HasComponent, "HasComponent", "ComponentOf", Ns0::Aggregates, false, false},
    {Ns0::HasOrderedComponent, "HasOrderedComponent", "OrderedComponentOf", Ns0::HasComponent,
     false, false},
    {Ns0::HasModellingRule, "HasModellingRule", "ModellingRuleOf", Ns0::NonHierarchicalReferences,
     false, false},
    {Ns0::HasEncoding, "HasEncoding", "EncodingOf", Ns0::NonHierarchicalReferences, false, false},
    {Ns0::HasDescription, "HasDescription", "DescriptionOf", Ns0::NonHierarchicalReferences, false,
     false},
    {Ns0::HasTypeDefinition, "HasTypeDefinition", "TypeDefinitionOf",
     Ns0::NonHierarchicalReferences, false, false},
    {Ns0::GeneratesEvent, "GeneratesEvent", "GeneratedBy", Ns0::NonHierarchicalReferences, false,
     false},
};

// OperationLimitsType is the only object type here that does not derive directly from
// BaseObjectType; it derives from FolderType.
const TypeRow kObjectTypes[] = {
    {Ns0::BaseObjectType, "BaseObjectType", 0, false},
    {Ns0::FolderType, "FolderType", Ns0::BaseObjectType, false},
    {Ns0::ServerType, "ServerType", Ns0::BaseObjectType, false},
    {Ns0::ServerCapabilitiesType, "ServerCapabilitiesType", Ns0::BaseObjectType, false},
    {Ns0::ServerDiagnosticsType, "ServerDiagnosticsType", Ns0::BaseObjectType, false},
    {Ns0::VendorServerInfoType, "VendorServerInfoType", Ns0::BaseObjectType, false},
    {Ns0::ServerRedundancyType, "ServerRedundancyType", Ns0::BaseObjectType, false},
    {Ns0::OperationLimitsType, "OperationLimitsType", Ns0::FolderType, false},
};

// dataType and valueRank are copied onto the type node. The three structure types use -1, the same
// scalar rank addVariable sets, and the three base types use -2.
struct VariableTypeRow {
    uint32_t id;
    const char* name;
    uint32_t super;
    bool isAbstract;
    uint32_t dataType;
    int32_t valueRank;
};

// The structure-valued types take the structure's data type id from Ns0, not its encoding id.
const VariableTypeRow kVariableTypes[] = {
    {Ns0::BaseVariableType, "BaseVariableType", 0, true, Ns0::BaseDataType, -2},
    {Ns0::BaseDataVariableType, "BaseDataVariableType", Ns0::BaseVariableType, false,
     Ns0::BaseDataType, -2},
    {Ns0::PropertyType, "PropertyType", Ns0::BaseVariableType, false, Ns0::BaseDataType, -2},
    {Ns0::ServerStatusType, "ServerStatusType", Ns0::BaseDataVariableType, false,
     Ns0::ServerStatusDataType, -1},
    {Ns0::BuildInfoType, "BuildInfoType", Ns0::BaseDataVariableType, false, Ns0::BuildInfo, -1},
    {Ns0::ServerDiagnosticsSummaryType, "ServerDiagnosticsSummaryType", Ns0::BaseDataVariableType,
     false, Ns0::ServerDiagnosticsSummaryDataType, -1},
};

// The abstract rows are BaseDataType, Structure, Number, Integer, UInteger and Enumeration. For
// example, Duration lies under Double, Double under Number, and Number under BaseDataType.
const TypeRow kDataTypes[] = {
    {Ns0::BaseDataType, "BaseDataType", 0, true},
    {Ns0::Boolean, "Boolean", Ns0::BaseDataType, false},
    {Ns0::String, "String", Ns0::BaseDataType, false},
    {Ns0::LocaleId, "LocaleId", Ns0::String, false},
    {Ns0::DateTime, "DateTime", Ns0::BaseDataType, false},
    {Ns0::UtcTime, "UtcTime", Ns0::DateTime, false},
    {Ns0::Guid, "Guid", Ns0::BaseDataType, false},
    {Ns0::ByteString, "ByteString", Ns0::BaseDataType, false},
    {Ns0::XmlElement, "XmlElement", Ns0::BaseDataType, false},
    {Ns0::NodeIdType, "NodeId", Ns0::BaseDataType, false},
    {Ns0::ExpandedNodeIdType, "ExpandedNodeId", Ns0::BaseDataType, false},
    {Ns0::StatusCodeType, "StatusCode", Ns0::BaseDataType, false},
    {Ns0::QualifiedName, "QualifiedName", Ns0::BaseDataType, false},
    {Ns0::LocalizedText, "LocalizedText", Ns0::BaseDataType, false},
    {Ns0::Structure, "Structure", Ns0::BaseDataType, true},
    {Ns0::BuildInfo, "BuildInfo", Ns0::Structure, false},
    {Ns0::ServerStatusDataType, "ServerStatusDataType", Ns0::Structure, false},
    {Ns0::ServerDiagnosticsSummaryDataType, "ServerDiagnosticsSummaryDataType", Ns0::Structure,
     false},
    {Ns0::SignedSoftwareCertificate, "SignedSoftwareCertificate", Ns0::Structure, false},
    {Ns0::DataValueType, "DataValue", Ns0::BaseDataType, false},
    {Ns0::DiagnosticInfoType, "DiagnosticInfo", Ns0::BaseDataType, false},
    {Ns0::Number, "Number", Ns0::BaseDataType, true},
    {Ns0::Integer, "Integer", Ns0::Number, true},
    {Ns0::SByte, "SByte", Ns0::Integer, false},
    {Ns0::Int16, "Int16", Ns0::Integer, false},
    {Ns0::Int32, "Int32", Ns0::Integer, false},
    {Ns0::Int64, "Int64", Ns0::Integer, false},
    {Ns0::UInteger, "UInteger", Ns0::Number, true},
    {Ns0::Byte, "Byte", Ns0::UInteger, false},
    {Ns0::UInt16, "UInt16", Ns0::UInteger, false},
    {Ns0::UInt32, "UInt32", Ns0::UInteger, false},
    {Ns0::UInt64, "UInt64", Ns0::UInteger, false},
    {Ns0::Float, "Float", Ns0::Number, false},
    {Ns0::Double, "Double", Ns0::Number, false},
    {Ns0::Duration, "Duration", Ns0::Double, false},
    {Ns0::Enumeration, "Enumeration", Ns0::BaseDataType, true},
    {Ns0::ServerState, "ServerState", Ns0::Enumeration, false},
    {Ns0::RedundancySupport, "RedundancySupport", Ns0::Enumeration, false},
};

// A parent of 0 means the folder gets no Organizes reference from another folder.
struct FolderRow {
    uint32_t id;
    const char* name;
    uint32_t parent; // organized by
};

// Root has parent 0, so it gets a type definition but nothing organizes it.
const FolderRow kFolders[] = {
    {Ns0::RootFolder, "Root", 0},
    {Ns0::ObjectsFolder, "Objects", Ns0::RootFolder},
    {Ns0::TypesFolder, "Types", Ns0::RootFolder},
    {Ns0::ViewsFolder, "Views", Ns0::RootFolder},
    {Ns0::ObjectTypesFolder, "ObjectTypes", Ns0::TypesFolder},
    {Ns0::VariableTypesFolder, "VariableTypes", Ns0::TypesFolder},
    {Ns0::DataTypesFolder, "DataTypes", Ns0::TypesFolder},
    {Ns0::ReferenceTypesFolder, "ReferenceTypes", Ns0::TypesFolder},
};

// Sets only the fields every node shares: a namespace-0 id, a browse name in namespace 0, and a
// display name with an empty locale. Callers add the fields specific to each class.
Node makeNode(uint32_t id, NodeClass nodeClass, const char* name) {
    Node n;
    n.nodeId = NodeId(0, id);
    n.nodeClass = nodeClass;
    n.browseName = {0, name};
    n.displayName = {"", name};
    return n;
}

// Adds the node, then a refType reference from parent to id, then a HasTypeDefinition reference
// from id. It is called only after the type loops, so the reference type and type definition nodes
// already exist.
void addObject(AddressSpace& s, uint32_t id, const char* name, uint32_t parent, uint32_t refType,
               uint32_t typeDefinition) {
    s.add(makeNode(id, NodeClass::Object, name));
    s.addReference(NodeId(0, parent), refType, NodeId(0, id));
    s.addReference(NodeId(0, id), Ns0::HasTypeDefinition, NodeId(0, typeDefinition));
}

void addVariable(AddressSpace& s, uint32_t id, const char* name, uint32_t parent, bool property,
                 uint32_t dataType, Variant value, uint32_t typeDefinition = 0) {
    // Arrays get value rank 1 with a single dimension of 0, scalars get rank -1; NamespaceArray,
    // for example, becomes rank 1 with dimensions {0}.
    Node n = makeNode(id, NodeClass::Variable, name);
    n.dataType = NodeId(0, dataType);
    n.valueRank = value.isArray ? 1 : -1;
    if (value.isArray) {
        n.arrayDimensions = {0};
    }
    // The value goes into the node's extra() data, moved in from the by-value parameter.
    n.extra().value = std::move(value);
    s.add(std::move(n));
    // property selects HasProperty from the parent; otherwise the reference is HasComponent.
    s.addReference(NodeId(0, parent), property ? Ns0::HasProperty : Ns0::HasComponent,
                   NodeId(0, id));
    // An explicit typeDefinition wins. Otherwise properties get PropertyType and components get
    // BaseDataVariableType: MaxArrayLength gets PropertyType and StartTime gets
    // BaseDataVariableType.
    uint32_t type = typeDefinition != 0
                        ? typeDefinition
                        : (property ? Ns0::PropertyType : Ns0::BaseDataVariableType);
    s.addReference(NodeId(0, id), Ns0::HasTypeDefinition, NodeId(0, type));
}

} // namespace

// The twelve ServerDiagnosticsSummary fields, each by id and browse name. More than 12 rows do not
// compile, and the order is not numeric: PublishingIntervalCount 2284 follows 2286.
const std::array<SummaryField, 12> kSummaryFields = {{
    {Ns0::SummaryServerViewCount, "ServerViewCount"},
    {Ns0::SummaryCurrentSessionCount, "CurrentSessionCount"},
    {Ns0::SummaryCumulatedSessionCount, "CumulatedSessionCount"},
    {Ns0::SummarySecurityRejectedSessionCount, "SecurityRejectedSessionCount"},
    {Ns0::SummaryRejectedSessionCount, "RejectedSessionCount"},
    {Ns0::SummarySessionTimeoutCount, "SessionTimeoutCount"},
    {Ns0::SummarySessionAbortCount, "SessionAbortCount"},
    {Ns0::SummaryCurrentSubscriptionCount, "CurrentSubscriptionCount"},
    {Ns0::SummaryCumulatedSubscriptionCount, "CumulatedSubscriptionCount"},
    {Ns0::SummaryPublishingIntervalCount, "PublishingIntervalCount"},
    {Ns0::SummarySecurityRejectedRequestsCount, "SecurityRejectedRequestsCount"},
    {Ns0::SummaryRejectedRequestsCount, "RejectedRequestsCount"},
}};

// The folders are added as Object nodes before the FolderType node exists; their type definitions
// are attached later in the folder loop.
void addNamespaceZero(AddressSpace& s, const ServerDescription& d) {
    for (const auto& f : kFolders) {
        s.add(makeNode(f.id, NodeClass::Object, f.name));
    }
    for (const auto& r : kReferenceTypes) {
        Node n = makeNode(r.id, NodeClass::ReferenceType, r.name);
        n.isAbstract = r.isAbstract;
        n.symmetric = r.symmetric;
        n.extra().inverseName = {"", r.inverseName};
        s.add(std::move(n));
    }
    for (const auto& t : kObjectTypes) {
        Node n = makeNode(t.id, NodeClass::ObjectType, t.name);
        n.isAbstract = t.isAbstract;
        s.add(std::move(n));
    }
    for (const auto& t : kVariableTypes) {
        Node n = makeNode(t.id, NodeClass::VariableType, t.name);
        n.isAbstract = t.isAbstract;
        n.dataType = NodeId(0, t.dataType);
        n.valueRank = t.valueRank;
        s.add(std::move(n));
    }
    for (const auto& t : kDataTypes) {
        Node n = makeNode(t.id, NodeClass::DataType, t.name);
        n.isAbstract = t.isAbstract;
        s.add(std::move(n));
    }
    // Type references need the HasSubtype and HasTypeDefinition nodes, so they come second.
    for (const auto& r : kReferenceTypes) {
        if (r.super) {
            s.addReference(NodeId(0, r.super), Ns0::HasSubtype, NodeId(0, r.id));
        }
    }
    for (const auto& t : kObjectTypes) {
        if (t.super) {
            s.addReference(NodeId(0, t.super), Ns0::HasSubtype, NodeId(0, t.id));
        }
    }
    for (const auto& t : kVariableTypes) {
        if (t.super) {
            s.addReference(NodeId(0, t.super), Ns0::HasSubtype, NodeId(0, t.id));
        }
    }
    for (const auto& t : kDataTypes) {
        if (t.super) {
            s.addReference(NodeId(0, t.super), Ns0::HasSubtype, NodeId(0, t.id));
        }
    }
    // Every folder, Root included, is typed FolderType; only folders with a parent get an
    // Organizes reference.
    for (const auto& f : kFolders) {
        if (f.parent) {
            s.addReference(NodeId(0, f.parent), Ns0::Organizes, NodeId(0, f.id));
        }
        s.addReference(NodeId(0, f.id), Ns0::HasTypeDefinition, NodeId(0, Ns0::FolderType));
    }
    // Each type folder organizes the root of its hierarchy, so browsing from DataTypes reaches
    // BaseDataType, and from there Boolean through HasSubtype.
    s.addReference(NodeId(0, Ns0::ObjectTypesFolder), Ns0::Organizes,
                   NodeId(0, Ns0::BaseObjectType));
    s.addReference(NodeId(0, Ns0::VariableTypesFolder), Ns0::Organizes,
                   NodeId(0, Ns0::BaseVariableType));
    s.addReference(NodeId(0, Ns0::DataTypesFolder), Ns0::Organizes, NodeId(0, Ns0::BaseDataType));
    s.addReference(NodeId(0, Ns0::ReferenceTypesFolder), Ns0::Organizes,
                   NodeId(0, Ns0::References));

    // This comes after the kDataTypes loop because its parent is the ServerState data type node.
    // The eight texts follow ServerRunState order, so a State value of 0 displays as Running.
    addVariable(s, Ns0::ServerStateEnumStrings, "EnumStrings", Ns0::ServerState, true,
                Ns0::LocalizedText,
                Variant::array(std::vector<LocalizedText>{{"", "Running"},
                                                          {"", "Failed"},
                                                          {"", "NoConfiguration"},
                                                          {"", "Suspended"},
                                                          {"", "Shutdown"},
                                                          {"", "Test"},
                                                          {"", "CommunicationFault"},
                                                          {"", "Unknown"}}));

    // The Server object hangs under Objects through Organizes; the constants below name the
    // parents for the calls that follow.
    addObject(s, Ns0::Server, "Server", Ns0::ObjectsFolder, Ns0::Organizes, Ns0::ServerType);
    const uint32_t server = Ns0::Server;
    // ServerArray holds exactly one entry, d.applicationUri.
    addVariable(s, Ns0::ServerArray, "ServerArray", server, true, Ns0::String,
                Variant::array(std::vector<std::string>{d.applicationUri}));
    // NamespaceArray is d.namespaces as given; a namespace index is a position in this array.
    addVariable(s, Ns0::NamespaceArray, "NamespaceArray", server, true, Ns0::String,
                Variant::array(d.namespaces));
    // ServerStatus and its StartTime and CurrentTime children start with an empty Variant; this
    // function sets no time.
    addVariable(s, Ns0::ServerStatus, "ServerStatus", server, false, Ns0::ServerStatusDataType,
                Variant(), Ns0::ServerStatusType);
    const uint32_t status = Ns0::ServerStatus;
    addVariable(s, Ns0::ServerStatusStartTime, "StartTime", status, false, Ns0::UtcTime, Variant());
    addVariable(s, Ns0::ServerStatusCurrentTime, "CurrentTime", status, false, Ns0::UtcTime,
                Variant());
    // State starts at 0, which is ServerRunState::Running.
    addVariable(s, Ns0::ServerStatusState, "State", status, false, Ns0::ServerState,
                Variant::scalar<int32_t>(0));
    addVariable(s, Ns0::ServerStatusBuildInfo, "BuildInfo", status, false, Ns0::BuildInfo,
                Variant(), Ns0::BuildInfoType);
    const uint32_t build = Ns0::ServerStatusBuildInfo;
    addVariable(s, Ns0::BuildInfoProductName, "ProductName", build, false, Ns0::String,
                Variant::string(d.productName));
    addVariable(s, Ns0::BuildInfoProductUri, "ProductUri", build, false, Ns0::String,
                Variant::string(d.productUri));
    addVariable(s, Ns0::BuildInfoManufacturerName, "ManufacturerName", build, false, Ns0::String,
                Variant::string(d.manufacturerName));
    addVariable(s, Ns0::BuildInfoSoftwareVersion, "SoftwareVersion", build, false, Ns0::String,
                Variant::string(d.softwareVersion));
    addVariable(s, Ns0::BuildInfoBuildNumber, "BuildNumber", build, false, Ns0::String,
                Variant::string(d.buildNumber));
    // BuildDate is the only BuildInfo child whose value does not come from d; it starts empty.
    addVariable(s, Ns0::BuildInfoBuildDate, "BuildDate", build, false, Ns0::UtcTime, Variant());
    // SecondsTillShutdown and ShutdownReason are components of ServerStatus, not of BuildInfo,
    // even though they follow the build calls.
    addVariable(s, Ns0::SecondsTillShutdown, "SecondsTillShutdown", status, false, Ns0::UInt32,
                Variant::scalar<uint32_t>(0));
    addVariable(s, Ns0::ShutdownReason, "ShutdownReason", status, false, Ns0::LocalizedText,
                Variant::scalar(LocalizedText{}));
    // ServiceLevel starts at 255, the largest value a Byte holds; Auditing starts as false.
    addVariable(s, Ns0::ServiceLevel, "ServiceLevel", server, true, Ns0::Byte,
                Variant::scalar<uint8_t>(255));
    addVariable(s, Ns0::Auditing, "Auditing", server, true, Ns0::Boolean, Variant::scalar(false));

    addObject(s, Ns0::ServerCapabilities, "ServerCapabilities", server, Ns0::HasComponent,
              Ns0::ServerCapabilitiesType);
    const uint32_t caps = Ns0::ServerCapabilities;
    addVariable(s, Ns0::ServerProfileArray, "ServerProfileArray", caps, true, Ns0::String,
                Variant::array(std::vector<std::string>{
                    "http://opcfoundation.org/UA-Profile/Server/MicroEmbeddedDevice"}));
    // Only the locale "en" is listed.
    addVariable(s, Ns0::LocaleIdArray, "LocaleIdArray", caps, true, Ns0::LocaleId,
                Variant::array(std::vector<std::string>{"en"}));
    addVariable(s, Ns0::MinSupportedSampleRate, "MinSupportedSampleRate", caps, true, Ns0::Duration,
                Variant::scalar(0.0));
    // Browse continuation points come from d, while query and history continuation points are
    // fixed at 0.
    addVariable(s, Ns0::MaxBrowseContinuationPoints, "MaxBrowseContinuationPoints", caps, true,
                Ns0::UInt16, Variant::scalar<uint16_t>(d.maxBrowseContinuationPoints));
    addVariable(s, Ns0::MaxQueryContinuationPoints, "MaxQueryContinuationPoints", caps, true,
                Ns0::UInt16, Variant::scalar<uint16_t>(0));
    addVariable(s, Ns0::MaxHistoryContinuationPoints, "MaxHistoryContinuationPoints", caps, true,
                Ns0::UInt16, Variant::scalar<uint16_t>(0));
    // An empty ExtensionObject array, typed SignedSoftwareCertificate.
    addVariable(s, Ns0::SoftwareCertificates, "SoftwareCertificates", caps, true,
                Ns0::SignedSoftwareCertificate, Variant::array(std::vector<ExtensionObject>{}));
    // Encoding size limits are published from d as UInt32 properties.
    addVariable(s, Ns0::MaxArrayLength, "MaxArrayLength", caps, true, Ns0::UInt32,
                Variant::scalar<uint32_t>(d.maxArrayLength));
    addVariable(s, Ns0::MaxStringLength, "MaxStringLength", caps, true, Ns0::UInt32,
                Variant::scalar<uint32_t>(d.maxStringLength));
    addVariable(s, Ns0::MaxByteStringLength, "MaxByteStringLength", caps, true, Ns0::UInt32,
                Variant::scalar<uint32_t>(d.maxByteStringLength));
    // Each count becomes a UInt32 property of ServerCapabilities with its value from d, for
    // example d.maxSessions under MaxSessions.
    const struct {
        uint32_t id;
        const char* name;
        uint32_t value;
    } counts[] = {
        {Ns0::MaxSessions, "MaxSessions", d.maxSessions},
        {Ns0::MaxSubscriptions, "MaxSubscriptions", d.maxSubscriptions},
        {Ns0::MaxMonitoredItems, "MaxMonitoredItems", d.maxMonitoredItems},
        {Ns0::MaxSubscriptionsPerSession, "MaxSubscriptionsPerSession",
         d.maxSubscriptionsPerSession},
        {Ns0::MaxMonitoredItemsPerSubscription, "MaxMonitoredItemsPerSubscription",
         d.maxMonitoredItemsPerSubscription},
        {Ns0::MaxMonitoredItemsQueueSize, "MaxMonitoredItemsQueueSize",
         d.maxMonitoredItemsQueueSize},
    };
    for (const auto& c : counts) {
        addVariable(s, c.id, c.name, caps, true, Ns0::UInt32, Variant::scalar<uint32_t>(c.value));
    }
    // OperationLimits is a component of ServerCapabilities, typed OperationLimitsType; the six
    // limits below are properties of it.
    addObject(s, Ns0::OperationLimits, "OperationLimits", caps, Ns0::HasComponent,
              Ns0::OperationLimitsType);
    const struct {
        uint32_t id;
        const char* name;
    } limits[] = {
        {Ns0::MaxNodesPerRead, "MaxNodesPerRead"},
        {Ns0::MaxNodesPerWrite, "MaxNodesPerWrite"},
        {Ns0::MaxNodesPerBrowse, "MaxNodesPerBrowse"},
        {Ns0::MaxNodesPerRegisterNodes, "MaxNodesPerRegisterNodes"},
        {Ns0::MaxNodesPerTranslateBrowsePathsToNodeIds, "MaxNodesPerTranslateBrowsePathsToNodeIds"},
        {Ns0::MaxMonitoredItemsPerCall, "MaxMonitoredItemsPerCall"},
    };
    // All six limits share d.maxOperationsPerCall: with a value of 1000, MaxNodesPerRead and
    // MaxMonitoredItemsPerCall both read 1000.
    for (const auto& l : limits) {
        addVariable(s, l.id, l.name, Ns0::OperationLimits, true, Ns0::UInt32,
                    Variant::scalar<uint32_t>(d.maxOperationsPerCall));
    }

    addObject(s, Ns0::ServerDiagnostics, "ServerDiagnostics", server, Ns0::HasComponent,
              Ns0::ServerDiagnosticsType);
    addVariable(s, Ns0::ServerDiagnosticsEnabledFlag, "EnabledFlag", Ns0::ServerDiagnostics, true,
                Ns0::Boolean, Variant::scalar(true));
    // The summary node itself has an empty value, while each of its twelve field children starts
    // at UInt32 0; the fields are components, not properties.
    addVariable(s, Ns0::ServerDiagnosticsSummary, "ServerDiagnosticsSummary",
                Ns0::ServerDiagnostics, false, Ns0::ServerDiagnosticsSummaryDataType, Variant(),
                Ns0::ServerDiagnosticsSummaryType);
    for (const auto& field : kSummaryFields) {
        addVariable(s, field.id, field.name, Ns0::ServerDiagnosticsSummary, false, Ns0::UInt32,
                    Variant::scalar<uint32_t>(0));
    }
    // VendorServerInfo gets no children here.
    addObject(s, Ns0::VendorServerInfo, "VendorServerInfo", server, Ns0::HasComponent,
              Ns0::VendorServerInfoType);
    addObject(s, Ns0::ServerRedundancy, "ServerRedundancy", server, Ns0::HasComponent,
              Ns0::ServerRedundancyType);
    // RedundancySupport starts as an Int32 of 0, typed with the RedundancySupport enumeration.
    addVariable(s, Ns0::RedundancySupportVariable, "RedundancySupport", Ns0::ServerRedundancy, true,
                Ns0::RedundancySupport, Variant::scalar<int32_t>(0));
}

} // namespace opcua
