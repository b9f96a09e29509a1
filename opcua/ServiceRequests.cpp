/*
 * Turns the body bytes of each supported service request into the plain structs declared in the
 * header, with one static decode per struct. Each decode pulls fields from the shared BinaryReader
 * strictly in wire order, so the reader's position carries from field to field and from nested
 * decoders (ApplicationDescription, ReadValueId, SubscriptionParameters, MonitoringParameters)
 * back to their callers. Arrays go through readArray with an element lambda that captures the same
 * reader. Only the certificate loop in ActivateSession tests r.ok() itself; every decode returns
 * its struct whatever the reader state, and the caller decides whether to use it.
 */
#include "opcua/ServiceRequests.h"

namespace opcua {

namespace {

// Shared by every request that carries a string list (locale ids, profile and server URIs,
// discovery URLs); each element is one readString.
std::vector<std::string> readStrings(BinaryReader& r) {
    return r.readArray<std::string>([&] { return r.readString(); }, 4);
}

// Used for the subscription and monitored-item id lists; each element is one readUInt32.
std::vector<uint32_t> readUInt32s(BinaryReader& r) {
    return r.readArray<uint32_t>([&] { return r.readUInt32(); }, 4);
}

// Consumes a string and then a byte string and keeps neither, only so the reader ends up past
// them.
void skipSignatureData(BinaryReader& r) {
    r.readString();
    r.readByteString();
}

} // namespace

// Nested inside CreateSessionRequest, so dropping or reordering any of these seven reads shifts
// every later field of the enclosing request as well.
ApplicationDescription ApplicationDescription::decode(BinaryReader& r) {
    ApplicationDescription d;
    d.applicationUri = r.readString();
    d.productUri = r.readString();
    d.applicationName = r.readLocalizedText();
    d.applicationType = r.readInt32();
    d.gatewayServerUri = r.readString();
    d.discoveryProfileUri = r.readString();
    d.discoveryUrls = readStrings(r);
    return d;
}

// Reads the same shape as FindServersRequest (a URL and two string arrays), but the two structs
// stay separate so the third array keeps its own name.
GetEndpointsRequest GetEndpointsRequest::decode(BinaryReader& r) {
    GetEndpointsRequest q;
    q.endpointUrl = r.readString();
    q.localeIds = readStrings(r);
    q.profileUris = readStrings(r);
    return q;
}

FindServersRequest FindServersRequest::decode(BinaryReader& r) {
    FindServersRequest q;
    q.endpointUrl = r.readString();
    q.localeIds = readStrings(r);
    q.serverUris = readStrings(r);
    return q;
}

// The client description is decoded first because it leads the body. Nonce and certificate stay
// ByteStrings, so a null value remains distinguishable from an empty one.
CreateSessionRequest CreateSessionRequest::decode(BinaryReader& r) {
    CreateSessionRequest q;
    q.clientDescription = ApplicationDescription::decode(r);
    q.serverUri = r.readString();
    q.endpointUrl = r.readString();
    q.sessionName = r.readString();
    q.clientNonce = r.readByteString();
    q.clientCertificate = r.readByteString();
    q.requestedSessionTimeout = r.readDouble();
    q.maxResponseMessageSize = r.readUInt32();
    return q;
}

// Keeps the signature algorithm, the signature bytes, the locale ids and the identity token; the
// rest of the body is read only to advance the reader.
ActivateSessionRequest ActivateSessionRequest::decode(BinaryReader& r) {
    ActivateSessionRequest q;
    q.clientSignatureAlgorithm = r.readString();
    // Only the bytes member is kept, so from here on a null signature and an empty one are the
    // same empty string.
    q.clientSignature = r.readByteString().bytes;
    // Client software certificates: CertificateData and Signature, both ByteStrings.
    uint32_t n = r.readArrayLength(8);
    // The r.ok() test ends the loop at the first failed read, so a large count from a broken
    // message does not keep running through reads that can only fail; each pass discards two byte
    // strings.
    for (uint32_t i = 0; i < n && r.ok(); ++i) {
        r.readByteString();
        r.readByteString();
    }
    q.localeIds = readStrings(r);
    // The token body stays encoded inside the ExtensionObject, and this decoder does not look
    // inside it.
    q.userIdentityToken = r.readExtensionObject();
    // The trailing signature pair is consumed and discarded so the reader ends past the whole
    // body.
    skipSignatureData(r);
    return q;
}

CloseSessionRequest CloseSessionRequest::decode(BinaryReader& r) {
    CloseSessionRequest q;
    q.deleteSubscriptions = r.readBoolean();
    return q;
}

CancelRequest CancelRequest::decode(BinaryReader& r) {
    CancelRequest q;
    q.requestHandle = r.readUInt32();
    return q;
}

BrowseRequest BrowseRequest::decode(BinaryReader& r) {
    BrowseRequest q;
    q.viewId = r.readNodeId();
    // The two fields after the view id are read and thrown away; leaving out these reads would
    // make requestedMaxReferencesPerNode pick up the wrong bytes.
    r.readDateTime();
    r.readUInt32();
    q.requestedMaxReferencesPerNode = r.readUInt32();
    // Each BrowseDescription is read field by field in the order shown. browseDirection stays the
    // raw Int32, so an out-of-range value survives decoding and is left for the caller to judge.
    q.nodesToBrowse = r.readArray<BrowseDescription>(
        [&] {
            BrowseDescription d;
            d.nodeId = r.readNodeId();
            d.browseDirection = r.readInt32();
            d.referenceTypeId = r.readNodeId();
            d.includeSubtypes = r.readBoolean();
            d.nodeClassMask = r.readUInt32();
            d.resultMask = r.readUInt32();
            return d;
        },
        16);
    return q;
}

BrowseNextRequest BrowseNextRequest::decode(BinaryReader& r) {
    BrowseNextRequest q;
    q.releaseContinuationPoints = r.readBoolean();
    // Each continuation point is stored as a ByteString, which keeps null apart from empty.
    q.continuationPoints = r.readArray<ByteString>([&] { return r.readByteString(); }, 4);
    return q;
}

TranslateBrowsePathsRequest TranslateBrowsePathsRequest::decode(BinaryReader& r) {
    TranslateBrowsePathsRequest q;
    // Two nested readArray calls: the outer lambda reads a starting node and then the inner array
    // of path elements (reference type, two flags, target name). Both lambdas capture the same
    // reader, so all of one path's elements are consumed before the next path begins.
    q.browsePaths = r.readArray<BrowsePath>(
        [&] {
            BrowsePath p;
            p.startingNode = r.readNodeId();
            p.elements = r.readArray<RelativePathElement>(
                [&] {
                    RelativePathElement e;
                    e.referenceTypeId = r.readNodeId();
                    e.isInverse = r.readBoolean();
                    e.includeSubtypes = r.readBoolean();
                    e.targetName = r.readQualifiedName();
                    return e;
                },
                10);
            return p;
        },
        6);
    return q;
}

NodeIdListRequest NodeIdListRequest::decode(BinaryReader& r) {
    NodeIdListRequest q;
    // One struct serves both node-registration services; the body is just a NodeId array.
    q.nodes = r.readArray<NodeId>([&] { return r.readNodeId(); }, 2);
    return q;
}

// Reused by ReadRequest and by each monitored-item create entry, so a change here changes both
// wire layouts.
ReadValueId ReadValueId::decode(BinaryReader& r) {
    ReadValueId v;
    v.nodeId = r.readNodeId();
    v.attributeId = r.readUInt32();
    v.indexRange = r.readString();
    v.dataEncoding = r.readQualifiedName();
    return v;
}

ReadRequest ReadRequest::decode(BinaryReader& r) {
    ReadRequest q;
    q.maxAge = r.readDouble();
    q.timestampsToReturn = r.readInt32();
    q.nodesToRead = r.readArray<ReadValueId>([&] { return ReadValueId::decode(r); }, 16);
    return q;
}

WriteRequest WriteRequest::decode(BinaryReader& r) {
    WriteRequest q;
    // Each WriteValue repeats the ReadValueId addressing fields without the data encoding and ends
    // with a full DataValue.
    q.nodesToWrite = r.readArray<WriteValue>(
        [&] {
            WriteValue v;
            v.nodeId = r.readNodeId();
            v.attributeId = r.readUInt32();
            v.indexRange = r.readString();
            v.value = r.readDataValue();
            return v;
        },
        11);
    return q;
}

// Shared by CreateSubscription and ModifySubscription, where these four fields appear in the same
// order.
SubscriptionParameters SubscriptionParameters::decode(BinaryReader& r) {
    SubscriptionParameters p;
    p.requestedPublishingInterval = r.readDouble();
    p.requestedLifetimeCount = r.readUInt32();
    p.requestedMaxKeepAliveCount = r.readUInt32();
    p.maxNotificationsPerPublish = r.readUInt32();
    return p;
}

CreateSubscriptionRequest CreateSubscriptionRequest::decode(BinaryReader& r) {
    CreateSubscriptionRequest q;
    q.parameters = SubscriptionParameters::decode(r);
    q.publishingEnabled = r.readBoolean();
    q.priority = r.readByte();
    return q;
}

// Unlike Create, the body leads with the subscription id and has no publishing flag between the
// parameters and the priority.
ModifySubscriptionRequest ModifySubscriptionRequest::decode(BinaryReader& r) {
    ModifySubscriptionRequest q;
    q.subscriptionId = r.readUInt32();
    q.parameters = SubscriptionParameters::decode(r);
    q.priority = r.readByte();
    return q;
}

SetPublishingModeRequest SetPublishingModeRequest::decode(BinaryReader& r) {
    SetPublishingModeRequest q;
    q.publishingEnabled = r.readBoolean();
    q.subscriptionIds = readUInt32s(r);
    return q;
}

IdListRequest IdListRequest::decode(BinaryReader& r) {
    IdListRequest q;
    q.ids = readUInt32s(r);
    return q;
}

// Only the acknowledgement list follows the header; each entry is a subscription id and then a
// sequence number.
PublishRequest PublishRequest::decode(BinaryReader& r) {
    PublishRequest q;
    q.acknowledgements = r.readArray<SubscriptionAcknowledgement>(
        [&] {
            SubscriptionAcknowledgement a;
            a.subscriptionId = r.readUInt32();
            a.sequenceNumber = r.readUInt32();
            return a;
        },
        8);
    return q;
}

RepublishRequest RepublishRequest::decode(BinaryReader& r) {
    RepublishRequest q;
    q.subscriptionId = r.readUInt32();
    q.retransmitSequenceNumber = r.readUInt32();
    return q;
}

// Used by both the create and the modify monitored-item entries. The filter stays an encoded
// ExtensionObject, and DataChangeFilter::decode is the matching reader for its body.
MonitoringParameters MonitoringParameters::decode(BinaryReader& r) {
    MonitoringParameters p;
    p.clientHandle = r.readUInt32();
    p.samplingInterval = r.readDouble();
    p.filter = r.readExtensionObject();
    p.queueSize = r.readUInt32();
    p.discardOldest = r.readBoolean();
    return p;
}

CreateMonitoredItemsRequest CreateMonitoredItemsRequest::decode(BinaryReader& r) {
    CreateMonitoredItemsRequest q;
    q.subscriptionId = r.readUInt32();
    q.timestampsToReturn = r.readInt32();
    // Each entry nests a ReadValueId, then the monitoring mode as a raw Int32 (check it with
    // monitoringModeFrom), then MonitoringParameters.
    q.itemsToCreate = r.readArray<MonitoredItemCreateRequest>(
        [&] {
            MonitoredItemCreateRequest c;
            c.itemToMonitor = ReadValueId::decode(r);
            c.monitoringMode = r.readInt32();
            c.parameters = MonitoringParameters::decode(r);
            return c;
        },
        40);
    return q;
}

ModifyMonitoredItemsRequest ModifyMonitoredItemsRequest::decode(BinaryReader& r) {
    ModifyMonitoredItemsRequest q;
    q.subscriptionId = r.readUInt32();
    q.timestampsToReturn = r.readInt32();
    q.itemsToModify = r.readArray<MonitoredItemModifyRequest>(
        [&] {
            MonitoredItemModifyRequest m;
            m.monitoredItemId = r.readUInt32();
            m.parameters = MonitoringParameters::decode(r);
            return m;
        },
        24);
    return q;
}

SetMonitoringModeRequest SetMonitoringModeRequest::decode(BinaryReader& r) {
    SetMonitoringModeRequest q;
    q.subscriptionId = r.readUInt32();
    // Kept raw here; monitoringModeFrom maps it to the enum or rejects values outside 0..2.
    q.monitoringMode = r.readInt32();
    q.monitoredItemIds = readUInt32s(r);
    return q;
}

DeleteMonitoredItemsRequest DeleteMonitoredItemsRequest::decode(BinaryReader& r) {
    DeleteMonitoredItemsRequest q;
    q.subscriptionId = r.readUInt32();
    q.monitoredItemIds = readUInt32s(r);
    return q;
}

// Reads the body of a filter ExtensionObject, not its wrapper, so the reader must be positioned
// over that body. trigger and deadbandType stay raw Int32s.
DataChangeFilter DataChangeFilter::decode(BinaryReader& r) {
    DataChangeFilter f;
    f.trigger = r.readInt32();
    f.deadbandType = r.readInt32();
    f.deadbandValue = r.readDouble();
    return f;
}

} // namespace opcua
