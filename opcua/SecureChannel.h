#pragma once

#include "opcua/StatusCodes.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace opcua {

struct TransportLimits {
    uint32_t maxChunkSize = 65535;
    uint32_t maxMessageSize = 16 * 1024 * 1024;
    uint32_t maxTokenLifetimeMs = 3600000;
    uint32_t defaultTokenLifetimeMs = 600000;
};

// One UA-TCP connection with its secure channel (SecurityPolicy None), independent of the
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

    SecureChannel(uint32_t channelId, Callbacks callbacks, Clock clock,
                  const TransportLimits& limits = {});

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

private:
    enum class State { AwaitHello, AwaitOpen, Open, Closed };
    struct Token {
        uint32_t id = 0;
        int64_t createdMs = 0;
        uint32_t lifetimeMs = 0;
    };

    bool processChunk(std::string_view chunk);
    bool handleHello(std::string_view chunk);
    bool handleOpen(std::string_view chunk);
    bool handleSymmetric(std::string_view chunk);
    bool checkSequence(uint32_t sequenceNumber);
    bool tokenUsable(const Token& token) const;
    uint32_t nextSequence();
    void sendChunks(uint32_t requestId, std::string_view message);

    uint32_t channelId_;
    Callbacks callbacks_;
    Clock clock_;
    std::string peer_;
    TransportLimits limits_;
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
