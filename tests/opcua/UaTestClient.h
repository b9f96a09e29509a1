/*
 * Encodes the client side of UA-TCP for tests and decodes what the server sends back. Outgoing
 * bytes pass through frame, which adds the 8-byte type and size header. ClientCodec holds the
 * channel id, token id, sequence number and request id that each OPN, MSG and CLO chunk it builds
 * reuses and advances, so one codec serves one channel and its chunks go out in the order built to
 * keep sequence numbers rising. Incoming bytes go through takeChunks, then joinMessages for MSG
 * bodies, then parseResponse, acceptOpen or readOpenSecureChannelResponse to read past the
 * headers.
 */
#pragma once

// The client half of UA-TCP for the tests: builds HEL, OPN, MSG and CLO chunks with the right
// sequence numbers and parses what the server sends back.
#include "opcua/BinaryReader.h"
#include "opcua/BinaryWriter.h"
#include "opcua/Ids.h"
#include "opcua/StatusCodes.h"

#include <functional>
#include <string>
#include <vector>

namespace uatest {

using namespace opcua;

struct Chunk {
    std::string type;
    char chunkType = 0;
    uint32_t channelId = 0;
    uint32_t tokenId = 0;
    uint32_t sequenceNumber = 0;
    uint32_t requestId = 0;
    std::string body; // after the sequence header; for ACK and ERR after the message header
};

// Cuts whole chunks off the front of buffer and leaves a trailing partial chunk for the next call:
// 30 bytes holding a 24-byte chunk and 6 bytes of the next yield one Chunk and a 6-byte buffer.
// The size field at offset 4 counts the 8-byte header, so a declared size below 8 stops the loop
// with the bytes left in place.
inline std::vector<Chunk> takeChunks(std::string& buffer) {
    std::vector<Chunk> out;
    while (buffer.size() >= 8) {
        BinaryReader h(std::string_view(buffer).substr(4, 4));
        uint32_t size = h.readUInt32();
        if (buffer.size() < size || size < 8) {
            break;
        }
        std::string raw = buffer.substr(0, size);
        buffer.erase(0, size);
        Chunk c;
        c.type = raw.substr(0, 3);
        c.chunkType = raw[3];
        BinaryReader r(std::string_view(raw).substr(8));
        // Secure chunks carry the channel id. OPN then has the asymmetric header (policy URI,
        // sender certificate, receiver thumbprint) and the others a token id, and all three end
        // with the sequence header read next.
        if (c.type == "MSG" || c.type == "OPN" || c.type == "CLO") {
            c.channelId = r.readUInt32();
            if (c.type == "OPN") {
                r.readString();
                r.readByteString();
                r.readByteString();
            } else {
                c.tokenId = r.readUInt32();
            }
            c.sequenceNumber = r.readUInt32();
            c.requestId = r.readUInt32();
            // The reader's position counts from offset 8 of raw, so 8 is added back to slice the
            // body out.
            c.body = raw.substr(8 + r.position());
        } else {
            c.body = raw.substr(8);
        }
        out.push_back(std::move(c));
    }
    return out;
}

// The size written counts the 8 header bytes: a 16-byte rest gives a size of 24.
inline std::string frame(std::string_view type, char chunkType, const std::string& rest) {
    BinaryWriter w;
    w.writeRaw(type);
    w.writeByte(static_cast<uint8_t>(chunkType));
    w.writeUInt32(static_cast<uint32_t>(8 + rest.size()));
    w.writeRaw(rest);
    return w.take();
}

inline std::string helloChunk(uint32_t receive = 65535, uint32_t send = 65535,
                              const std::string& url = "opc.tcp://localhost:4840",
                              uint32_t maxMessage = 0, uint32_t maxChunks = 0) {
    BinaryWriter w;
    // Protocol version 0, then the two buffer sizes, then the max message size and max chunk count
    // (0 is no limit in UA-TCP), then the endpoint URL.
    w.writeUInt32(0);
    w.writeUInt32(receive);
    w.writeUInt32(send);
    w.writeUInt32(maxMessage);
    w.writeUInt32(maxChunks);
    w.writeString(url);
    return frame("HEL", 'F', w.data());
}

// Fields of the UA RequestHeader in order: authentication token, timestamp, request handle,
// return-diagnostics mask 0, a null audit entry id, a 10000 ms timeout hint and an empty
// additional header.
inline void writeRequestHeader(BinaryWriter& w, const NodeId& token, uint32_t handle) {
    w.writeNodeId(token);
    w.writeDateTime(DateTime::now());
    w.writeUInt32(handle);
    w.writeUInt32(0);
    w.writeNullString();
    w.writeUInt32(10000);
    w.writeExtensionObject({});
}

// The body of a CreateSessionRequest of the test clients (no certificate, a fixed nonce).
inline void writeCreateSessionRequest(BinaryWriter& w, const std::string& endpointUrl,
                                      double timeoutMs, uint32_t maxResponseSize = 0) {
    w.writeString("urn:test");
    w.writeString("urn:test");
    w.writeLocalizedText({"", "test"});
    // Application type 1 is Client. The null strings that follow are the gateway and discovery
    // profile URIs, the 0 is an empty discovery URL array, and the last null is the server URI.
    w.writeInt32(1);
    w.writeNullString();
    w.writeNullString();
    w.writeInt32(0);
    w.writeNullString();
    w.writeString(endpointUrl);
    w.writeString("session");
    w.writeByteString(ByteString(std::string(32, 'n')));
    w.writeByteString({});
    w.writeDouble(timeoutMs);
    // 0 asks for no limit on the response size.
    w.writeUInt32(maxResponseSize);
}

// The body of an ActivateSessionRequest with no signature and the given identity (none:
// anonymous).
inline void writeActivateSessionRequest(BinaryWriter& w, const ExtensionObject& identity = {}) {
    // The client signature is a null algorithm with an empty signature, followed by empty
    // software-certificate and locale arrays. The two fields after the identity are the empty user
    // token signature.
    w.writeNullString();
    w.writeByteString({});
    w.writeInt32(0);
    w.writeInt32(0);
    w.writeExtensionObject(identity);
    w.writeNullString();
    w.writeByteString({});
}

// Keeps the client's side of one channel: sequence numbers, request ids, token.
class ClientCodec {
public:
    std::string hello(uint32_t receive = 65535, uint32_t send = 65535) {
        return helloChunk(receive, send);
    }

    std::string open(uint32_t requestType = 0, uint32_t lifetime = 600000,
                     const std::string& policy = "http://opcfoundation.org/UA/SecurityPolicy#None",
                     uint32_t mode = 1) {
        BinaryWriter w;
        // channelId is 0 until acceptOpen stores the server's id, and 0 is what a first OPN sends.
        // A renewal (requestType 1) after that sends the learned id.
        w.writeUInt32(channelId);
        w.writeString(policy);
        w.writeByteString({});
        w.writeByteString({});
        // sequence and requestId are shared with chunk and request, so the numbers keep rising
        // across OPN, MSG and CLO. The request handle written below equals this request id.
        w.writeUInt32(++sequence);
        w.writeUInt32(++requestId);
        w.writeNodeId(NodeId(0, EncodingId::OpenSecureChannelRequest));
        writeRequestHeader(w, NodeId(), requestId);
        // Client protocol version 0, then the request type (0 issues, 1 renews), the security mode
        // (1 is None), an empty client nonce and the requested lifetime in ms.
        w.writeUInt32(0);
        w.writeUInt32(requestType);
        w.writeUInt32(mode);
        w.writeByteString({});
        w.writeUInt32(lifetime);
        return frame("OPN", 'F', w.data());
    }

    // Reads the OpenSecureChannel response: learns channel and token ids.
    bool acceptOpen(const Chunk& c) {
        // c.body starts at the response's encoding NodeId, as takeChunks leaves it. channelId,
        // tokenId and revisedLifetime are stored even when the result is false, so a failed open
        // still overwrites the codec's ids.
        BinaryReader r(c.body);
        NodeId type = r.readNodeId();
        r.readDateTime();
        r.readUInt32();
        StatusCode result = r.readStatusCode();
        r.readDiagnosticInfo();
        r.readArray<std::string>([&] { return r.readString(); });
        r.readExtensionObject();
        r.readUInt32();
        channelId = r.readUInt32();
        tokenId = r.readUInt32();
        r.readDateTime();
        revisedLifetime = r.readUInt32();
        return r.ok() && result == Status::Good &&
               type == NodeId(0, EncodingId::OpenSecureChannelResponse);
    }

    // Every chunk takes the next sequence number, while reqId comes from the caller, so the chunks
    // of one message can share a request id.
    std::string chunk(std::string_view type, char chunkType, uint32_t reqId,
                      const std::string& body) {
        BinaryWriter w;
        w.writeUInt32(channelId);
        w.writeUInt32(tokenId);
        w.writeUInt32(++sequence);
        w.writeUInt32(reqId);
        w.writeRaw(body);
        return frame(type, chunkType, w.data());
    }

    // A whole request message (encoding id, header, body), in one chunk.
    std::string request(uint32_t encodingId, const std::function<void(BinaryWriter&)>& body,
                        uint32_t* usedRequestId = nullptr) {
        BinaryWriter w;
        w.writeNodeId(NodeId(0, encodingId));
        // The handle is written as requestId + 1 before the counter moves, so the handle and the
        // chunk's request id match: with requestId 2, both become 3.
        writeRequestHeader(w, authenticationToken, requestId + 1);
        if (body) {
            body(w);
        }
        ++requestId;
        if (usedRequestId) {
            *usedRequestId = requestId;
        }
        return chunk("MSG", 'F', requestId, w.data());
    }

    // CLO takes a fresh request id and carries no body.
    std::string close() { return chunk("CLO", 'F', ++requestId, std::string()); }

    uint32_t channelId = 0;
    uint32_t tokenId = 0;
    uint32_t sequence = 0;
    uint32_t requestId = 0;
    uint32_t revisedLifetime = 0;
    // Stays a null NodeId until a test stores the token from its CreateSession response; every
    // request header sends it.
    NodeId authenticationToken;
};

// Response decoding helpers: skip the ResponseHeader and report its service result.
struct Response {
    NodeId typeId;
    uint32_t requestHandle = 0;
    StatusCode serviceResult = Status::Good;
    std::string rest;
};

// What a client keeps of an opened OpenSecureChannel response body.
struct OpenedChannel {
    bool good = false; // read whole, and the service result is Good
    uint32_t channelId = 0;
    uint32_t tokenId = 0;
    std::string serverNonce;
};

// Unlike acceptOpen, plain starts at the sequence header, and the result skips the encoding id
// check. good needs only that the reader stayed ok and the service result is Good.
inline OpenedChannel readOpenSecureChannelResponse(const std::string& plain) {
    BinaryReader r(plain);
    r.readUInt32(); // sequence number
    r.readUInt32(); // request id
    r.readNodeId();
    r.readDateTime();
    r.readUInt32(); // request handle
    const StatusCode result = r.readStatusCode();
    r.readDiagnosticInfo();
    r.readArray<std::string>([&] { return r.readString(); });
    r.readExtensionObject();
    r.readUInt32(); // server protocol version
    OpenedChannel opened;
    opened.channelId = r.readUInt32();
    opened.tokenId = r.readUInt32();
    r.readDateTime();
    r.readUInt32(); // revised lifetime
    opened.serverNonce = r.readByteString().bytes;
    opened.good = r.ok() && result == Status::Good;
    return opened;
}

inline Response parseResponse(const std::string& message) {
    Response out;
    BinaryReader r(message);
    out.typeId = r.readNodeId();
    r.readDateTime();
    out.requestHandle = r.readUInt32();
    out.serviceResult = r.readStatusCode();
    r.readDiagnosticInfo();
    r.readArray<std::string>([&] { return r.readString(); });
    r.readExtensionObject();
    // rest starts at the first field after the ResponseHeader. r.ok() is not checked here.
    out.rest = message.substr(r.position());
    return out;
}

// Joins the bodies of MSG chunks into messages, one per final chunk.
inline std::vector<std::pair<uint32_t, std::string>>
joinMessages(const std::vector<Chunk>& chunks) {
    // MSG chunks of any type other than 'F' are appended as continuations. Each message is keyed
    // by the request id of its final chunk, and bodies after the last 'F' are dropped.
    std::vector<std::pair<uint32_t, std::string>> out;
    std::string partial;
    for (const auto& c : chunks) {
        // Chunks of other types are skipped, so the whole list from takeChunks can be passed as it
        // is.
        if (c.type != "MSG") {
            continue;
        }
        partial += c.body;
        if (c.chunkType == 'F') {
            out.emplace_back(c.requestId, std::move(partial));
            partial.clear();
        }
    }
    return out;
}

} // namespace uatest
