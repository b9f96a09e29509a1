// Discovery and session services of opcua::Server.
#include "opcua/Logging.h"
#include "opcua/ServerImpl.h"

#include <algorithm>

namespace opcua {

namespace {
constexpr std::string_view kPolicyNone = "http://opcfoundation.org/UA/SecurityPolicy#None";
constexpr std::string_view kTransportProfile =
    "http://opcfoundation.org/UA-Profile/Transport/uatcp-uasc-uabinary";
constexpr std::string_view kAnonymousPolicyId = "anonymous";
} // namespace

std::string Server::Impl::endpointUrlFor(const RequestContext& ctx, const std::string& requested) {
    // Clients compare the endpoint URL with the one they dialled, so it is echoed.
    if (!requested.empty()) {
        return requested;
    }
    auto it = connections.find(ctx.connection);
    if (it != connections.end() && !it->second->channel->endpointUrl().empty()) {
        return it->second->channel->endpointUrl();
    }
    return "opc.tcp://localhost:" + std::to_string(config.port);
}

void Server::Impl::writeApplicationDescription(BinaryWriter& w, const std::string& discoveryUrl) {
    w.writeString(description.applicationUri);
    w.writeString(description.productUri);
    w.writeLocalizedText({"", description.applicationName});
    w.writeInt32(0); // Server
    w.writeNullString();
    w.writeNullString();
    w.writeInt32(1);
    w.writeString(discoveryUrl);
}

void Server::Impl::writeEndpoint(BinaryWriter& w, const std::string& url) {
    w.writeString(url);
    writeApplicationDescription(w, url);
    w.writeByteString({}); // no certificate with SecurityPolicy None
    w.writeInt32(1);       // MessageSecurityMode None
    w.writeString(kPolicyNone);
    w.writeInt32(1); // one user token policy: anonymous
    w.writeString(kAnonymousPolicyId);
    w.writeInt32(0);
    w.writeNullString();
    w.writeNullString();
    w.writeNullString();
    w.writeString(kTransportProfile);
    w.writeByte(0);
}

void Server::Impl::serviceGetEndpoints(RequestContext& ctx, BinaryReader& r) {
    auto q = GetEndpointsRequest::Decode(r);
    if (!requireDecoded(ctx, r)) {
        return;
    }
    bool profileOk = q.profileUris.empty() || std::find(q.profileUris.begin(), q.profileUris.end(),
                                                        kTransportProfile) != q.profileUris.end();
    auto w = beginResponse(EncodingId::GetEndpointsResponse, ctx);
    if (profileOk) {
        w.writeInt32(1);
        writeEndpoint(w, endpointUrlFor(ctx, q.endpointUrl));
    } else {
        w.writeInt32(0);
    }
    respond(ctx, w.take());
}

void Server::Impl::serviceFindServers(RequestContext& ctx, BinaryReader& r) {
    auto q = FindServersRequest::Decode(r);
    if (!requireDecoded(ctx, r)) {
        return;
    }
    bool match = q.serverUris.empty() ||
                 std::find(q.serverUris.begin(), q.serverUris.end(), description.applicationUri) !=
                     q.serverUris.end();
    auto w = beginResponse(EncodingId::FindServersResponse, ctx);
    w.writeInt32(match ? 1 : 0);
    if (match) {
        writeApplicationDescription(w, endpointUrlFor(ctx, q.endpointUrl));
    }
    respond(ctx, w.take());
}

Session* Server::Impl::findSession(const NodeId& token) {
    if (token.isNull()) {
        return nullptr;
    }
    for (auto& [key, s] : sessions) {
        if (s->authenticationToken == token) {
            return s.get();
        }
    }
    return nullptr;
}

void Server::Impl::touchSession(Session& s) {
    if (s.timeoutTimer) {
        // Until it is activated a session holds a place without serving anyone: it gets only
        // a short life, whatever time-out it was granted.
        double ms = s.activated ? s.timeoutMs : std::min(s.timeoutMs, config.activationTimeoutMs);
        s.timeoutTimer->start(static_cast<int>(ms));
    }
}

void Server::Impl::onSessionTimeout(uint32_t key) {
    auto it = sessions.find(key);
    if (it == sessions.end()) {
        return;
    }
    const Session& s = *it->second;
    ++diagnostics.sessionTimeouts;
    qCInfo(lcUa) << (s.activated ? "session timed out" : "session not activated in time")
                 << s.name.c_str() << "peer" << s.peer.c_str();
    closeSession(key, Status::BadSessionClosed);
}

const char* Server::Impl::refuseSession(const RequestContext& ctx, const std::string& peer) {
    size_t onChannel = 0;
    size_t fromPeer = 0;
    for (const auto& [key, s] : sessions) {
        onChannel += s->connection == ctx.connection ? 1 : 0;
        fromPeer += s->peer == peer ? 1 : 0;
    }
    if (onChannel >= config.maxSessionsPerChannel) {
        return "too many sessions on the channel";
    }
    // Connections without a socket (tests, fuzzing) have no address to share.
    if (!peer.empty() && fromPeer >= config.maxSessionsPerPeer) {
        return "too many sessions from the client's address";
    }
    if (sessions.size() < config.maxSessions) {
        return nullptr;
    }
    // Clients activate a session right after creating it; the oldest never activated is the
    // one least likely to be used.
    for (const auto& [key, s] : sessions) {
        if (!s->activated) {
            qCInfo(lcUa) << "session limit reached, closing the oldest never activated session"
                         << s->name.c_str() << "peer" << s->peer.c_str();
            closeSession(key, Status::BadSessionClosed);
            return nullptr;
        }
    }
    return "too many sessions";
}

void Server::Impl::serviceCreateSession(RequestContext& ctx, BinaryReader& r) {
    auto q = CreateSessionRequest::Decode(r);
    if (!requireDecoded(ctx, r)) {
        return;
    }
    const std::string peer = peerOf(ctx.connection);
    if (const char* reason = refuseSession(ctx, peer)) {
        ++diagnostics.rejectedSessions;
        qCInfo(lcUa) << "session refused:" << reason << "peer" << peer.c_str();
        fault(ctx, Status::BadTooManySessions);
        return;
    }
    auto s = std::make_unique<Session>();
    s->key = nextSessionKey++;
    Guid g;
    std::string random = RandomBytes(16);
    g.data1 = static_cast<uint32_t>(static_cast<uint8_t>(random[0])) << 24 | s->key;
    std::copy(random.begin() + 8, random.end(), g.data4.begin());
    s->sessionId = NodeId::FromGuid(1, g);
    s->authenticationToken = NodeId::Opaque(0, RandomBytes(32));
    s->connection = ctx.connection;
    s->peer = peer;
    s->name = q.sessionName;
    s->timeoutMs = std::clamp(q.requestedSessionTimeout, config.minSessionTimeoutMs,
                              config.maxSessionTimeoutMs);
    s->maxResponseMessageSize = q.maxResponseMessageSize;
    s->timeoutTimer = std::make_unique<QTimer>();
    s->timeoutTimer->setSingleShot(true);
    uint32_t key = s->key;
    QObject::connect(s->timeoutTimer.get(), &QTimer::timeout,
                     [this, key] { onSessionTimeout(key); });
    touchSession(*s);
    qCDebug(lcUa) << "session created" << s->name.c_str() << "peer" << peer.c_str() << "time-out"
                  << s->timeoutMs;

    auto w = beginResponse(EncodingId::CreateSessionResponse, ctx);
    w.writeNodeId(s->sessionId);
    w.writeNodeId(s->authenticationToken);
    w.writeDouble(s->timeoutMs);
    w.writeByteString(ByteString(RandomBytes(32)));
    w.writeByteString({});
    w.writeInt32(1);
    writeEndpoint(w, endpointUrlFor(ctx, q.endpointUrl));
    w.writeInt32(0);       // server software certificates
    w.writeNullString();   // signature algorithm
    w.writeByteString({}); // signature
    w.writeUInt32(config.transport.maxMessageSize);
    qCDebug(lcUa) << "session" << key << "created:" << q.sessionName.c_str();
    ++diagnostics.cumulatedSessions;
    sessions.emplace(key, std::move(s));
    respond(ctx, w.take());
}

void Server::Impl::serviceActivateSession(RequestContext& ctx, BinaryReader& r) {
    auto q = ActivateSessionRequest::Decode(r);
    if (!requireDecoded(ctx, r)) {
        return;
    }
    Session* s = findSession(ctx.header.authenticationToken);
    if (!s) {
        ++diagnostics.rejectedSessions;
        fault(ctx, Status::BadSessionIdInvalid);
        return;
    }
    // Null or empty tokens mean anonymous; only the anonymous policy is offered.
    const auto& token = q.userIdentityToken;
    bool anonymous = token.isNull();
    if (!anonymous && token.typeId == NodeId(0, EncodingId::AnonymousIdentityToken) &&
        token.encoding == ExtensionObject::Encoding::Binary) {
        BinaryReader tr(token.body, decodeLimits);
        std::string policyId = tr.readString();
        anonymous = tr.ok() && (policyId.empty() || policyId == kAnonymousPolicyId);
    }
    if (!anonymous) {
        ++diagnostics.rejectedSessions;
        ++diagnostics.securityRejectedSessions;
        qCInfo(lcUa) << "activation refused: identity token not accepted, peer"
                     << peerOf(ctx.connection).c_str();
        fault(ctx, Status::BadIdentityTokenInvalid);
        return;
    }
    if (s->connection != ctx.connection) {
        // Re-activation on a new channel: Publish requests of the old one are gone with it.
        s->publishQueue.clear();
        s->connection = ctx.connection;
    }
    if (!s->activated) {
        qCDebug(lcUa) << "session activated" << s->name.c_str() << "peer" << s->peer.c_str();
    }
    s->activated = true;
    touchSession(*s);
    auto w = beginResponse(EncodingId::ActivateSessionResponse, ctx);
    w.writeByteString(ByteString(RandomBytes(32)));
    w.writeInt32(0);
    w.writeInt32(0);
    respond(ctx, w.take());
}

void Server::Impl::closeSession(uint32_t key, StatusCode publishAnswer) {
    auto it = sessions.find(key);
    if (it == sessions.end()) {
        return;
    }
    Session& s = *it->second;
    qCDebug(lcUa) << "session" << key << "closed:" << StatusText(publishAnswer).constData();
    // The time-out timer may be the one whose signal is running now.
    s.timeoutTimer->stop();
    s.timeoutTimer.release()->deleteLater();
    answerPublishQueue(s, publishAnswer);
    std::vector<uint32_t> subs = s.subscriptions;
    for (uint32_t id : subs) {
        deleteSubscription(id);
    }
    std::vector<std::string> registered = std::move(s.registeredItems);
    sessions.erase(it);
    for (const auto& name : registered) {
        dropInterest(name);
    }
}

void Server::Impl::serviceCloseSession(RequestContext& ctx, BinaryReader& r) {
    CloseSessionRequest::Decode(r);
    if (!requireDecoded(ctx, r)) {
        return;
    }
    Session* s = findSession(ctx.header.authenticationToken);
    if (!s) {
        fault(ctx, Status::BadSessionIdInvalid);
        return;
    }
    if (s->connection != ctx.connection) {
        fault(ctx, Status::BadSecureChannelIdInvalid);
        return;
    }
    // Subscriptions always go: transferring them to another session is not offered.
    qCDebug(lcUa) << "session closed" << s->name.c_str() << "peer" << s->peer.c_str();
    closeSession(s->key, Status::BadSessionClosed);
    respond(ctx, beginResponse(EncodingId::CloseSessionResponse, ctx).take());
}

void Server::Impl::serviceCancel(RequestContext& ctx, BinaryReader& r) {
    CancelRequest::Decode(r);
    if (!requireDecoded(ctx, r)) {
        return;
    }
    auto w = beginResponse(EncodingId::CancelResponse, ctx);
    w.writeUInt32(0);
    respond(ctx, w.take());
}

} // namespace opcua
