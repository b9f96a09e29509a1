// Discovery and session services of opcua::Server.
#include "opcua/Logging.h"
#include "opcua/ServerImpl.h"

#include <algorithm>
#include <cmath>

namespace opcua {

namespace {
constexpr std::string_view kPolicyNone = kPolicyNoneUri;
constexpr std::string_view kTransportProfile =
    "http://opcfoundation.org/UA-Profile/Transport/uatcp-uasc-uabinary";
// Policy ids offered in the token policies; ActivateSession checks the token's policy id against
// these same constants, so a change here changes what clients must send.
constexpr std::string_view kAnonymousPolicyId = "anonymous";
constexpr std::string_view kUserNamePolicyId = "username";
// Length of every server nonce this file makes, and the least client nonce length accepted on a
// secured channel.
constexpr size_t kSessionNonceLength = 32;

// Writes one UserTokenPolicy: the policy id, the token type (0 anonymous, 1 user name, as the
// callers use it), two null strings for the issued token type and issuer endpoint, then the
// security policy URI, null when none is given.
void writeTokenPolicy(BinaryWriter& w, std::string_view id, int32_t type,
                      std::string_view securityPolicy) {
    w.writeString(id);
    w.writeInt32(type);
    w.writeNullString();
    w.writeNullString();
    if (securityPolicy.empty()) {
        w.writeNullString();
    } else {
        w.writeString(securityPolicy);
    }
}

// A UserNameIdentityToken's password: encrypted as [length][password][server nonce] for the
// server's key, or in the clear when encryptionAlgorithm is empty.
std::optional<std::string> passwordOf(const std::string& secret, const std::string& algorithm,
                                      const SecurityPolicy* policy, const Identity* identity,
                                      const std::string& serverNonce) {
    // An empty algorithm returns the secret unchanged; whether a clear password is allowed is
    // decided by the caller before this is reached.
    if (algorithm.empty()) {
        return secret;
    }
    // Decryption needs the server's key and the algorithm the policy names; any other algorithm is
    // refused rather than tried.
    if (!policy || !identity || algorithm != policy->encryptionAlgorithm) {
        return std::nullopt;
    }
    auto plain = rsaDecrypt(identity->privateKey.get(), policy->oaepSha256, secret);
    // Fewer than 4 bytes cannot hold the length prefix, and this guard also keeps size() - 4 below
    // from wrapping.
    if (!plain || plain->size() < 4) {
        return std::nullopt;
    }
    BinaryReader r(*plain);
    const uint32_t length = r.readUInt32();
    // The length must fit in what follows the prefix, cover the nonce, and end with the session's
    // current server nonce; e.g. 44 decrypted bytes with length 40 and a 32-byte nonce compare
    // bytes 12 to 43 with the nonce.
    if (length > plain->size() - 4 || length < serverNonce.size() || serverNonce.empty() ||
        plain->compare(4 + length - serverNonce.size(), serverNonce.size(), serverNonce) != 0) {
        return std::nullopt;
    }
    // Continuing the example, the password is bytes 4 to 11: length 40 minus the 32-byte nonce
    // leaves 8 bytes.
    return plain->substr(4, length - serverNonce.size());
}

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

// Writes an ApplicationDescription: application and product URIs, the name with an empty locale,
// type Server, two null strings for gateway and discovery profile, then a one-entry array holding
// the given discovery URL.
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

void Server::Impl::writeEndpoint(BinaryWriter& w, const std::string& url,
                                 const SecurityPolicy* policy, SecurityMode mode) {
    // The server identity is optional; without it the certificate is an empty byte string and a
    // None channel offers a password policy only when the clear is allowed.
    const Identity* identity = channelSecurity.identity ? &*channelSecurity.identity : nullptr;
    w.writeString(url);
    writeApplicationDescription(w, url);
    w.writeByteString(identity ? ByteString(identity->certificate.der()) : ByteString());
    w.writeInt32(static_cast<int32_t>(mode));
    w.writeString(policy ? policy->uri : kPolicyNone);
    // The password travels encrypted under the channel's policy; on a None channel under the
    // strongest one the server has, unless the clear is allowed.
    std::string_view passwordPolicy;
    // This choice must match the policy serviceActivateSession decrypts the password under; with
    // no channel policy, no clear allowed and no identity, no user name policy is offered.
    if (policy) {
        passwordPolicy = policy->uri;
    } else if (config.allowPasswordWithoutEncryption) {
        passwordPolicy = kPolicyNone;
    } else if (identity) {
        passwordPolicy = findPolicy("Basic256Sha256")->uri;
    }
    // The count must equal the policies written below; e.g. anonymous allowed on a secured channel
    // gives 2, anonymous off with no password policy gives 0.
    const int32_t count = (config.allowAnonymous ? 1 : 0) + (passwordPolicy.empty() ? 0 : 1);
    w.writeInt32(count);
    if (config.allowAnonymous) {
        writeTokenPolicy(w, kAnonymousPolicyId, 0, {});
    }
    if (!passwordPolicy.empty()) {
        writeTokenPolicy(w, kUserNamePolicyId, 1, passwordPolicy);
    }
    w.writeString(kTransportProfile);
    // Twice the policy's level, plus one for SignAndEncrypt, so a policy of level 3 gives 6 for
    // Sign and 7 for SignAndEncrypt; the None endpoint gets 0, the lowest.
    w.writeByte(policy ? static_cast<uint8_t>(policy->securityLevel * 2 +
                                              (mode == SecurityMode::SignAndEncrypt ? 1 : 0))
                       : 0);
}

void Server::Impl::writeEndpoints(BinaryWriter& w, const std::string& url) {
    // Secured endpoints are listed only when the server has an identity; the count written covers
    // them plus the None endpoint, which comes first when allowed.
    const auto& secured = channelSecurity.identity
                              ? channelSecurity.secured
                              : std::vector<std::pair<const SecurityPolicy*, SecurityMode>>();
    w.writeInt32(static_cast<int32_t>(secured.size() + (config.allowNone ? 1 : 0)));
    if (config.allowNone) {
        writeEndpoint(w, url, nullptr, SecurityMode::None);
    }
    for (const auto& [policy, mode] : secured) {
        writeEndpoint(w, url, policy, mode);
    }
}

void Server::Impl::serviceGetEndpoints(RequestContext& ctx, BinaryReader& r) {
    auto q = GetEndpointsRequest::decode(r);
    if (!requireDecoded(ctx, r)) {
        return;
    }
    // An empty profile filter, or one naming the binary TCP transport, gets the endpoints; any
    // other filter gets an empty array, not a fault.
    bool profileOk = q.profileUris.empty() || std::find(q.profileUris.begin(), q.profileUris.end(),
                                                        kTransportProfile) != q.profileUris.end();
    auto w = beginResponse(EncodingId::GetEndpointsResponse, ctx);
    if (profileOk) {
        writeEndpoints(w, endpointUrlFor(ctx, q.endpointUrl));
    } else {
        w.writeInt32(0);
    }
    respond(ctx, w.take());
}

void Server::Impl::serviceFindServers(RequestContext& ctx, BinaryReader& r) {
    auto q = FindServersRequest::decode(r);
    if (!requireDecoded(ctx, r)) {
        return;
    }
    // No server URIs, or one equal to this server's applicationUri, yields a one-entry array;
    // otherwise the array is empty.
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
    // A null token never matches, so a request without a token finds no session; otherwise
    // sessions are scanned in key order for an equal token.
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
    // Each call restarts the single-shot timer from its full span; e.g. a 60000 ms time-out with a
    // 10000 ms activation time-out runs 10000 ms until activation, then 60000 ms.
    if (s.timeoutTimer) {
        // Until it is activated a session holds a place without serving anyone: it gets only
        // a short life, whatever time-out it was granted.
        double ms = s.activated ? s.timeoutMs : std::min(s.timeoutMs, config.activationTimeoutMs);
        s.timeoutTimer->start(static_cast<int>(ms));
    }
}

void Server::Impl::onSessionTimeout(uint32_t key) {
    // Looked up by key because the session may have been closed already; a missing key is ignored.
    auto it = sessions.find(key);
    if (it == sessions.end()) {
        return;
    }
    const Session& s = *it->second;
    // Counted as a time-out whether or not the session was ever activated.
    ++diagnostics.sessionTimeouts;
    qCInfo(lcUa) << (s.activated ? "session timed out" : "session not activated in time")
                 << s.name.c_str() << "peer" << s.peer.c_str();
    closeSession(key, Status::BadSessionClosed);
}

const char* Server::Impl::refuseSession(const RequestContext& ctx, const std::string& peer) {
    size_t onChannel = 0;
    size_t fromPeer = 0;
    // Counts of this channel's and this address's sessions; fromPeer is lowered below as sessions
    // are closed, since hasPlace reads it.
    for (const auto& [key, s] : sessions) {
        onChannel += s->connection == ctx.connection ? 1 : 0;
        fromPeer += s->peer == peer ? 1 : 0;
    }
    // The per-channel limit is checked first, and nothing is closed to meet it.
    if (onChannel >= config.maxSessionsPerChannel) {
        return "too many sessions on the channel";
    }
    // Closes a session for the newcomer and lowers fromPeer when it was of the same address, so
    // later checks see the count that remains.
    const auto closeForNew = [&](Session& s, const char* why) {
        qCInfo(lcUa) << why << s.name.c_str() << "peer" << s.peer.c_str();
        fromPeer -= s.peer == peer ? 1 : 0;
        closeSession(s.key, Status::BadSessionClosed);
    };
    const auto ofPeer = [&peer](const Session& s) { return s.peer == peer; };
    // Connections without a socket (tests, fuzzing) have no address to share.
    if (!peer.empty() && fromPeer >= config.maxSessionsPerPeer) {
        // A client that was killed and comes back must not be locked out by its own dead
        // sessions.
        Session* dead = sessionToMakeWay(ofPeer, false);
        // Only a session of the same address that lost its channel can be closed here; live or
        // unactivated ones of the address make the new session be refused.
        if (!dead) {
            return "too many sessions from the client's address";
        }
        closeForNew(*dead, "sessions of the address at their limit, closing one without a channel");
    }
    // The last places are kept for addresses that hold no session: a few addresses must not
    // lock out every other client.
    const size_t kept = config.maxSessions / 10;
    const auto hasPlace = [&] {
        return sessions.size() < config.maxSessions &&
               (fromPeer == 0 || peer.empty() || sessions.size() + kept < config.maxSessions);
    };
    // Each pass closes one session, so the loop ends with a place or with a refusal once no victim
    // remains.
    while (!hasPlace()) {
        // Sessions that lost their channel first; then one never activated, of any address
        // for a new address, else only of the client's own (a new client's session must not
        // be taken before it could activate it).
        Session* victim = sessionToMakeWay([](const Session&) { return true; }, false);
        if (!victim && (fromPeer == 0 || peer.empty())) {
            victim = sessionToMakeWay([](const Session&) { return true; }, true);
        } else if (!victim) {
            victim = sessionToMakeWay(ofPeer, true);
        }
        if (!victim) {
            return fromPeer == 0 ? "too many sessions"
                                 : "too many sessions, the last are kept for other addresses";
        }
        closeForNew(*victim, "session limit reached, closing a session that serves nobody");
    }
    return nullptr;
}

Session* Server::Impl::sessionToMakeWay(const std::function<bool(const Session&)>& among,
                                        bool unactivatedToo) {
    Session* detached = nullptr;
    Session* unactivated = nullptr;
    for (const auto& [key, s] : sessions) {
        if (!among(*s)) {
            continue;
        }
        // Among sessions without a channel the smallest detachedMs wins, the one detached the
        // longest.
        if (s->connection == 0 && (!detached || s->detachedMs < detached->detachedMs)) {
            detached = s.get();
        }
        // Clients activate a session right after creating it; the oldest never activated is
        // the one least likely to be used.
        if (unactivatedToo && !s->activated && !unactivated) {
            // Keys rise with creation and the map iterates in key order, so the first one met is
            // the oldest.
            unactivated = s.get();
        }
    }
    // A detached session is preferred over an unactivated one even when both were found.
    return detached ? detached : unactivated;
}

void Server::Impl::serviceCreateSession(RequestContext& ctx, BinaryReader& r) {
    auto q = CreateSessionRequest::decode(r);
    if (!requireDecoded(ctx, r)) {
        return;
    }
    const std::string peer = peerOf(ctx.connection);
    auto conn = connections.find(ctx.connection);
    const SecureChannel* channel =
        conn != connections.end() ? conn->second->channel.get() : nullptr;
    const SecurityPolicy* policy = channel ? channel->policy() : nullptr;
    // These checks come before refuseSession, which may close other sessions to make room, so a
    // request that fails them closes nothing.
    if (policy) {
        // The session belongs to the application that opened the channel.
        const Certificate* channelCert = channel->clientCertificate();
        // Certificates are compared as DER bytes; a secured channel without a client certificate
        // refuses every session.
        if (!channelCert || q.clientCertificate.bytes != channelCert->der()) {
            ++diagnostics.rejectedSessions;
            ++diagnostics.securityRejectedSessions;
            fault(ctx, Status::BadCertificateInvalid);
            return;
        }
        // A certificate speaks only for the application it was issued to.
        const std::string certificateUri = channelCert->applicationUri();
        if (q.clientDescription.applicationUri != certificateUri) {
            ++diagnostics.rejectedSessions;
            ++diagnostics.securityRejectedSessions;
            qCInfo(lcUa) << "session refused: application URI"
                         << q.clientDescription.applicationUri.c_str() << "is not the certificate's"
                         << certificateUri.c_str() << "peer" << peer.c_str();
            fault(ctx, Status::BadCertificateUriInvalid);
            return;
        }
        // A short client nonce is counted as a rejected session but not as a security rejection.
        if (q.clientNonce.bytes.size() < kSessionNonceLength) {
            ++diagnostics.rejectedSessions;
            fault(ctx, Status::BadNonceInvalid);
            return;
        }
    }
    if (const char* reason = refuseSession(ctx, peer)) {
        ++diagnostics.rejectedSessions;
        qCInfo(lcUa) << "session refused:" << reason << "peer" << peer.c_str();
        fault(ctx, Status::BadTooManySessions);
        return;
    }
    auto s = std::make_unique<Session>();
    // Keys come from a counter that only rises, which is what lets lower keys stand for older
    // sessions in sessionToMakeWay.
    s->key = nextSessionKey++;
    Guid g;
    std::string random = randomBytes(16);
    // The GUID's data1 ORs one random byte shifted into the top byte with the key, and data4 takes
    // random bytes 8 to 15; the other fields keep their defaults.
    g.data1 = static_cast<uint32_t>(static_cast<uint8_t>(random[0])) << 24 | s->key;
    std::copy(random.begin() + 8, random.end(), g.data4.begin());
    s->sessionId = NodeId::fromGuid(1, g);
    // The authentication token is 32 random bytes; findSession matches requests by it, so it alone
    // selects the session.
    s->authenticationToken = NodeId::opaque(0, randomBytes(32));
    s->connection = ctx.connection;
    s->peer = peer;
    s->name = q.sessionName;
    // The bound wins over the floor, and a NaN asks for nothing.
    const double asked = std::isnan(q.requestedSessionTimeout) ? 0.0 : q.requestedSessionTimeout;
    // E.g. with bounds 10000 and 3600000, a NaN or 5000 becomes 10000 and 1e9 becomes 3600000;
    // were the floor above the bound, the bound would be used.
    s->timeoutMs =
        std::min(std::max(asked, config.minSessionTimeoutMs), config.maxSessionTimeoutMs);
    s->maxResponseMessageSize = q.maxResponseMessageSize;
    // This nonce is what the client signs and appends to an encrypted password at activation; each
    // successful activation replaces it.
    s->serverNonce = secureRandom(kSessionNonceLength);
    if (policy) {
        s->clientCertificate = channel->clientCertificate()->der();
    }
    s->timeoutTimer = std::make_unique<QTimer>();
    s->timeoutTimer->setSingleShot(true);
    // The key is copied because s is moved into the table at the end, and the lambda captures the
    // key rather than a pointer, so a time-out after closing finds nothing.
    uint32_t key = s->key;
    QObject::connect(s->timeoutTimer.get(), &QTimer::timeout,
                     [this, key] { onSessionTimeout(key); });
    // Starts the timer with the short activation span, since the session is not activated yet.
    touchSession(*s);
    qCDebug(lcUa) << "session created" << s->name.c_str() << "peer" << peer.c_str() << "time-out"
                  << s->timeoutMs;

    auto w = beginResponse(EncodingId::CreateSessionResponse, ctx);
    w.writeNodeId(s->sessionId);
    w.writeNodeId(s->authenticationToken);
    w.writeDouble(s->timeoutMs);
    w.writeByteString(ByteString(s->serverNonce));
    const Identity* identity = channelSecurity.identity ? &*channelSecurity.identity : nullptr;
    w.writeByteString(identity ? ByteString(identity->certificate.der()) : ByteString());
    writeEndpoints(w, endpointUrlFor(ctx, q.endpointUrl));
    w.writeInt32(0); // server software certificates
    // The server proves it holds its key by signing the client's certificate and nonce.
    std::optional<std::string> signature;
    if (policy) {
        signature = rsaSign(identity->privateKey.get(), policy->pss,
                            q.clientCertificate.bytes + q.clientNonce.bytes);
    }
    // A failed signature does not fault: the response then carries a null algorithm and an empty
    // signature, as on a None channel.
    if (signature) {
        w.writeString(policy->signatureAlgorithm);
        w.writeByteString(ByteString(*signature));
    } else {
        w.writeNullString();
        w.writeByteString({});
    }
    // The largest request the server accepts, taken from the transport settings.
    w.writeUInt32(config.transport.maxMessageSize);
    qCDebug(lcUa) << "session" << key << "created:" << q.sessionName.c_str();
    // The session is counted and joins the table only once the response is built, right before it
    // is sent.
    ++diagnostics.cumulatedSessions;
    sessions.emplace(key, std::move(s));
    respond(ctx, w.take());
}

void Server::Impl::serviceActivateSession(RequestContext& ctx, BinaryReader& r) {
    auto q = ActivateSessionRequest::decode(r);
    if (!requireDecoded(ctx, r)) {
        return;
    }
    // The session is found by the header's token alone; the channel is checked further below.
    Session* s = findSession(ctx.header.authenticationToken);
    if (!s) {
        ++diagnostics.rejectedSessions;
        fault(ctx, Status::BadSessionIdInvalid);
        return;
    }
    const std::string peer = peerOf(ctx.connection);
    auto conn = connections.find(ctx.connection);
    const SecureChannel* channel =
        conn != connections.end() ? conn->second->channel.get() : nullptr;
    const SecurityPolicy* policy = channel ? channel->policy() : nullptr;
    auto refuse = [&](StatusCode code, const char* why) {
        ++diagnostics.rejectedSessions;
        ++diagnostics.securityRejectedSessions;
        qCInfo(lcUa) << "activation refused:" << why << "peer" << peer.c_str();
        fault(ctx, code);
    };
    if (policy) {
        // Same application as at creation, and it holds the key of its certificate.
        const Certificate* cert = channel->clientCertificate();
        // The client must sign the server certificate with the current server nonce; since each
        // successful activation replaces the nonce, a signature verifies only for the activation
        // it was made for.
        const std::string signedData = channelSecurity.identity->certificate.der() + s->serverNonce;
        if (!cert || cert->der() != s->clientCertificate ||
            q.clientSignatureAlgorithm != policy->signatureAlgorithm ||
            !rsaVerify(cert->publicKey(), policy->pss, signedData, q.clientSignature)) {
            refuse(Status::BadApplicationSignatureInvalid, "client signature invalid");
            return;
        }
    }
    if (s->connection != ctx.connection) {
        // The first activation belongs to the channel that created the session; a later move
        // to another channel needs the certificate the session was created with.
        const Certificate* cert = channel ? channel->clientCertificate() : nullptr;
        // A session never activated cannot move to another channel, whatever its certificate.
        if (!s->activated) {
            refuse(Status::BadSecurityChecksFailed, "first activation on another channel");
            return;
        }
        // On a None channel both sides compare as empty, so a session created without a
        // certificate may move between None channels.
        if ((cert ? cert->der() : std::string()) != s->clientCertificate) {
            refuse(Status::BadSecurityChecksFailed, "another client certificate");
            return;
        }
    }
    // Null or empty tokens mean anonymous.
    const auto& token = q.userIdentityToken;
    const bool anonymousType =
        token.isNull() || token.typeId == NodeId(0, EncodingId::AnonymousIdentityToken);
    std::string userName;
    bool readOnly = false;
    if (anonymousType) {
        // A null token is anonymous as it is; a binary body must hold an empty or "anonymous"
        // policy id, and any other encoding is refused.
        bool valid = token.isNull();
        if (!valid && token.encoding == ExtensionObject::Encoding::Binary) {
            BinaryReader tr(token.body, decodeLimits);
            std::string policyId = tr.readString();
            valid = tr.ok() && (policyId.empty() || policyId == kAnonymousPolicyId);
        }
        if (!valid) {
            refuse(Status::BadIdentityTokenInvalid, "identity token not accepted");
            return;
        }
        if (!config.allowAnonymous) {
            securityEvent("OPC UA: anonymous login refused from " + peer);
            refuse(Status::BadIdentityTokenRejected, "anonymous access is off");
            return;
        }
        // Anonymous users get the configured role; only ReadOnly marks the session read-only.
        readOnly = config.anonymousRole == UserRole::ReadOnly;
    } else if (token.typeId == NodeId(0, EncodingId::UserNameIdentityToken) &&
               token.encoding == ExtensionObject::Encoding::Binary) {
        // Tighter limits for the token body, so an oversized user name or secret fails the decode.
        DecodeLimits tokenLimits = decodeLimits;
        tokenLimits.maxStringLength = 4096;
        tokenLimits.maxByteStringLength = 4096;
        BinaryReader tr(token.body, tokenLimits);
        const std::string policyId = tr.readString();
        userName = tr.readString();
        const std::string secret = tr.readByteString().bytes;
        const std::string algorithm = tr.readString();
        // The policy the password is encrypted under: the channel's, or the one the None
        // endpoint names.
        const SecurityPolicy* tokenPolicy =
            policy ? policy : (channelSecurity.identity ? findPolicy("Basic256Sha256") : nullptr);
        const bool clearAllowed = !policy && config.allowPasswordWithoutEncryption;
        // Malformed tokens are refused without a recorded login failure; the checks below run in
        // order clear password, pause, check budget, then decryption and the password check, the
        // costly part last.
        if (!tr.ok() || policyId != kUserNamePolicyId) {
            refuse(Status::BadIdentityTokenInvalid, "user name token malformed");
            return;
        }
        if (algorithm.empty() && !clearAllowed) {
            loginFailed(peer, userName,
                        "login of user \"" + userName + "\" refused: password sent in the clear");
            refuse(Status::BadIdentityTokenRejected, "password in the clear");
            return;
        }
        if (loginPaused(peer, userName)) {
            securityEvent("OPC UA: login of user \"" + userName + "\" from " + peer +
                          " refused: paused after repeated failures");
            refuse(Status::BadUserAccessDenied, "logins from the address paused");
            return;
        }
        if (!takeLoginCheck(peer)) {
            refuse(Status::BadTcpServerTooBusy, "too many logins to check");
            return;
        }
        auto password = passwordOf(secret, algorithm, tokenPolicy,
                                   channelSecurity.identity ? &*channelSecurity.identity : nullptr,
                                   s->serverNonce);
        std::optional<UserRole> role;
        // A failed decryption, or no userCheck handler, leaves role empty, so the login fails as a
        // wrong password.
        if (password && userCheck) {
            role = userCheck(userName, *password);
        }
        if (!role) {
            loginFailed(peer, userName,
                        "login of user \"" + userName + "\" refused: wrong user name or password");
            refuse(Status::BadUserAccessDenied, "wrong user name or password");
            return;
        }
        loginSucceeded(*s, userName);
        readOnly = *role == UserRole::ReadOnly;
    } else {
        refuse(Status::BadIdentityTokenInvalid, "identity token type not offered");
        return;
    }
    // Identity and role are replaced on every activation, so a re-activation can switch users.
    s->userName = userName;
    s->readOnly = readOnly;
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
    // A fresh nonce after each success, returned here for the next activation or encrypted
    // password.
    s->serverNonce = secureRandom(kSessionNonceLength);
    auto w = beginResponse(EncodingId::ActivateSessionResponse, ctx);
    w.writeByteString(ByteString(s->serverNonce));
    // Empty results and diagnostic info arrays.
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
    qCDebug(lcUa) << "session" << key << "closed:" << statusText(publishAnswer).constData();
    // The time-out timer may be the one whose signal is running now.
    s.timeoutTimer->stop();
    // release() hands the timer to deleteLater and leaves the session's pointer null.
    s.timeoutTimer.release()->deleteLater();
    // Queued Publish requests are answered with the given status before the subscriptions go.
    answerPublishQueue(s, publishAnswer);
    // A copy is iterated, so the loop does not depend on deleteSubscription leaving
    // s.subscriptions unchanged.
    std::vector<uint32_t> subs = s.subscriptions;
    for (uint32_t id : subs) {
        deleteSubscription(id);
    }
    // The names are moved out before erase destroys the session, and interest in each is dropped
    // afterwards.
    std::vector<std::string> registered = std::move(s.registeredItems);
    sessions.erase(it);
    for (const auto& name : registered) {
        dropInterest(name);
    }
}

void Server::Impl::serviceCloseSession(RequestContext& ctx, BinaryReader& r) {
    // The body is decoded only to check that it is well formed; its fields, the
    // deleteSubscriptions flag among them, are not used.
    CloseSessionRequest::decode(r);
    if (!requireDecoded(ctx, r)) {
        return;
    }
    Session* s = findSession(ctx.header.authenticationToken);
    if (!s) {
        fault(ctx, Status::BadSessionIdInvalid);
        return;
    }
    // Only the channel the session is bound to may close it; any other channel gets
    // BadSecureChannelIdInvalid.
    if (s->connection != ctx.connection) {
        fault(ctx, Status::BadSecureChannelIdInvalid);
        return;
    }
    // Subscriptions always go: transferring them to another session is not offered.
    qCDebug(lcUa) << "session closed" << s->name.c_str() << "peer" << s->peer.c_str();
    closeSession(s->key, Status::BadSessionClosed);
    // The response follows the close, so the session and its subscriptions are gone before the
    // client hears back.
    respond(ctx, beginResponse(EncodingId::CloseSessionResponse, ctx).take());
}

void Server::Impl::serviceCancel(RequestContext& ctx, BinaryReader& r) {
    CancelRequest::decode(r);
    if (!requireDecoded(ctx, r)) {
        return;
    }
    // No request is cancelled: the response always reports a count of 0.
    auto w = beginResponse(EncodingId::CancelResponse, ctx);
    w.writeUInt32(0);
    respond(ctx, w.take());
}

} // namespace opcua
