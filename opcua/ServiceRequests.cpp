#include "opcua/ServiceRequests.h"

namespace opcua {

namespace {

std::vector<std::string> ReadStrings(BinaryReader& r) {
    return r.readArray<std::string>([&] { return r.readString(); }, 4);
}

std::vector<uint32_t> ReadUInt32s(BinaryReader& r) {
    return r.readArray<uint32_t>([&] { return r.readUInt32(); }, 4);
}

void SkipSignatureData(BinaryReader& r) {
    r.readString();
    r.readByteString();
}

} // namespace

ApplicationDescription ApplicationDescription::Decode(BinaryReader& r) {
    ApplicationDescription d;
    d.applicationUri = r.readString();
    d.productUri = r.readString();
    d.applicationName = r.readLocalizedText();
    d.applicationType = r.readInt32();
    d.gatewayServerUri = r.readString();
    d.discoveryProfileUri = r.readString();
    d.discoveryUrls = ReadStrings(r);
    return d;
}

GetEndpointsRequest GetEndpointsRequest::Decode(BinaryReader& r) {
    GetEndpointsRequest q;
    q.endpointUrl = r.readString();
    q.localeIds = ReadStrings(r);
    q.profileUris = ReadStrings(r);
    return q;
}

FindServersRequest FindServersRequest::Decode(BinaryReader& r) {
    FindServersRequest q;
    q.endpointUrl = r.readString();
    q.localeIds = ReadStrings(r);
    q.serverUris = ReadStrings(r);
    return q;
}

CreateSessionRequest CreateSessionRequest::Decode(BinaryReader& r) {
    CreateSessionRequest q;
    q.clientDescription = ApplicationDescription::Decode(r);
    q.serverUri = r.readString();
    q.endpointUrl = r.readString();
    q.sessionName = r.readString();
    q.clientNonce = r.readByteString();
    q.clientCertificate = r.readByteString();
    q.requestedSessionTimeout = r.readDouble();
    q.maxResponseMessageSize = r.readUInt32();
    return q;
}

ActivateSessionRequest ActivateSessionRequest::Decode(BinaryReader& r) {
    ActivateSessionRequest q;
    q.clientSignatureAlgorithm = r.readString();
    q.clientSignature = r.readByteString().bytes;
    // Client software certificates: CertificateData and Signature, both ByteStrings.
    uint32_t n = r.readArrayLength(8);
    for (uint32_t i = 0; i < n && r.ok(); ++i) {
        r.readByteString();
        r.readByteString();
    }
    q.localeIds = ReadStrings(r);
    q.userIdentityToken = r.readExtensionObject();
    SkipSignatureData(r);
    return q;
}

CloseSessionRequest CloseSessionRequest::Decode(BinaryReader& r) {
    CloseSessionRequest q;
    q.deleteSubscriptions = r.readBoolean();
    return q;
}

CancelRequest CancelRequest::Decode(BinaryReader& r) {
    CancelRequest q;
    q.requestHandle = r.readUInt32();
    return q;
}

BrowseRequest BrowseRequest::Decode(BinaryReader& r) {
    BrowseRequest q;
    q.viewId = r.readNodeId();
    r.readDateTime();
    r.readUInt32();
    q.requestedMaxReferencesPerNode = r.readUInt32();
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

BrowseNextRequest BrowseNextRequest::Decode(BinaryReader& r) {
    BrowseNextRequest q;
    q.releaseContinuationPoints = r.readBoolean();
    q.continuationPoints = r.readArray<ByteString>([&] { return r.readByteString(); }, 4);
    return q;
}

TranslateBrowsePathsRequest TranslateBrowsePathsRequest::Decode(BinaryReader& r) {
    TranslateBrowsePathsRequest q;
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

NodeIdListRequest NodeIdListRequest::Decode(BinaryReader& r) {
    NodeIdListRequest q;
    q.nodes = r.readArray<NodeId>([&] { return r.readNodeId(); }, 2);
    return q;
}

ReadValueId ReadValueId::Decode(BinaryReader& r) {
    ReadValueId v;
    v.nodeId = r.readNodeId();
    v.attributeId = r.readUInt32();
    v.indexRange = r.readString();
    v.dataEncoding = r.readQualifiedName();
    return v;
}

ReadRequest ReadRequest::Decode(BinaryReader& r) {
    ReadRequest q;
    q.maxAge = r.readDouble();
    q.timestampsToReturn = r.readInt32();
    q.nodesToRead = r.readArray<ReadValueId>([&] { return ReadValueId::Decode(r); }, 16);
    return q;
}

WriteRequest WriteRequest::Decode(BinaryReader& r) {
    WriteRequest q;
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

SubscriptionParameters SubscriptionParameters::Decode(BinaryReader& r) {
    SubscriptionParameters p;
    p.requestedPublishingInterval = r.readDouble();
    p.requestedLifetimeCount = r.readUInt32();
    p.requestedMaxKeepAliveCount = r.readUInt32();
    p.maxNotificationsPerPublish = r.readUInt32();
    return p;
}

CreateSubscriptionRequest CreateSubscriptionRequest::Decode(BinaryReader& r) {
    CreateSubscriptionRequest q;
    q.parameters = SubscriptionParameters::Decode(r);
    q.publishingEnabled = r.readBoolean();
    q.priority = r.readByte();
    return q;
}

ModifySubscriptionRequest ModifySubscriptionRequest::Decode(BinaryReader& r) {
    ModifySubscriptionRequest q;
    q.subscriptionId = r.readUInt32();
    q.parameters = SubscriptionParameters::Decode(r);
    q.priority = r.readByte();
    return q;
}

SetPublishingModeRequest SetPublishingModeRequest::Decode(BinaryReader& r) {
    SetPublishingModeRequest q;
    q.publishingEnabled = r.readBoolean();
    q.subscriptionIds = ReadUInt32s(r);
    return q;
}

IdListRequest IdListRequest::Decode(BinaryReader& r) {
    IdListRequest q;
    q.ids = ReadUInt32s(r);
    return q;
}

PublishRequest PublishRequest::Decode(BinaryReader& r) {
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

RepublishRequest RepublishRequest::Decode(BinaryReader& r) {
    RepublishRequest q;
    q.subscriptionId = r.readUInt32();
    q.retransmitSequenceNumber = r.readUInt32();
    return q;
}

MonitoringParameters MonitoringParameters::Decode(BinaryReader& r) {
    MonitoringParameters p;
    p.clientHandle = r.readUInt32();
    p.samplingInterval = r.readDouble();
    p.filter = r.readExtensionObject();
    p.queueSize = r.readUInt32();
    p.discardOldest = r.readBoolean();
    return p;
}

CreateMonitoredItemsRequest CreateMonitoredItemsRequest::Decode(BinaryReader& r) {
    CreateMonitoredItemsRequest q;
    q.subscriptionId = r.readUInt32();
    q.timestampsToReturn = r.readInt32();
    q.itemsToCreate = r.readArray<MonitoredItemCreateRequest>(
        [&] {
            MonitoredItemCreateRequest c;
            c.itemToMonitor = ReadValueId::Decode(r);
            c.monitoringMode = r.readInt32();
            c.parameters = MonitoringParameters::Decode(r);
            return c;
        },
        40);
    return q;
}

ModifyMonitoredItemsRequest ModifyMonitoredItemsRequest::Decode(BinaryReader& r) {
    ModifyMonitoredItemsRequest q;
    q.subscriptionId = r.readUInt32();
    q.timestampsToReturn = r.readInt32();
    q.itemsToModify = r.readArray<MonitoredItemModifyRequest>(
        [&] {
            MonitoredItemModifyRequest m;
            m.monitoredItemId = r.readUInt32();
            m.parameters = MonitoringParameters::Decode(r);
            return m;
        },
        24);
    return q;
}

SetMonitoringModeRequest SetMonitoringModeRequest::Decode(BinaryReader& r) {
    SetMonitoringModeRequest q;
    q.subscriptionId = r.readUInt32();
    q.monitoringMode = r.readInt32();
    q.monitoredItemIds = ReadUInt32s(r);
    return q;
}

DeleteMonitoredItemsRequest DeleteMonitoredItemsRequest::Decode(BinaryReader& r) {
    DeleteMonitoredItemsRequest q;
    q.subscriptionId = r.readUInt32();
    q.monitoredItemIds = ReadUInt32s(r);
    return q;
}

DataChangeFilter DataChangeFilter::Decode(BinaryReader& r) {
    DataChangeFilter f;
    f.trigger = r.readInt32();
    f.deadbandType = r.readInt32();
    f.deadbandValue = r.readDouble();
    return f;
}

} // namespace opcua
