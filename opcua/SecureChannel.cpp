/*
 * Runs the server side of one UA-TCP secure channel as a state machine fed with raw bytes. receive
 * cuts the input into whole chunks, and processChunk routes them by type and state: HEL is
 * accepted only first and is answered with ACK, then OPN issues a token, and later OPN renews it.
 * MSG and CLO chunks are accepted only while Open; they are checked with a token's client keys and
 * assembled into requests for the request callback. Responses leave through sendResponse and
 * sendChunks, sealed with the token the peer last used. Every failure goes through sendError,
 * which sends ERR, sets Closed and calls close; once Closed, receive, sendResponse and sendError
 * do nothing.
 */
#include "opcua/SecureChannel.h"

#include "opcua/BinaryReader.h"
#include "opcua/BinaryWriter.h"
#include "opcua/ChunkSecurity.h"
#include "opcua/Ids.h"
#include "opcua/Logging.h"
#include "opcua/MessageHeaders.h"

#include <algorithm>

namespace opcua {

namespace {

constexpr std::string_view kPolicyNone = kPolicyNoneUri;
// A HEL whose receive or send buffer is below this is refused with ERR.
constexpr uint32_t kMinChunkSize = 8192;
// Sequence header and OpenSecureChannelRequest: about 100 bytes with a 64-byte nonce, the rest
// leaves room for an audit entry id.
constexpr size_t kMaxOpenRequestSize = 1024;
// Message type (3 bytes), chunk type (1) and size (4); receive needs all eight before it can read
// the size.
constexpr uint32_t kHeaderSize = 8;
// Message header (12) + token id (4) + sequence header (8) of a None-secured MSG chunk.
constexpr uint32_t kSymmetricOverhead = 24;
// The most a signed and encrypted chunk adds: signature, padding up to a block and its size byte.
constexpr uint32_t kSecuredOverhead = kSymmetricOverhead + 32 + 16;

// Legacy policies wrap sequence numbers after this value to one below 1024.
constexpr uint32_t kSequenceWrapLimit = 4294966271u;
// Status carried in the ERR sent when checkSequence fails.
constexpr StatusCode kBadSequenceNumberInvalid = 0x80880000;

// The size is written before the body, so callers compute the whole chunk length, header included,
// up front.
void writeChunkHeader(BinaryWriter& w, std::string_view type, char chunkType, uint32_t size) {
    w.writeRaw(type);
    w.writeByte(static_cast<uint8_t>(chunkType));
    w.writeUInt32(size);
}

} // namespace

// A null policy stands for None and needs allowNone and mode None. Without an identity no secured
// pair is offered, even if it is listed in secured.
bool ChannelSecurity::offers(const SecurityPolicy* policy, SecurityMode mode) const {
    if (!policy) {
        return allowNone && mode == SecurityMode::None;
    }
    if (!identity) {
        return false;
    }
    for (const auto& [p, m] : secured) {
        if (p == policy && m == mode) {
            return true;
        }
    }
    return false;
}

// security is not owned and may be null; the channel starts in AwaitHello with 8192-byte chunk
// sizes until a HEL sets them.
SecureChannel::SecureChannel(uint32_t channelId, Callbacks callbacks, Clock clock,
                             const TransportLimits& limits, const ChannelSecurity* security)
    : channelId_(channelId), callbacks_(std::move(callbacks)), clock_(std::move(clock)),
      limits_(limits), security_(security) {}

// A chunk that has not fully arrived stays in input_ for the next call. For example, 10 buffered
// bytes whose size field says 20 stop the loop at the length check and are all kept.
void SecureChannel::receive(std::string_view bytes) {
    if (state_ == State::Closed) {
        return;
    }
    input_.append(bytes);
    size_t offset = 0;
    // The state test stops the loop as soon as a chunk closes the channel through ERR or CLO.
    while (state_ != State::Closed && input_.size() - offset >= kHeaderSize) {
        // The size field is the second four header bytes and counts the header itself.
        BinaryReader header(std::string_view(input_).substr(offset + 4, 4));
        uint32_t size = header.readUInt32();
        // Before the HEL is answered the chunk limit is our own maximum.
        uint32_t limit = state_ == State::AwaitHello ? limits_.maxChunkSize : receiveChunkSize_;
        // Checked before waiting for the body, so an oversized chunk is refused without being
        // buffered.
        if (size > limit) {
            sendError(Status::BadTcpMessageTooLarge, "chunk larger than the negotiated size");
            break;
        }
        // A size of 0 would leave offset unchanged and loop forever on the same bytes.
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
    // Consumed chunks are erased once, after the loop, rather than one at a time.
    if (state_ == State::Closed) {
        input_.clear();
    } else {
        input_.erase(0, offset);
    }
}

// Returns false only when the channel is now Closed, which ends receive's loop.
bool SecureChannel::processChunk(std::string_view chunk) {
    std::string_view type = chunk.substr(0, 3);
    // Before the handshake only a final HEL is accepted. OPN is taken in AwaitOpen (Issue) and in
    // Open (Renew). MSG or CLO in AwaitOpen gets ERR.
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

// All fields are read first and r.ok() is tested once, so a truncated HEL fails as a whole.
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
    // The number of chunks a maxMessageSize message needs when each carries size minus
    // kSecuredOverhead body bytes. With size 8192 (8120 body bytes) and 16 MiB this gives 2067.
    // size is at least 8192, so the divisor is never zero.
    maxChunkCount_ =
        (limits_.maxMessageSize + (size - kSecuredOverhead) - 1) / (size - kSecuredOverhead);
    endpointUrl_ = url;

    BinaryWriter w;
    // 28 is the 8-byte header plus five UInt32 fields.
    writeChunkHeader(w, "ACK", 'F', 28);
    w.writeUInt32(0);
    w.writeUInt32(receiveChunkSize_);
    w.writeUInt32(sendChunkSize_);
    w.writeUInt32(limits_.maxMessageSize);
    w.writeUInt32(maxChunkCount_);
    state_ = State::AwaitOpen;
    callbacks_.send(w.take());
    return true;
}

// Cheap checks on the cleartext header (policy, pause, thumbprint, certificate, trust, size) come
// before any private-key work. The decoded request is checked next, then a token is created and
// the response is sent.
bool SecureChannel::handleOpen(std::string_view chunk) {
    if (chunk[3] != 'F') {
        sendError(Status::BadTcpMessageTypeInvalid, "OPN must be a single chunk");
        return false;
    }
    // An OPN on an already open channel is a renewal.
    const bool renew = state_ == State::Open;
    auto security = readAsymmetricHeader(chunk);
    if (!security) {
        sendError(Status::BadDecodingError, "malformed OpenSecureChannel");
        return false;
    }
    const SecurityPolicy* policy = nullptr;
    std::string plain;
    // With None, everything after the asymmetric header is the plaintext request.
    if (security->policyUri == kPolicyNone) {
        if (security_ && !security_->allowNone) {
            sendError(Status::BadSecurityPolicyRejected, "SecurityPolicy None is switched off");
            return false;
        }
        plain.assign(chunk.substr(security->end));
    } else {
        policy = findPolicy(security->policyUri);
        // Either Sign or SignAndEncrypt is enough here; the exact mode is inside the request and
        // is checked once it is decoded.
        const bool offered = policy && security_ &&
                             (security_->offers(policy, SecurityMode::Sign) ||
                              security_->offers(policy, SecurityMode::SignAndEncrypt));
        if (!offered) {
            sendError(Status::BadSecurityPolicyRejected, "security policy not offered");
            return false;
        }
        // The pause applies only to new channels, so an open channel can still renew; the refusal
        // is reported to openRefused as well.
        if (!renew && security_->openPaused && security_->openPaused(peerAddress_)) {
            if (security_->openRefused) {
                security_->openRefused(peerAddress_);
            }
            sendError(Status::BadTcpServerTooBusy, "too many refused OpenSecureChannel requests");
            return false;
        }
        const Identity& own = *security_->identity;
        if (security->receiverThumbprint != own.certificate.thumbprint()) {
            return refuseOpen(Status::BadSecurityChecksFailed,
                              "not encrypted for the server certificate");
        }
        auto sender = Certificate::fromDer(security->senderCertificate);
        if (!sender) {
            return refuseOpen(Status::BadSecurityChecksFailed, "client certificate unusable");
        }
        // A renewal must present the very certificate accepted at Issue.
        if (renew && (!clientCertificate_ || clientCertificate_->der() != sender->der())) {
            return refuseOpen(Status::BadSecurityChecksFailed, "renewal with another certificate");
        }
        // The certificate travels in the clear: judged before any private-key work, and again
        // at each renewal so that withdrawn trust reaches open channels.
        if (security_->checkCertificate) {
            const StatusCode trust = security_->checkCertificate(*sender, peer_);
            if (isBad(trust)) {
                return refuseOpen(trust, "client certificate not trusted");
            }
        }
        // The request needs a few hundred bytes; more is refused before it is decrypted.
        if (chunk.size() - security->end >
            maxAsymmetricCipherSize(*policy, own.certificate.keyBytes(), sender->keyBytes(),
                                    kMaxOpenRequestSize)) {
            return refuseOpen(Status::BadSecurityChecksFailed,
                              "OpenSecureChannel larger than the request needs");
        }
        // On Good, plain holds the sequence header followed by the request.
        if (openAsymmetric(*policy, own.privateKey.get(), *sender, chunk, *security, plain) !=
            Status::Good) {
            return refuseOpen(Status::BadSecurityChecksFailed,
                              "OpenSecureChannel signature invalid");
        }
        // Kept only after the signature has verified. It seals the response and is compared at the
        // next renewal.
        clientCertificate_ = std::move(sender);
    }
    // The policy stays null for None, so a renewal switching between None and a secured policy is
    // refused too.
    if (renew && policy != policy_) {
        sendError(Status::BadSecurityPolicyRejected, "renewal under another policy");
        return false;
    }
    // On Issue the id is compared with itself and any value passes. On Renew it must be this
    // channel's id.
    if (security->channelId != (renew ? channelId_ : security->channelId)) {
        sendError(Status::BadTcpSecureChannelUnknown, "unknown secure channel");
        return false;
    }

    BinaryReader r(plain);
    uint32_t sequenceNumber = r.readUInt32();
    uint32_t requestId = r.readUInt32();
    NodeId typeId = r.readNodeId();
    RequestHeader header = readRequestHeader(r);
    r.readUInt32(); // client protocol version
    uint32_t requestType = r.readUInt32();
    const auto securityMode = static_cast<SecurityMode>(r.readUInt32());
    const std::string clientNonce = r.readByteString().bytes;
    uint32_t requestedLifetime = r.readUInt32();
    if (!r.ok() || typeId != NodeId(0, EncodingId::OpenSecureChannelRequest)) {
        sendError(Status::BadDecodingError, "malformed OpenSecureChannel");
        return false;
    }
    // Without ChannelSecurity, only policy None with mode None is accepted.
    const bool modeOffered = security_ ? security_->offers(policy, securityMode)
                                       : !policy && securityMode == SecurityMode::None;
    if (!modeOffered || (renew && securityMode != mode_)) {
        sendError(Status::BadSecurityModeRejected, "security mode not offered");
        return false;
    }
    if (policy && clientNonce.size() != policy->nonceLength) {
        sendError(Status::BadNonceInvalid, "client nonce of the wrong length");
        return false;
    }
    // A repeated nonce would derive the keys of the token before again.
    if (policy && renew && clientNonce == clientNonce_) {
        sendError(Status::BadSecurityChecksFailed, "renewal with the previous client nonce");
        return false;
    }
    // Values above 1 are refused, as is Issue (0) on an open channel or Renew (1) before one is
    // open.
    if (requestType > 1 || (requestType == 1) != renew) {
        sendError(Status::BadRequestTypeInvalid, "Issue on an open channel or Renew before Issue");
        return false;
    }
    // Issue adopts the client's starting number; Renew must continue the sequence already seen.
    if (renew) {
        if (!checkSequence(sequenceNumber)) {
            sendError(kBadSequenceNumberInvalid, "sequence number gap");
            return false;
        }
    } else {
        receiveSequence_ = sequenceNumber;
        receiveSequenceKnown_ = true;
    }

    Token token;
    // Zero is skipped on wrap because id 0 marks an empty Token that tokenUsable refuses.
    token.id = nextTokenId_++;
    if (nextTokenId_ == 0) {
        nextTokenId_ = 1;
    }
    token.createdMs = clock_();
    // A request of 0 gets the default; a larger request is capped, so 7200000 becomes 3600000 with
    // the default limits.
    token.lifetimeMs = requestedLifetime == 0
                           ? limits_.defaultTokenLifetimeMs
                           : std::min(requestedLifetime, limits_.maxTokenLifetimeMs);
    std::string serverNonce;
    if (policy) {
        serverNonce = secureRandom(policy->nonceLength);
        // The nonces swap order between the two directions. With None, both key sets stay empty.
        token.clientKeys = deriveKeys(*policy, serverNonce, clientNonce);
        token.serverKeys = deriveKeys(*policy, clientNonce, serverNonce);
    }
    clientNonce_ = clientNonce;
    // A renewal keeps the old token for chunks still sent under it, and sendTokenId_ moves only
    // when the client first uses the new one. An Issue starts sending with the new token at once.
    if (renew) {
        previousToken_ = currentToken_;
    } else {
        sendTokenId_ = token.id;
        policy_ = policy;
        mode_ = securityMode;
    }
    currentToken_ = token;
    state_ = State::Open;
    qCDebug(lcUa).nospace() << "channel " << channelId_ << " (" << peer_.c_str() << ") "
                            << (renew ? "renewed" : "opened") << ", token " << token.id << ", "
                            << (policy ? std::string(policy->name).c_str() : "None") << " "
                            << std::string(securityModeName(mode_)).c_str();

    BinaryWriter body;
    // Shares the send sequence with MSG chunks, so numbers stay consecutive across both.
    body.writeUInt32(nextSequence());
    body.writeUInt32(requestId);
    writeTypeId(body, EncodingId::OpenSecureChannelResponse);
    writeResponseHeader(body, header.requestHandle, Status::Good);
    body.writeUInt32(0); // server protocol version
    body.writeUInt32(channelId_);
    body.writeUInt32(token.id);
    body.writeDateTime(DateTime::now());
    body.writeUInt32(token.lifetimeMs);
    body.writeByteString(ByteString(serverNonce));

    // A secured response is sealed with the server key for the client certificate; the None
    // response below goes out in the clear.
    if (policy) {
        const Identity& own = *security_->identity;
        auto sealed = sealAsymmetric(*policy, channelId_, own.privateKey.get(),
                                     own.certificate.der(), *clientCertificate_, body.data());
        if (!sealed) {
            sendError(Status::BadSecurityChecksFailed, "OpenSecureChannel response not sealed");
            return false;
        }
        callbacks_.send(std::move(*sealed));
        return true;
    }
    BinaryWriter w;
    // Header 8 + channel id 4 + string length 4 + URI bytes + two empty ByteStrings counted as 4
    // bytes each + body.
    const uint32_t size =
        static_cast<uint32_t>(kHeaderSize + 4 + 4 + kPolicyNone.size() + 4 + 4 + body.size());
    writeChunkHeader(w, "OPN", 'F', size);
    w.writeUInt32(channelId_);
    w.writeString(kPolicyNone);
    w.writeByteString({});
    w.writeByteString({});
    w.writeRaw(body.data());
    callbacks_.send(w.take());
    return true;
}

// Reports the peer address so openRefused can count refusals and start a pause that openPaused
// then enforces.
bool SecureChannel::refuseOpen(StatusCode code, std::string_view reason) {
    if (security_ && security_->openRefused) {
        security_->openRefused(peerAddress_);
    }
    sendError(code, reason);
    return false;
}

// Id 0 is an empty token. With createdMs 1000 and lifetimeMs 600000, the token is usable until the
// clock reads 751000, inclusive.
bool SecureChannel::tokenUsable(const Token& token) const {
    if (token.id == 0) {
        return false;
    }
    // The client renews at 75% of the lifetime; old tokens stay valid for 25% beyond it.
    return clock_() <= token.createdMs + static_cast<int64_t>(token.lifetimeMs) * 5 / 4;
}

// Only an Open channel can report expiry.
bool SecureChannel::tokenExpired() const {
    return state_ == State::Open && !tokenUsable(currentToken_);
}

// The first number after Issue is taken as is. After that, only the next number, or a number below
// 1024 following one at or above kSequenceWrapLimit, is accepted. The new number is stored even
// when the check fails.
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

// Numbers start at 1. After kSequenceWrapLimit the counter restarts, so the next number is 1
// again.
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
    // Fewer than kSymmetricOverhead bytes cannot hold the sequence header that is read after
    // verification.
    if (!r.ok() || chunk.size() < kSymmetricOverhead) {
        sendError(Status::BadDecodingError, "truncated chunk header");
        return false;
    }
    if (headerChannelId != channelId_) {
        sendError(Status::BadTcpSecureChannelUnknown, "unknown secure channel");
        return false;
    }
    const Token* token = nullptr;
    // The current token is tried before the previous one, and both must still be within their
    // grace period.
    if (tokenId == currentToken_.id && tokenUsable(currentToken_)) {
        token = &currentToken_;
    } else if (tokenId == previousToken_.id && tokenUsable(previousToken_)) {
        token = &previousToken_;
    } else {
        sendError(Status::BadSecureChannelTokenUnknown, "unknown or expired token");
        return false;
    }
    std::string plain;
    if (!openSymmetric(policy_, mode_, token->clientKeys, chunk, plain)) {
        sendError(Status::BadSecurityChecksFailed, "chunk signature or padding invalid");
        return false;
    }
    if (token == &currentToken_) {
        // The client uses the new token: the old one is done with.
        sendTokenId_ = currentToken_.id;
        previousToken_ = Token{};
    }
    BinaryReader sequence(plain);
    uint32_t sequenceNumber = sequence.readUInt32();
    uint32_t requestId = sequence.readUInt32();
    // Checked only after the signature has verified, so an unverified chunk cannot move the
    // receive counter.
    if (!checkSequence(sequenceNumber)) {
        sendError(kBadSequenceNumberInvalid, "sequence number gap");
        return false;
    }
    // A verified CLO closes without sending ERR and returns false to end receive's loop.
    if (chunk.substr(0, 3) == "CLO") {
        qCDebug(lcUa).nospace() << "channel " << channelId_ << " (" << peer_.c_str()
                                << ") closed by the client";
        state_ = State::Closed;
        callbacks_.close();
        return false;
    }
    std::string_view body = std::string_view(plain).substr(kSequenceHeaderSize);
    const char chunkType = chunk[3];
    // An abort discards the assembly only when it names the request being assembled; other abort
    // chunks are ignored.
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
    // Chunks of one request may not be interleaved with those of another.
    if (partialChunks_ > 0 && requestId != partialRequestId_) {
        sendError(Status::BadTcpMessageTypeInvalid, "interleaved chunks");
        return false;
    }
    partialRequestId_ = requestId;
    ++partialChunks_;
    // Once over a limit, bytes are no longer kept but chunks are still consumed up to the final
    // one, which is answered with a ServiceFault instead of closing the channel.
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
    // The assembly state is cleared before the request callback runs.
    std::string message = std::move(partial_);
    bool tooLarge = partialTooLarge_;
    partial_.clear();
    partialChunks_ = 0;
    partialTooLarge_ = false;
    if (tooLarge) {
        // The request was never decoded, so the fault carries request handle 0.
        sendChunks(requestId, encodeServiceFault(0, Status::BadRequestTooLarge));
    } else {
        callbacks_.request(requestId, message);
    }
    // The callback may have closed the channel, and in that case receive must stop.
    return state_ != State::Closed;
}

// A zero peer limit means the peer set none; our own maxMessageSize always applies.
void SecureChannel::sendResponse(uint32_t requestId, uint32_t requestHandle,
                                 const std::string& message) {
    if (state_ != State::Open) {
        return;
    }
    const size_t maxBody = maxSymmetricBody(policy_, mode_, sendChunkSize_);
    // An empty message still counts as one chunk.
    const size_t chunks = std::max<size_t>(1, (message.size() + maxBody - 1) / maxBody);
    if ((peerMaxMessageSize_ != 0 && message.size() > peerMaxMessageSize_) ||
        (peerMaxChunkCount_ != 0 && chunks > peerMaxChunkCount_) ||
        message.size() > limits_.maxMessageSize) {
        sendChunks(requestId, encodeServiceFault(requestHandle, Status::BadResponseTooLarge));
        return;
    }
    sendChunks(requestId, message);
}

// Until the peer uses the new token, replies stay under the old one. Once previousToken_ is
// cleared (id 0), the current token is chosen.
const SecureChannel::Token& SecureChannel::sendToken() const {
    return sendTokenId_ == previousToken_.id ? previousToken_ : currentToken_;
}

// The do-while sends one final chunk even for an empty message. All chunks are concatenated and
// handed to a single send call.
void SecureChannel::sendChunks(uint32_t requestId, std::string_view message) {
    const size_t maxBody = maxSymmetricBody(policy_, mode_, sendChunkSize_);
    const SymmetricKeys& keys = sendToken().serverKeys;
    std::string out;
    std::string plain;
    size_t offset = 0;
    do {
        size_t piece = std::min(maxBody, message.size() - offset);
        bool last = offset + piece == message.size();
        BinaryWriter sequence;
        sequence.writeUInt32(nextSequence());
        sequence.writeUInt32(requestId);
        plain = sequence.take();
        plain.append(message.substr(offset, piece));
        // Each chunk takes its own sequence number; only the last is marked F.
        out += sealSymmetric(policy_, mode_, keys, "MSG", last ? 'F' : 'C', channelId_,
                             sendTokenId_, plain);
        offset += piece;
    } while (offset < message.size());
    callbacks_.send(std::move(out));
}

// Does nothing once Closed, so ERR is sent at most once.
void SecureChannel::sendError(StatusCode code, std::string_view reason) {
    if (state_ == State::Closed) {
        return;
    }
    // Capped at 4096 bytes so the ERR stays bounded.
    reason = reason.substr(0, 4096);
    // A server shutdown is routine, and a peer refused while paused was warned about when the
    // pause began; every other ERR answers a fault of the peer.
    if (code == Status::BadShutdown || code == Status::BadTcpServerTooBusy) {
        qCDebug(lcUa).nospace() << "channel " << channelId_ << " (" << peer_.c_str()
                                << ") closed: " << std::string(reason).c_str();
    } else {
        qCWarning(lcUa).nospace() << "channel " << channelId_ << " (" << peer_.c_str()
                                  << ") closed with " << statusText(code).constData() << ": "
                                  << std::string(reason).c_str();
    }
    BinaryWriter w;
    // Header 8 + status 4 + string length 4 + reason bytes.
    writeChunkHeader(w, "ERR", 'F', static_cast<uint32_t>(kHeaderSize + 8 + reason.size()));
    w.writeUInt32(code);
    w.writeString(reason);
    // Closed is set before the callbacks run, so receive, sendResponse or sendError called from
    // within them do nothing.
    state_ = State::Closed;
    callbacks_.send(w.take());
    callbacks_.close();
}

} // namespace opcua
