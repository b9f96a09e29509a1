#include "opcua/MessageHeaders.h"

#include "opcua/Ids.h"

namespace opcua {

RequestHeader ReadRequestHeader(BinaryReader& r) {
    RequestHeader h;
    h.authenticationToken = r.readNodeId();
    h.timestamp = r.readDateTime();
    h.requestHandle = r.readUInt32();
    h.returnDiagnostics = r.readUInt32();
    h.auditEntryId = r.readString();
    h.timeoutHint = r.readUInt32();
    h.additionalHeader = r.readExtensionObject();
    return h;
}

void WriteResponseHeader(BinaryWriter& w, uint32_t requestHandle, StatusCode serviceResult) {
    w.writeDateTime(DateTime::Now());
    w.writeUInt32(requestHandle);
    w.writeStatusCode(serviceResult);
    w.writeByte(0);  // ServiceDiagnostics: empty DiagnosticInfo
    w.writeInt32(0); // StringTable
    w.writeExtensionObject({});
}

void WriteTypeId(BinaryWriter& w, uint32_t encodingId) {
    w.writeNodeId(NodeId(0, encodingId));
}

std::string EncodeServiceFault(uint32_t requestHandle, StatusCode serviceResult) {
    BinaryWriter w;
    WriteTypeId(w, EncodingId::ServiceFault);
    WriteResponseHeader(w, requestHandle, serviceResult);
    return w.take();
}

} // namespace opcua
