#pragma once

#include "opcua/BinaryReader.h"
#include "opcua/BinaryWriter.h"

namespace opcua {

struct RequestHeader {
    NodeId authenticationToken;
    DateTime timestamp;
    uint32_t requestHandle = 0;
    uint32_t returnDiagnostics = 0;
    std::string auditEntryId;
    uint32_t timeoutHint = 0;
    ExtensionObject additionalHeader;
};

RequestHeader readRequestHeader(BinaryReader& r);
void writeResponseHeader(BinaryWriter& w, uint32_t requestHandle, StatusCode serviceResult);

// A complete response body: the encoding NodeId of the type followed by the structure.
void writeTypeId(BinaryWriter& w, uint32_t encodingId);
std::string encodeServiceFault(uint32_t requestHandle, StatusCode serviceResult);

} // namespace opcua
