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
    if (!r.ok()) {
        fault(ctx, Status::BadDecodingError);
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
    if (!r.ok()) {
        fault(ctx, Status::BadDecodingError);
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
        s.timeoutTimer->start(static_cast<int>(s.timeoutMs));
    }
}

void Server::Impl::serviceCreateSession(RequestContext& ctx, BinaryReader& r) {
    auto q = CreateSessionRequest::Decode(r);
    if (!r.ok()) {
        fault(ctx, Status::BadDecodingError);
        return;
    }
    if (sessions.size() >= config.maxSessions) {
        ++diagnostics.rejectedSessions;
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
    s->name = q.sessionName;
    s->timeoutMs = std::clamp(q.requestedSessionTimeout, config.minSessionTimeoutMs,
                              config.maxSessionTimeoutMs);
    s->maxResponseMessageSize = q.maxResponseMessageSize;
    s->timeoutTimer = std::make_unique<QTimer>();
    s->timeoutTimer->setSingleShot(true);
    uint32_t key = s->key;
    QObject::connect(s->timeoutTimer.get(), &QTimer::timeout, [this, key] {
        qCDebug(lcUa) << "session" << key << "timed out";
        ++diagnostics.sessionTimeouts;
        closeSession(key, Status::BadSessionClosed);
    });
    touchSession(*s);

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
    if (!r.ok()) {
        fault(ctx, Status::BadDecodingError);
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
        fault(ctx, Status::BadIdentityTokenInvalid);
        return;
    }
    if (s->connection != ctx.connection) {
        // Re-activation on a new channel: Publish requests of the old one are gone with it.
        s->publishQueue.clear();
        s->connection = ctx.connection;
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
    if (!r.ok()) {
        fault(ctx, Status::BadDecodingError);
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
    closeSession(s->key, Status::BadSessionClosed);
    respond(ctx, beginResponse(EncodingId::CloseSessionResponse, ctx).take());
}

void Server::Impl::serviceCancel(RequestContext& ctx, BinaryReader& r) {
    CancelRequest::Decode(r);
    if (!r.ok()) {
        fault(ctx, Status::BadDecodingError);
        return;
    }
    auto w = beginResponse(EncodingId::CancelResponse, ctx);
    w.writeUInt32(0);
    respond(ctx, w.take());
}

} // namespace opcua
