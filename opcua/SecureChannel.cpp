#include "opcua/SecureChannel.h"

#include "opcua/BinaryReader.h"
#include "opcua/BinaryWriter.h"
#include "opcua/Ids.h"
#include "opcua/Logging.h"
#include "opcua/MessageHeaders.h"

#include <algorithm>

namespace opcua {

namespace {

constexpr std::string_view kPolicyNone = "http://opcfoundation.org/UA/SecurityPolicy#None";
constexpr uint32_t kMinChunkSize = 8192;
constexpr uint32_t kHeaderSize = 8;
// Message header (12) + token id (4) + sequence header (8) of a None-secured MSG chunk.
constexpr uint32_t kSymmetricOverhead = 24;
// Legacy policies wrap sequence numbers after this value to one below 1024.
constexpr uint32_t kSequenceWrapLimit = 4294966271u;
constexpr StatusCode kBadSequenceNumberInvalid = 0x80880000;

void WriteChunkHeader(BinaryWriter& w, std::string_view type, char chunkType, uint32_t size) {
    w.writeRaw(type);
    w.writeByte(static_cast<uint8_t>(chunkType));
    w.writeUInt32(size);
}

} // namespace

SecureChannel::SecureChannel(uint32_t channelId, Callbacks callbacks, Clock clock,
                             const TransportLimits& limits)
    : channelId_(channelId), callbacks_(std::move(callbacks)), clock_(std::move(clock)),
      limits_(limits) {}

void SecureChannel::receive(std::string_view bytes) {
    if (state_ == State::Closed) {
        return;
    }
    input_.append(bytes);
    size_t offset = 0;
    while (state_ != State::Closed && input_.size() - offset >= kHeaderSize) {
        BinaryReader header(std::string_view(input_).substr(offset + 4, 4));
        uint32_t size = header.readUInt32();
        // Before the HEL is answered the chunk limit is our own maximum.
        uint32_t limit = state_ == State::AwaitHello ? limits_.maxChunkSize : receiveChunkSize_;
        if (size > limit) {
            sendError(Status::BadTcpMessageTooLarge, "chunk larger than the negotiated size");
            break;
        }
        if (size < kHeaderSize) {
            sendError(Status::BadTcpMessageTypeInvalid, "chunk too small");
            break;
        }
        if (input_.size() - offset < size) {
            break;
        }
        std::string chunk = input_.substr(offset, size);
        offset += size;
        if (!processChunk(chunk)) {
            break;
        }
    }
    if (state_ == State::Closed) {
        input_.clear();
    } else {
        input_.erase(0, offset);
    }
}

bool SecureChannel::processChunk(std::string_view chunk) {
    std::string_view type = chunk.substr(0, 3);
    if (state_ == State::AwaitHello) {
        if (type != "HEL" || chunk[3] != 'F') {
            sendError(Status::BadTcpMessageTypeInvalid, "expected HEL");
            return false;
        }
        return handleHello(chunk);
    }
    if (type == "OPN") {
        return handleOpen(chunk);
    }
    if ((type == "MSG" || type == "CLO") && state_ == State::Open) {
        return handleSymmetric(chunk);
    }
    sendError(Status::BadTcpMessageTypeInvalid, "unexpected message type");
    return false;
}

bool SecureChannel::handleHello(std::string_view chunk) {
    BinaryReader r(chunk.substr(kHeaderSize));
    r.readUInt32(); // protocol version: we answer with 0, the only one there is
    uint32_t receiveBuffer = r.readUInt32();
    uint32_t sendBuffer = r.readUInt32();
    uint32_t maxMessage = r.readUInt32();
    uint32_t maxChunks = r.readUInt32();
    std::string url = r.readString();
    if (!r.ok() || url.size() > 4096) {
        sendError(Status::BadDecodingError, "malformed HEL");
        return false;
    }
    // Equal sizes both ways: some clients mix up the send and receive values.
    uint32_t size = std::min({limits_.maxChunkSize, receiveBuffer, sendBuffer});
    if (size < kMinChunkSize) {
        sendError(Status::BadTcpInternalError, "buffer sizes below 8192 are not supported");
        return false;
    }
    receiveChunkSize_ = sendChunkSize_ = size;
    peerMaxMessageSize_ = maxMessage;
    peerMaxChunkCount_ = maxChunks;
    maxChunkCount_ =
        (limits_.maxMessageSize + (size - kSymmetricOverhead) - 1) / (size - kSymmetricOverhead);
    endpointUrl_ = url;

    BinaryWriter w;
    WriteChunkHeader(w, "ACK", 'F', 28);
    w.writeUInt32(0);
    w.writeUInt32(receiveChunkSize_);
    w.writeUInt32(sendChunkSize_);
    w.writeUInt32(limits_.maxMessageSize);
    w.writeUInt32(maxChunkCount_);
    state_ = State::AwaitOpen;
    callbacks_.send(w.take());
    return true;
}

bool SecureChannel::handleOpen(std::string_view chunk) {
    if (chunk[3] != 'F') {
        sendError(Status::BadTcpMessageTypeInvalid, "OPN must be a single chunk");
        return false;
    }
    BinaryReader r(chunk.substr(kHeaderSize));
    uint32_t headerChannelId = r.readUInt32();
    std::string policy = r.readString();
    r.readByteString(); // sender certificate
    r.readByteString(); // receiver certificate thumbprint
    uint32_t sequenceNumber = r.readUInt32();
    uint32_t requestId = r.readUInt32();
    NodeId typeId = r.readNodeId();
    RequestHeader header = ReadRequestHeader(r);
    r.readUInt32(); // client protocol version
    uint32_t requestType = r.readUInt32();
    uint32_t securityMode = r.readUInt32();
    r.readByteString(); // client nonce
    uint32_t requestedLifetime = r.readUInt32();
    if (!r.ok() || typeId != NodeId(0, EncodingId::OpenSecureChannelRequest)) {
        sendError(Status::BadDecodingError, "malformed OpenSecureChannel");
        return false;
    }
    if (policy != kPolicyNone) {
        sendError(Status::BadSecurityPolicyRejected, "only SecurityPolicy None is offered");
        return false;
    }
    if (securityMode != 1) {
        sendError(Status::BadSecurityModeRejected, "only MessageSecurityMode None is offered");
        return false;
    }
    const bool renew = requestType == 1;
    if (requestType > 1 || renew != (state_ == State::Open)) {
        sendError(Status::BadRequestTypeInvalid, "Issue on an open channel or Renew before Issue");
        return false;
    }
    if (renew) {
        if (headerChannelId != channelId_) {
            sendError(Status::BadTcpSecureChannelUnknown, "unknown secure channel");
            return false;
        }
        if (!checkSequence(sequenceNumber)) {
            sendError(kBadSequenceNumberInvalid, "sequence number gap");
            return false;
        }
    } else {
        receiveSequence_ = sequenceNumber;
        receiveSequenceKnown_ = true;
    }

    Token token;
    token.id = nextTokenId_++;
    if (nextTokenId_ == 0) {
        nextTokenId_ = 1;
    }
    token.createdMs = clock_();
    token.lifetimeMs = requestedLifetime == 0
                           ? limits_.defaultTokenLifetimeMs
                           : std::min(requestedLifetime, limits_.maxTokenLifetimeMs);
    if (renew) {
        previousToken_ = currentToken_;
    } else {
        sendTokenId_ = token.id;
    }
    currentToken_ = token;
    state_ = State::Open;
    qCDebug(lcUa).nospace() << "channel " << channelId_ << " (" << peer_.c_str() << ") "
                            << (renew ? "renewed" : "opened") << ", token " << token.id;

    BinaryWriter body;
    WriteTypeId(body, EncodingId::OpenSecureChannelResponse);
    WriteResponseHeader(body, header.requestHandle, Status::Good);
    body.writeUInt32(0); // server protocol version
    body.writeUInt32(channelId_);
    body.writeUInt32(token.id);
    body.writeDateTime(DateTime::Now());
    body.writeUInt32(token.lifetimeMs);
    body.writeByteString(ByteString(std::string())); // server nonce: empty for None

    BinaryWriter w;
    const uint32_t size =
        static_cast<uint32_t>(kHeaderSize + 4 + 4 + kPolicyNone.size() + 4 + 4 + 8 + body.size());
    WriteChunkHeader(w, "OPN", 'F', size);
    w.writeUInt32(channelId_);
    w.writeString(kPolicyNone);
    w.writeByteString({});
    w.writeByteString({});
    w.writeUInt32(nextSequence());
    w.writeUInt32(requestId);
    w.writeRaw(body.data());
    callbacks_.send(w.take());
    return true;
}

bool SecureChannel::tokenUsable(const Token& token) const {
    if (token.id == 0) {
        return false;
    }
    // The client renews at 75% of the lifetime; old tokens stay valid for 25% beyond it.
    return clock_() <= token.createdMs + static_cast<int64_t>(token.lifetimeMs) * 5 / 4;
}

bool SecureChannel::tokenExpired() const {
    return state_ == State::Open && !tokenUsable(currentToken_);
}

bool SecureChannel::checkSequence(uint32_t sequenceNumber) {
    if (!receiveSequenceKnown_) {
        receiveSequence_ = sequenceNumber;
        receiveSequenceKnown_ = true;
        return true;
    }
    bool ok = sequenceNumber == receiveSequence_ + 1 ||
              (receiveSequence_ >= kSequenceWrapLimit && sequenceNumber < 1024);
    receiveSequence_ = sequenceNumber;
    return ok;
}

uint32_t SecureChannel::nextSequence() {
    if (sendSequence_ >= kSequenceWrapLimit) {
        sendSequence_ = 0;
    }
    return ++sendSequence_;
}

bool SecureChannel::handleSymmetric(std::string_view chunk) {
    BinaryReader r(chunk.substr(kHeaderSize));
    uint32_t headerChannelId = r.readUInt32();
    uint32_t tokenId = r.readUInt32();
    uint32_t sequenceNumber = r.readUInt32();
    uint32_t requestId = r.readUInt32();
    if (!r.ok()) {
        sendError(Status::BadDecodingError, "truncated chunk header");
        return false;
    }
    if (headerChannelId != channelId_) {
        sendError(Status::BadTcpSecureChannelUnknown, "unknown secure channel");
        return false;
    }
    if (tokenId == currentToken_.id && tokenUsable(currentToken_)) {
        sendTokenId_ = currentToken_.id;
    } else if (!(tokenId == previousToken_.id && tokenUsable(previousToken_))) {
        sendError(Status::BadSecureChannelTokenUnknown, "unknown or expired token");
        return false;
    }
    if (!checkSequence(sequenceNumber)) {
        sendError(kBadSequenceNumberInvalid, "sequence number gap");
        return false;
    }
    if (chunk.substr(0, 3) == "CLO") {
        qCDebug(lcUa).nospace() << "channel " << channelId_ << " (" << peer_.c_str()
                                << ") closed by the client";
        state_ = State::Closed;
        callbacks_.close();
        return false;
    }
    std::string_view body = chunk.substr(kSymmetricOverhead);
    const char chunkType = chunk[3];
    if (chunkType == 'A') {
        if (requestId == partialRequestId_) {
            partial_.clear();
            partialChunks_ = 0;
            partialTooLarge_ = false;
        }
        return true;
    }
    if (chunkType != 'C' && chunkType != 'F') {
        sendError(Status::BadTcpMessageTypeInvalid, "unknown chunk type");
        return false;
    }
    if (partialChunks_ > 0 && requestId != partialRequestId_) {
        sendError(Status::BadTcpMessageTypeInvalid, "interleaved chunks");
        return false;
    }
    partialRequestId_ = requestId;
    ++partialChunks_;
    if (!partialTooLarge_) {
        partial_.append(body);
        if (partial_.size() > limits_.maxMessageSize || partialChunks_ > maxChunkCount_) {
            partialTooLarge_ = true;
            partial_.clear();
            partial_.shrink_to_fit();
        }
    }
    if (chunkType == 'C') {
        return true;
    }
    std::string message = std::move(partial_);
    bool tooLarge = partialTooLarge_;
    partial_.clear();
    partialChunks_ = 0;
    partialTooLarge_ = false;
    if (tooLarge) {
        sendChunks(requestId, EncodeServiceFault(0, Status::BadRequestTooLarge));
    } else {
        callbacks_.request(requestId, message);
    }
    return state_ != State::Closed;
}

void SecureChannel::sendResponse(uint32_t requestId, uint32_t requestHandle,
                                 const std::string& message) {
    if (state_ != State::Open) {
        return;
    }
    const size_t maxBody = sendChunkSize_ - kSymmetricOverhead;
    const size_t chunks = std::max<size_t>(1, (message.size() + maxBody - 1) / maxBody);
    if ((peerMaxMessageSize_ != 0 && message.size() > peerMaxMessageSize_) ||
        (peerMaxChunkCount_ != 0 && chunks > peerMaxChunkCount_) ||
        message.size() > limits_.maxMessageSize) {
        sendChunks(requestId, EncodeServiceFault(requestHandle, Status::BadResponseTooLarge));
        return;
    }
    sendChunks(requestId, message);
}

void SecureChannel::sendChunks(uint32_t requestId, std::string_view message) {
    const size_t maxBody = sendChunkSize_ - kSymmetricOverhead;
    BinaryWriter w;
    size_t offset = 0;
    do {
        size_t piece = std::min(maxBody, message.size() - offset);
        bool last = offset + piece == message.size();
        WriteChunkHeader(w, "MSG", last ? 'F' : 'C',
                         static_cast<uint32_t>(kSymmetricOverhead + piece));
        w.writeUInt32(channelId_);
        w.writeUInt32(sendTokenId_);
        w.writeUInt32(nextSequence());
        w.writeUInt32(requestId);
        w.writeRaw(message.substr(offset, piece));
        offset += piece;
    } while (offset < message.size());
    callbacks_.send(w.take());
}

void SecureChannel::sendError(StatusCode code, std::string_view reason) {
    if (state_ == State::Closed) {
        return;
    }
    reason = reason.substr(0, 4096);
    // A server shutdown is routine; every other ERR answers a fault of the peer.
    if (code == Status::BadShutdown) {
        qCDebug(lcUa).nospace() << "channel " << channelId_ << " (" << peer_.c_str()
                                << ") closed: server shutdown";
    } else {
        qCWarning(lcUa).nospace() << "channel " << channelId_ << " (" << peer_.c_str()
                                  << ") closed with " << StatusText(code).constData() << ": "
                                  << std::string(reason).c_str();
    }
    BinaryWriter w;
    WriteChunkHeader(w, "ERR", 'F', static_cast<uint32_t>(kHeaderSize + 8 + reason.size()));
    w.writeUInt32(code);
    w.writeString(reason);
    state_ = State::Closed;
    callbacks_.send(w.take());
    callbacks_.close();
}

} // namespace opcua
