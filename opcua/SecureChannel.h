#pragma once

#include "opcua/Crypto.h"
#include "opcua/StatusCodes.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace opcua {

struct TransportLimits {
    uint32_t maxChunkSize = 65535;
    uint32_t maxMessageSize = 16 * 1024 * 1024;
    uint32_t maxTokenLifetimeMs = 3600000;
    uint32_t defaultTokenLifetimeMs = 600000;
};

// What a channel may offer beyond SecurityPolicy None; owned by the server, outlives channels.
struct ChannelSecurity {
    std::optional<Identity> identity; // without it only None is offered
    bool allowNone = true;
    // Enabled policy and mode pairs besides None.
    std::vector<std::pair<const SecurityPolicy*, SecurityMode>> secured;
    // Good when the client certificate is trusted, else the status the channel is refused with.
    std::function<StatusCode(const Certificate&, const std::string& peer)> checkCertificate;
    // Secured OpenSecureChannel requests refused for their security, by peer address: while
    // openPaused says so, new channels of the address are refused before any certificate or
    // private-key work.
    std::function<void(const std::string& peer)> openRefused;
    std::function<bool(const std::string& peer)> openPaused;
    bool offers(const SecurityPolicy* policy, SecurityMode mode) const;
};

// One UA-TCP connection with its secure channel (None, Sign or SignAndEncrypt), independent of the
// socket: bytes go in through receive(), complete requests come out through onRequest, and
// responses are split into chunks and handed to send. HEL/ACK/ERR, OPN (Issue and Renew) and
// CLO are handled here; everything else is a service request for the owner.
class SecureChannel {
public:
    struct Callbacks {
        std::function<void(std::string bytes)> send;
        // The connection must be closed (after ERR, CLO or a protocol violation).
        std::function<void()> close;
        // A complete service request: encoding NodeId followed by the request structure.
        std::function<void(uint32_t requestId, std::string_view message)> request;
    };
    using Clock = std::function<int64_t()>; // monotonic milliseconds

    // security may be null: SecurityPolicy None only.
    SecureChannel(uint32_t channelId, Callbacks callbacks, Clock clock,
                  const TransportLimits& limits = {}, const ChannelSecurity* security = nullptr);

    void receive(std::string_view bytes);
    // Sends one response message (encoding NodeId + structure) for requestId, in as many chunks
    // as it needs. A response larger than the peer accepts becomes a ServiceFault.
    void sendResponse(uint32_t requestId, uint32_t requestHandle, const std::string& message);
    // Sends ERR and asks for the connection to be closed.
    void sendError(StatusCode code, std::string_view reason);

    uint32_t channelId() const { return channelId_; }
    bool isOpen() const { return state_ == State::Open; }
    bool isClosed() const { return state_ == State::Closed; }
    const std::string& endpointUrl() const { return endpointUrl_; }
    uint32_t sendChunkSize() const { return sendChunkSize_; }
    uint32_t currentTokenId() const { return currentToken_.id; }
    // True when the current token ran out (with the usual 25% grace) without a renewal.
    bool tokenExpired() const;
    uint32_t lastSentSequenceNumber() const { return sendSequence_; }
    // The peer's address, for log lines only.
    void setPeer(std::string peer) { peer_ = std::move(peer); }
    const std::string& peer() const { return peer_; }
    // The peer's address without the port, which per-address limits count by.
    void setPeerAddress(std::string address) { peerAddress_ = std::move(address); }
    // The policy of the open channel (null: None), its mode and the client's certificate.
    const SecurityPolicy* policy() const { return policy_; }
    SecurityMode mode() const { return mode_; }
    const Certificate* clientCertificate() const {
        return clientCertificate_ ? &*clientCertificate_ : nullptr;
    }

private:
    enum class State { AwaitHello, AwaitOpen, Open, Closed };
    struct Token {
        uint32_t id = 0;
        int64_t createdMs = 0;
        uint32_t lifetimeMs = 0;
        SymmetricKeys clientKeys; // what the client signs and encrypts with
        SymmetricKeys serverKeys;
    };

    bool processChunk(std::string_view chunk);
    bool handleHello(std::string_view chunk);
    bool handleOpen(std::string_view chunk);
    // Sends ERR for a secured OpenSecureChannel that failed its checks and reports the peer.
    bool refuseOpen(StatusCode code, std::string_view reason);
    bool handleSymmetric(std::string_view chunk);
    bool checkSequence(uint32_t sequenceNumber);
    bool tokenUsable(const Token& token) const;
    const Token& sendToken() const;
    uint32_t nextSequence();
    void sendChunks(uint32_t requestId, std::string_view message);

    uint32_t channelId_;
    Callbacks callbacks_;
    Clock clock_;
    std::string peer_;
    std::string peerAddress_;
    TransportLimits limits_;
    const ChannelSecurity* security_;
    const SecurityPolicy* policy_ = nullptr;
    SecurityMode mode_ = SecurityMode::None;
    std::optional<Certificate> clientCertificate_;
    State state_ = State::AwaitHello;
    std::string input_;
    std::string endpointUrl_;
    uint32_t receiveChunkSize_ = 8192;
    uint32_t sendChunkSize_ = 8192;
    uint32_t peerMaxMessageSize_ = 0;
    uint32_t peerMaxChunkCount_ = 0;
    uint32_t maxChunkCount_ = 0;

    Token currentToken_;
    Token previousToken_;
    std::string clientNonce_;  // of the last Issue or Renew
    uint32_t sendTokenId_ = 0; // the old token stays in use until the peer uses the new one
    uint32_t nextTokenId_ = 1;
    uint32_t sendSequence_ = 0;
    uint32_t receiveSequence_ = 0;
    bool receiveSequenceKnown_ = false;

    // Chunks of the request being assembled.
    std::string partial_;
    uint32_t partialRequestId_ = 0;
    uint32_t partialChunks_ = 0;
    bool partialTooLarge_ = false;
};

} // namespace opcua
