/*
 * Reads the common request header and writes the common response header, the type id and the
 * service fault body, all in binary encoding.
 */
#include "opcua/MessageHeaders.h"

#include "opcua/Ids.h"

namespace opcua {

// Fields are read in wire order; reordering any read shifts every later field.
RequestHeader readRequestHeader(BinaryReader& r) {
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

// Echoes requestHandle unchanged and stamps the current time.
void writeResponseHeader(BinaryWriter& w, uint32_t requestHandle, StatusCode serviceResult) {
    w.writeDateTime(DateTime::now());
    w.writeUInt32(requestHandle);
    w.writeStatusCode(serviceResult);
    w.writeByte(0);  // ServiceDiagnostics: empty DiagnosticInfo
    w.writeInt32(0); // StringTable
    w.writeExtensionObject({});
}

void writeTypeId(BinaryWriter& w, uint32_t encodingId) {
    w.writeNodeId(NodeId(0, encodingId));
}

// A fault carries only the header: type id 397, then the response header with serviceResult.
std::string encodeServiceFault(uint32_t requestHandle, StatusCode serviceResult) {
    BinaryWriter w;
    writeTypeId(w, EncodingId::ServiceFault);
    writeResponseHeader(w, requestHandle, serviceResult);
    return w.take();
}

} // namespace opcua
