/*
 * Implements the public OPC UA server facade and the core of its private implementation: value
 * conversion, quality-to-status mapping, connection and socket handling, login and channel-open
 * throttling, request routing, and the item table that the host program fills. Bytes from a socket
 * reach receive, then the connection's SecureChannel, then onRequest, which decodes the header,
 * checks the session and calls one service handler; answers go back through respond and the
 * channel's send callback. Closing a connection while bytes are being processed is deferred
 * through the closing list and receiveDepth, so a channel is never destroyed while its own code is
 * still on the stack. Items are created, updated and removed by the program; client interest in an
 * item name is reference-counted and turns into calls to the asked and released handlers.
 */
#include "opcua/Server.h"

#include "opcua/Logging.h"
#include "opcua/ServerImpl.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QHostInfo>
#include <QLoggingCategory>
#include <QNetworkInterface>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpSocket>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>

namespace opcua {

// Milliseconds since the first call; the clock starts inside a function-local static, so every
// caller shares one zero point and the value never goes backwards.
int64_t monotonicMs() {
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

std::string randomBytes(size_t n) {
    // Rounds up to whole 32-bit words, e.g. n = 5 gives 2 words (8 bytes), of which only the first
    // 5 bytes are copied out.
    std::vector<quint32> words((n + 3) / 4);
    QRandomGenerator::system()->fillRange(words.data(), static_cast<qsizetype>(words.size()));
    std::string out(n, '\0');
    std::memcpy(out.data(), words.data(), n);
    return out;
}

NodeId dataTypeOf(BuiltinType type) {
    // Null maps to BaseDataType; any other builtin type uses its own enum value as the namespace-0
    // numeric id of its DataType node.
    return NodeId(0, type == BuiltinType::Null ? Ns0::BaseDataType : static_cast<uint32_t>(type));
}

// ---------------------------------------------------------------------------------------------
// Value conversion

namespace {

bool isNumeric(BuiltinType t) {
    // Relies on the enum order: every type from Boolean through Double counts as numeric, and
    // nothing outside that range does.
    return t >= BuiltinType::Boolean && t <= BuiltinType::Double;
}

// The element as a double (exact for every integer type up to 2^53) or as a 64-bit integer.
template <typename T> bool elementAsNumber(const T& e, long double& out) {
    // Only arithmetic element types give a number; any other element type makes the caller fail
    // the whole conversion with BadTypeMismatch.
    if constexpr (std::is_arithmetic_v<T>) {
        out = static_cast<long double>(e);
        return true;
    } else {
        (void)e;
        (void)out;
        return false;
    }
}

template <typename Target> std::optional<Target> numberTo(long double v, StatusCode* error) {
    // NaN carries over only into float or double; for bool and integer targets it is a type
    // mismatch, not a range error.
    if (std::isnan(static_cast<double>(v))) {
        if constexpr (std::is_floating_point_v<Target>) {
            return static_cast<Target>(v);
        }
        *error = Status::BadTypeMismatch;
        return std::nullopt;
    }
    if constexpr (std::is_same_v<Target, bool>) {
        // Only exactly 0 or 1 become a Boolean, so 2 gives BadOutOfRange and 0.5 also gives
        // BadOutOfRange rather than BadTypeMismatch.
        if (v != 0 && v != 1) {
            *error = Status::BadOutOfRange;
            return std::nullopt;
        }
        return v != 0;
    } else if constexpr (std::is_integral_v<Target>) {
        // A fractional value is refused before the range check, so 2.5 to Int32 gives
        // BadTypeMismatch while 300 to Byte gives BadOutOfRange.
        if (v != std::floor(v)) {
            *error = Status::BadTypeMismatch;
            return std::nullopt;
        }
        if (v < static_cast<long double>(std::numeric_limits<Target>::min()) ||
            v > static_cast<long double>(std::numeric_limits<Target>::max())) {
            *error = Status::BadOutOfRange;
            return std::nullopt;
        }
        return static_cast<Target>(v);
    } else {
        // Only finite values beyond the target's largest magnitude are refused, e.g. 1e39 to
        // Float; infinities pass and stay infinite.
        if (std::isfinite(static_cast<double>(v)) &&
            std::fabs(static_cast<double>(v)) >
                static_cast<double>(std::numeric_limits<Target>::max())) {
            *error = Status::BadOutOfRange;
            return std::nullopt;
        }
        return static_cast<Target>(v);
    }
}

template <typename Target>
std::optional<Variant> convertNumbers(const Variant& value, bool isArray, StatusCode* error) {
    // The first element that fails stops the visit, so error holds that element's reason and the
    // partly filled vector is discarded.
    std::vector<Target> out;
    bool ok = true;
    std::visit(
        [&](const auto& vec) {
            // An empty Variant has no vector to walk and converts to an empty vector of the target
            // type.
            if constexpr (!std::is_same_v<std::decay_t<decltype(vec)>, std::monostate>) {
                for (const auto& e : vec) {
                    long double n = 0;
                    using E = std::decay_t<decltype(e)>;
                    if (!elementAsNumber<E>(e, n)) {
                        *error = Status::BadTypeMismatch;
                        ok = false;
                        return;
                    }
                    auto converted = numberTo<Target>(n, error);
                    if (!converted) {
                        ok = false;
                        return;
                    }
                    out.push_back(*converted);
                }
            }
        },
        value.data);
    if (!ok) {
        return std::nullopt;
    }
    // The result keeps the requested array flag but no dimensions; convertVariant has already
    // refused any input that had them.
    Variant v;
    v.data = std::move(out);
    v.isArray = isArray;
    return v;
}

} // namespace

// Converts a written or updated value to the item's declared type, failing with the reason in
// error instead of narrowing silently.
std::optional<Variant> convertVariant(const Variant& value, BuiltinType type, bool isArray,
                                      StatusCode* error) {
    if (type == BuiltinType::Null) {
        return value; // BaseDataType takes anything
    }
    // The shape must match before any conversion: array against scalar, a scalar holding other
    // than one element, or any dimensions are all type mismatches.
    if (value.isArray != isArray || (!isArray && value.size() != 1) || !value.dimensions.empty()) {
        *error = Status::BadTypeMismatch;
        return std::nullopt;
    }
    // Same type and shape is returned as is, without a per-element pass.
    if (value.type() == type) {
        return value;
    }
    // Only numeric to numeric converts; a String written to an Int32 item, for instance, is
    // refused here.
    if (!isNumeric(type) || !isNumeric(value.type())) {
        *error = Status::BadTypeMismatch;
        return std::nullopt;
    }
    switch (type) {
    case BuiltinType::Boolean:
        return convertNumbers<bool>(value, isArray, error);
    case BuiltinType::SByte:
        return convertNumbers<int8_t>(value, isArray, error);
    case BuiltinType::Byte:
        return convertNumbers<uint8_t>(value, isArray, error);
    case BuiltinType::Int16:
        return convertNumbers<int16_t>(value, isArray, error);
    case BuiltinType::UInt16:
        return convertNumbers<uint16_t>(value, isArray, error);
    case BuiltinType::Int32:
        return convertNumbers<int32_t>(value, isArray, error);
    case BuiltinType::UInt32:
        return convertNumbers<uint32_t>(value, isArray, error);
    case BuiltinType::Int64:
        return convertNumbers<int64_t>(value, isArray, error);
    case BuiltinType::UInt64:
        return convertNumbers<uint64_t>(value, isArray, error);
    case BuiltinType::Float:
        return convertNumbers<float>(value, isArray, error);
    case BuiltinType::Double:
        return convertNumbers<double>(value, isArray, error);
    default:
        *error = Status::BadTypeMismatch;
        return std::nullopt;
    }
}

// Maps a quality byte to a StatusCode: the low two bits are masked off for the table lookup,
// unknown codes fall back on the top two bits, and the low two bits come back as a limit field.
StatusCode Server::statusFromQuality(int quality) {
    struct Row {
        int quality;
        StatusCode code;
    };
    static const Row table[] = {
        {0xC0, Status::Good},
        {0xD8, Status::GoodLocalOverride},
        {0x40, Status::Uncertain},
        {0x44, Status::UncertainLastUsableValue},
        {0x50, Status::UncertainSensorNotAccurate},
        {0x54, Status::UncertainEngineeringUnitsExceeded},
        {0x58, Status::UncertainSubNormal},
        {0x00, Status::Bad},
        {0x04, Status::BadConfigurationError},
        {0x08, Status::BadNotConnected},
        {0x0C, Status::BadDeviceFailure},
        {0x10, Status::BadSensorFailure},
        {0x14, Status::BadOutOfService}, // LAST_KNOWN, as the Annex A table maps it
        {0x18, Status::BadNoCommunication},
        {0x1C, Status::BadOutOfService},
        {0x20, Status::BadWaitingForInitialData},
    };
    // The table is searched in order, so of two rows with the same quality only the first would
    // ever match.
    StatusCode code = 0;
    bool found = false;
    for (const auto& row : table) {
        if (row.quality == (quality & 0xFC)) {
            code = row.code;
            found = true;
            break;
        }
    }
    if (!found) {
        // Fallback for a quality with no row, e.g. 0xCC: its top bits 0xC0 make it Good, 0x40
        // makes it Uncertain, and everything else Bad.
        int major = quality & 0xC0;
        code = major == 0xC0 ? Status::Good : major == 0x40 ? Status::Uncertain : Status::Bad;
    }
    // The two low bits move to bits 8 and 9; e.g. quality 0xC1 gives Good with 0x100 and 0x400
    // set, while 0xC0 adds nothing.
    if (int limit = quality & 0x03) {
        code |= static_cast<StatusCode>(limit) << 8;
        code |= 0x0400; // InfoType DataValue
    }
    return code;
}

// ---------------------------------------------------------------------------------------------
// Impl: construction and transport

namespace {

// Address and port of the remote end, used as the channel's peer text in log lines; per-address
// counting uses the address alone.
std::string peerName(const QTcpSocket& socket) {
    return QStringLiteral("%1:%2")
        .arg(socket.peerAddress().toString())
        .arg(socket.peerPort())
        .toStdString();
}

} // namespace

// Builds the server's description and address space from the configuration, binds computed values
// to the Server object's nodes, sets up security, and starts the ask and housekeeping timers.
Server::Impl::Impl(ServerConfig c) : config(std::move(c)) {
    std::string host =
        config.hostName.empty() ? QHostInfo::localHostName().toStdString() : config.hostName;
    // Derives an application URI when none is set, e.g. host "plant1" and product URI "urn:x:y"
    // give "urn:plant1:x:y"; a product URI without the prefix is used whole.
    if (config.applicationUri.empty()) {
        std::string tail = config.productUri;
        if (tail.rfind("urn:", 0) == 0) {
            tail = tail.substr(4);
        }
        config.applicationUri = "urn:" + host + ":" + tail;
    }
    // Raises the decoder's array limit to at least the operations allowed per call, so a request
    // carrying that many operations still decodes.
    decodeLimits.maxArrayLength =
        std::max<uint32_t>(decodeLimits.maxArrayLength, config.maxOperationsPerCall);
    description.applicationUri = config.applicationUri;
    description.productUri = config.productUri;
    description.applicationName = config.applicationName;
    description.manufacturerName = config.manufacturerName;
    description.productName = config.productName;
    description.softwareVersion = config.softwareVersion;
    description.buildNumber = config.buildNumber;
    // The namespace table's order fixes the indexes: the standard namespace first, then the
    // application URI, then the item namespace.
    description.namespaces = {"http://opcfoundation.org/UA/", config.applicationUri,
                              config.itemNamespaceUri};
    description.maxOperationsPerCall = config.maxOperationsPerCall;
    description.maxBrowseContinuationPoints = config.maxBrowseContinuationPoints;
    description.maxArrayLength = decodeLimits.maxArrayLength;
    description.maxStringLength = decodeLimits.maxStringLength;
    description.maxByteStringLength = decodeLimits.maxByteStringLength;
    description.maxSessions = config.maxSessions;
    description.maxSubscriptions = config.maxSubscriptions;
    description.maxSubscriptionsPerSession = config.maxSubscriptionsPerSession;
    description.maxMonitoredItems = config.maxMonitoredItems;
    // No subscription holds more than its session may.
    description.maxMonitoredItemsPerSubscription =
        std::min(config.maxMonitoredItemsPerSession, config.maxMonitoredItems);
    description.maxMonitoredItemsQueueSize = config.maxMonitoredItemQueueSize;
    // Namespace zero must exist before the lookups below; each find is dereferenced without a null
    // check, so those nodes have to be among what it adds.
    addNamespaceZero(space, description);
    startTime = DateTime::now();

    // Computed values of the Server object.
    space.find(NodeId(0, Ns0::ServerStatus))->extra().valueSource = [this] {
        return serverStatusValue();
    };
    space.find(NodeId(0, Ns0::ServerDiagnosticsSummary))->extra().valueSource = [this] {
        BinaryWriter w;
        // Encodes the twelve counters in the order diagnosticsSummary returns them, as one binary
        // ExtensionObject body.
        for (uint32_t value : diagnosticsSummary()) {
            w.writeUInt32(value);
        }
        return Variant::scalar(
            ExtensionObject{NodeId(0, EncodingId::ServerDiagnosticsSummaryDataType),
                            ExtensionObject::Encoding::Binary, w.take()});
    };
    for (size_t i = 0; i < kSummaryFields.size(); ++i) {
        // Entry i of kSummaryFields reads position i of the summary array, so both must list the
        // fields in the same order.
        space.find(NodeId(0, kSummaryFields[i].id))->extra().valueSource = [this, i] {
            return Variant::scalar<uint32_t>(diagnosticsSummary()[i]);
        };
    }
    space.find(NodeId(0, Ns0::ServerStatusCurrentTime))->extra().valueSource = [] {
        return Variant::scalar(DateTime::now());
    };
    space.find(NodeId(0, Ns0::ServerStatusStartTime))->extra().valueSource = [this] {
        return Variant::scalar(startTime);
    };
    space.find(NodeId(0, Ns0::ServerStatusState))->extra().valueSource = [this] {
        return Variant::scalar<int32_t>(static_cast<int32_t>(serverState));
    };
    // The build date reported is the server's start time, the same value as StartTime.
    space.find(NodeId(0, Ns0::BuildInfoBuildDate))->extra().valueSource = [this] {
        return Variant::scalar(startTime);
    };
    space.find(NodeId(0, Ns0::ServerStatusBuildInfo))->extra().valueSource = [this] {
        BinaryWriter w;
        w.writeString(description.productUri);
        w.writeString(description.manufacturerName);
        w.writeString(description.productName);
        w.writeString(description.softwareVersion);
        w.writeString(description.buildNumber);
        w.writeDateTime(startTime);
        return Variant::scalar(ExtensionObject{NodeId(0, EncodingId::BuildInfo),
                                               ExtensionObject::Encoding::Binary, w.take()});
    };

    setUpSecurity(host);

    // Single-shot with zero interval: asks queued during a callback run once control is back in
    // the event loop, not inside the call that queued them.
    askTimer = std::make_unique<QTimer>();
    askTimer->setSingleShot(true);
    askTimer->setInterval(0);
    QObject::connect(askTimer.get(), &QTimer::timeout, [this] {
        std::vector<std::string> names;
        // Swapped out first so names queued while the handler runs wait for the next run instead
        // of growing this loop.
        names.swap(pendingAsks);
        for (const std::string& name : names) {
            // Still there and still watched: it may have gone again in the meantime.
            if (interest.count(name) && itemNamed(name)) {
                askForItem(name);
            }
        }
    });
    housekeepingTimer = std::make_unique<QTimer>();
    // Runs housekeeping once a second for the whole life of the Impl.
    housekeepingTimer->setInterval(1000);
    QObject::connect(housekeepingTimer.get(), &QTimer::timeout, [this] { housekeeping(); });
    housekeepingTimer->start();
}

// Sets the channel-level hooks for certificate checks and refused opens, then, only if a PKI
// folder is configured, loads or creates the server identity and the secured endpoints.
void Server::Impl::setUpSecurity(const std::string& host) {
    channelSecurity.allowNone = config.allowNone;
    channelSecurity.checkCertificate = [this](const Certificate& cert, const std::string& peer) {
        // Without a certificate store every client certificate is refused as untrusted, and why
        // keeps this text for the log line.
        std::string why = "no trust list";
        bool stored = false;
        const StatusCode trust =
            pki ? pki->check(cert, &why, &stored) : Status::BadCertificateUntrusted;
        if (isBad(trust)) {
            securityEvent("OPC UA: client certificate refused (" +
                          std::string(statusText(trust).constData()) + ", " + why + ") from " +
                          peer + ": " + cert.subject() + ", thumbprint " + cert.thumbprintHex() +
                          (stored ? ", stored in rejected" : ""));
            // The client learns only that the checks failed, not which one.
            return Status::BadSecurityChecksFailed;
        }
        return Status::Good;
    };
    channelSecurity.openRefused = [this](const std::string& address) { openRefused(address); };
    // An address is paused only while its pause time lies in the future; an address never refused
    // has no entry and is not paused.
    channelSecurity.openPaused = [this](const std::string& address) {
        auto it = openRefusals.find(address);
        return it != openRefusals.end() && monotonicMs() < it->second.pausedUntilMs;
    };
    // With no PKI folder there is no identity and no secured endpoint, so only what allowNone
    // permits is offered.
    if (config.pkiFolder.empty()) {
        return;
    }
    pki = std::make_unique<CertificateStore>(config.pkiFolder);
    std::vector<std::string> dns = config.certificateDnsNames;
    std::vector<std::string> addresses = config.certificateAddresses;
    // Default certificate names: the host name and, when the local domain is known, the fully
    // qualified host name.
    if (dns.empty()) {
        dns.push_back(host);
        const std::string domain = QHostInfo::localDomainName().toStdString();
        if (!domain.empty()) {
            dns.push_back(host + "." + domain);
        }
    }
    if (addresses.empty()) {
        for (const QHostAddress& a : QNetworkInterface::allAddresses()) {
            // Addresses with a scope id are left out of the certificate, so only unscoped
            // addresses are listed.
            if (a.scopeId().isEmpty()) {
                addresses.push_back(a.toString().toStdString());
            }
        }
    }
    std::string error;
    channelSecurity.identity = pki->loadOrCreateIdentity(
        config.applicationName, config.applicationUri, dns, addresses, &error);
    // If no identity could be loaded or created, the secured endpoint list stays empty and only
    // the unsecured channel, if allowed, remains.
    if (!channelSecurity.identity) {
        qCWarning(lcUa) << "secured endpoints off:" << error.c_str();
        return;
    }
    for (const auto& [name, mode] : config.securedEndpoints) {
        const SecurityPolicy* policy = findPolicy(name);
        // A policy name that is unknown, or a mode of None or Invalid, is skipped with a warning
        // rather than failing the setup.
        if (policy && mode != SecurityMode::None && mode != SecurityMode::Invalid) {
            channelSecurity.secured.emplace_back(policy, mode);
        } else {
            qCWarning(lcUa) << "unknown security policy or mode:" << name.c_str();
        }
    }
}

// Every security event is logged and, when the program set a handler, also passed to it.
void Server::Impl::securityEvent(const std::string& text) {
    qCInfo(lcUa) << text.c_str();
    if (securityEventHandler) {
        securityEventHandler(text);
    }
}

namespace {
// A failure more than the pause after the one before starts a new count.
bool countFailure(Server::Impl::LoginFailures& f, int64_t now, const ServerConfig& config) {
    // Example with five allowed failures and a 60 s pause: failures at 0, 10, 20, 30 and 40 s
    // pause logins until 100 s; a gap over 60 s restarts the count.
    if (now - f.lastMs > static_cast<int64_t>(config.loginPauseMs)) {
        f.count = 0;
    }
    f.lastMs = now;
    // Returns true only on the failure that starts a pause, so the caller reports each pause once
    // and the count starts again from zero.
    if (++f.count < config.maxFailedLogins) {
        return false;
    }
    f.count = 0;
    f.pausedUntilMs = now + static_cast<int64_t>(config.loginPauseMs);
    return true;
}

// Names no account can have share one count, so that made-up names cannot grow the table.
std::string accountKey(const std::string& user) {
    // Any name that fails validName maps to the same single key.
    return UserAccounts::validName(user) ? user : std::string("\n");
}
} // namespace

// A login is paused when either its address or its account name is in a pause.
bool Server::Impl::loginPaused(const std::string& address, const std::string& user) {
    const int64_t now = monotonicMs();
    auto byAddress = loginFailures.find(address);
    auto byUser = userLoginFailures.find(accountKey(user));
    return (byAddress != loginFailures.end() && now < byAddress->second.pausedUntilMs) ||
           (byUser != userLoginFailures.end() && now < byUser->second.pausedUntilMs);
}

void Server::Impl::loginFailed(const std::string& address, const std::string& user,
                               const std::string& what) {
    // Bounded: a flood of addresses or names forgets the oldest pauses rather than growing.
    if (loginFailures.size() > 10000) {
        loginFailures.clear();
    }
    if (userLoginFailures.size() > 10000) {
        userLoginFailures.clear();
    }
    // Every failure is reported, and a separate event follows for each count that just reached the
    // limit.
    securityEvent("OPC UA: " + what + " from " + address);
    const int64_t now = monotonicMs();
    const std::string pause = " paused for " +
                              std::to_string(static_cast<int64_t>(config.loginPauseMs / 1000)) +
                              " s after repeated failures";
    // Counted by the whole address (an IPv6 address holds colons) and by the account name, so
    // that neither many addresses nor a good login to another account hide the guesses.
    if (countFailure(loginFailures[address], now, config)) {
        securityEvent("OPC UA: logins from " + address + pause);
    }
    if (countFailure(userLoginFailures[accountKey(user)], now, config)) {
        securityEvent("OPC UA: logins of user \"" + user + "\"" + pause);
    }
}

// Records the account stamp at login so accountWithdrawn can later see a changed or removed
// account; with no stamp function the stamp stays empty.
void Server::Impl::loginSucceeded(Session& s, const std::string& user) {
    // Only the account's own count: the address's failures may be guesses at other accounts.
    userLoginFailures.erase(user);
    s.accountStamp = accountStamp ? accountStamp(user) : std::string();
}

namespace {
// A token bucket: `burst` checks at once, refilled at `perSecond`.
bool takeToken(Server::Impl::CheckBudget& b, int64_t now, double perSecond, uint32_t burst) {
    // A negative token count marks a bucket that has never been used, which starts full at burst.
    if (b.tokens < 0) {
        b.tokens = burst;
    } else {
        // Refills by elapsed time, capped at burst: at 2 per second, 1500 ms since the last check
        // adds 3 tokens.
        b.tokens = std::min<double>(burst, b.tokens + (now - b.lastMs) * perSecond / 1000.0);
    }
    b.lastMs = now;
    if (b.tokens < 1) {
        return false;
    }
    b.tokens -= 1;
    return true;
}
} // namespace

// Decides whether a login may be checked now, against a per-address bucket first and a server-wide
// bucket second.
bool Server::Impl::takeLoginCheck(const std::string& address) {
    const int64_t now = monotonicMs();
    if (loginChecksByAddress.size() > 10000) {
        loginChecksByAddress.clear();
    }
    CheckBudget& mine = loginChecksByAddress[address];
    const bool addressOk = takeToken(mine, now, config.loginChecksPerSecondPerAddress,
                                     config.loginCheckBurstPerAddress);
    // The server's budget is spent only by checks the address's own budget lets through.
    const bool serverOk = addressOk && takeToken(loginChecks, now, config.loginChecksPerSecond,
                                                 config.loginCheckBurst);
    // A check that passes clears both spent flags, so the next exhaustion of either bucket is
    // reported again.
    if (addressOk && serverOk) {
        mine.spent = false;
        loginChecks.spent = false;
        return true;
    }
    // The address's token is returned when only the server budget refused, so the address is not
    // charged for a check that did not happen.
    if (addressOk) {
        mine.tokens += 1; // not checked: given back
    }
    // The spent flag makes each exhaustion produce one security event rather than one per refused
    // login.
    CheckBudget& spent = addressOk ? loginChecks : mine;
    if (!spent.spent) {
        spent.spent = true;
        securityEvent(addressOk ? "OPC UA: logins refused from every address: more than the "
                                  "server checks a second"
                                : "OPC UA: logins from " + address +
                                      " refused: more than the address may have checked a second");
    }
    return false;
}

// Ends a session whose account was removed or changed since login; sessions without a user name,
// or a server without a stamp function, are never withdrawn.
bool Server::Impl::accountWithdrawn(Session& s) {
    if (s.userName.empty() || !accountStamp) {
        return false;
    }
    const std::string now = accountStamp(s.userName);
    // An empty stamp means the account is gone; a different non-empty stamp means it changed; only
    // the same non-empty stamp keeps the session.
    if (!now.empty() && now == s.accountStamp) {
        return false;
    }
    securityEvent("OPC UA: session of user \"" + s.userName + "\" from " + s.peer +
                  " ended: the account was " +
                  (now.empty() ? "removed" : "changed (password or role)"));
    closeSession(s.key, Status::BadSessionClosed);
    return true;
}

// Counts a refused OpenSecureChannel for the address and starts a pause when maxRefusedOpens
// refusals come within openPauseMs of each other.
void Server::Impl::openRefused(const std::string& address) {
    ++diagnostics.rejectedRequests;
    ++diagnostics.securityRejectedRequests;
    // Bounded like the login tables: past 10000 addresses the whole table is forgotten, pauses
    // included.
    if (openRefusals.size() > 10000) {
        openRefusals.clear();
    }
    RefusedOpens& r = openRefusals[address];
    const int64_t now = monotonicMs();
    if (now < r.pausedUntilMs) {
        return; // refused by the pause itself: it does not prolong it
    }
    // A refusal more than the pause after the one before starts a new count.
    if (now - r.lastMs > static_cast<int64_t>(config.openPauseMs)) {
        r.count = 0;
    }
    r.lastMs = now;
    if (++r.count >= config.maxRefusedOpens) {
        r.count = 0;
        r.pausedUntilMs = now + static_cast<int64_t>(config.openPauseMs);
        // An empty address is shown as "?" in the event text.
        securityEvent("OPC UA: secure channels from " + (address.empty() ? "?" : address) +
                      " refused for " +
                      std::to_string(static_cast<int64_t>(config.openPauseMs / 1000)) +
                      " s after repeated refused OpenSecureChannel requests");
    }
}

// Tears down in an order that keeps callbacks from touching freed state: the listener and its
// sockets first, then the program's handlers, then the subscription timers.
Server::Impl::~Impl() {
    // The sockets are children of the listener and report their closing while the rest of the
    // state still exists.
    listener.reset();
    // Callbacks must not run while the server is being torn down.
    writeHandler = nullptr;
    askedHandler = nullptr;
    releasedHandler = nullptr;
    for (auto& [id, sub] : subscriptions) {
        if (sub->timer) {
            sub->timer->stop();
        }
    }
}

// Encodes the status structure field by field: start time, current time, state, the five build
// strings, build date (start time), a zero UInt32 and an empty LocalizedText.
Variant Server::Impl::serverStatusValue() const {
    BinaryWriter w;
    w.writeDateTime(startTime);
    w.writeDateTime(DateTime::now());
    w.writeInt32(static_cast<int32_t>(serverState));
    w.writeString(description.productUri);
    w.writeString(description.manufacturerName);
    w.writeString(description.productName);
    w.writeString(description.softwareVersion);
    w.writeString(description.buildNumber);
    w.writeDateTime(startTime);
    w.writeUInt32(0);
    w.writeLocalizedText({});
    return Variant::scalar(ExtensionObject{NodeId(0, EncodingId::ServerStatusDataType),
                                           ExtensionObject::Encoding::Binary, w.take()});
}

// The twelve counters of the summary, in the order the encoder and kSummaryFields rely on.
std::array<uint32_t, 12> Server::Impl::diagnosticsSummary() const {
    // A set counts distinct publishing intervals, so three subscriptions at 500, 500 and 1000 ms
    // give 2.
    std::set<double> intervals;
    for (const auto& [id, sub] : subscriptions) {
        intervals.insert(sub->interval);
    }
    const DiagnosticCounters& c = diagnostics;
    // The first field is always zero.
    return {0, // no views
            static_cast<uint32_t>(sessions.size()),
            c.cumulatedSessions,
            c.securityRejectedSessions,
            c.rejectedSessions,
            c.sessionTimeouts,
            c.sessionAborts,
            static_cast<uint32_t>(subscriptions.size()),
            c.cumulatedSubscriptions,
            static_cast<uint32_t>(intervals.size()),
            c.securityRejectedRequests,
            c.rejectedRequests};
}

// Registers a transport connection: the caller supplies how to send bytes and how to close, and
// receives an id for later receive and closeConnection calls.
Server::ConnectionId Server::Impl::openConnection(std::function<void(std::string)> send,
                                                  std::function<void()> close, std::string peer) {
    auto conn = std::make_unique<Connection>();
    conn->id = nextConnectionId++;
    conn->close = std::move(close);
    conn->peer = std::move(peer);
    conn->openedMs = monotonicMs();
    conn->lastSessionMs = conn->openedMs;
    ConnectionId id = conn->id;
    // Channel ids start at a random point so that they rarely repeat across restarts.
    if (nextChannelId == 1) {
        // Seeded once from the global random generator, from 1 up to 2^30, then increased by one
        // for each new channel.
        nextChannelId = 1 + QRandomGenerator::global()->bounded(1u << 30);
    }
    SecureChannel::Callbacks callbacks;
    callbacks.send = std::move(send);
    // The channel asks to close from inside its own code; the id is queued and the Connection is
    // destroyed only when no receive is on the stack.
    callbacks.close = [this, id] {
        closing.push_back(id);
        if (receiveDepth == 0) {
            flushClosed();
        }
    };
    callbacks.request = [this, id](uint32_t requestId, std::string_view message) {
        onRequest(id, requestId, message);
    };
    // The channel reads time through monotonicMs and checks certificates and opens through the
    // shared channelSecurity, which lives in this Impl.
    conn->channel = std::make_unique<SecureChannel>(
        nextChannelId++, std::move(callbacks), &monotonicMs, config.transport, &channelSecurity);
    conn->channel->setPeerAddress(conn->peer);
    connections.emplace(id, std::move(conn));
    return id;
}

// An unknown id is ignored, e.g. bytes that arrive after the connection was closed.
void Server::Impl::receive(ConnectionId id, std::string_view bytes) {
    auto it = connections.find(id);
    if (it == connections.end()) {
        return;
    }
    // receiveDepth counts nested processing; only the outermost call flushes closings, so no
    // channel is freed while its receive is running.
    ++receiveDepth;
    it->second->channel->receive(bytes);
    --receiveDepth;
    if (receiveDepth == 0) {
        flushClosed();
    }
}

void Server::Impl::flushClosed() {
    while (!closing.empty()) {
        // Taken from the back: closings queued while a close callback runs are handled in the same
        // loop, and an id queued twice finds nothing the second time.
        ConnectionId id = closing.back();
        closing.pop_back();
        auto it = connections.find(id);
        if (it == connections.end()) {
            continue;
        }
        // Copied before closeConnection erases the Connection that owns the callback, then called
        // afterwards.
        auto close = it->second->close;
        closeConnection(id);
        if (close) {
            close();
        }
    }
}

// Removes the connection and detaches its sessions without closing them.
void Server::Impl::closeConnection(ConnectionId id) {
    auto it = connections.find(id);
    if (it == connections.end()) {
        return;
    }
    qCDebug(lcUa).nospace() << "connection " << id << " (" << it->second->channel->peer().c_str()
                            << ") closed";
    // Sessions outlive their channel: they time out or are activated on a new one.
    const int64_t now = monotonicMs();
    for (auto& [key, s] : sessions) {
        if (s->connection == id) {
            s->connection = 0;
            s->detachedMs = now;
            // Queued publish requests are dropped because the channel that would carry their
            // answers is gone.
            s->publishQueue.clear();
        }
    }
    connections.erase(it);
}

// Empty text for an unknown connection.
std::string Server::Impl::peerOf(ConnectionId id) const {
    auto it = connections.find(id);
    return it == connections.end() ? std::string() : it->second->peer;
}

// Once a second: drops stale channels, expires publish requests and returns freed memory to the
// system after many item changes.
void Server::Impl::housekeeping() {
    int64_t now = monotonicMs();
    std::set<ConnectionId> inUse;
    // Only activated sessions keep their connection counted as in use.
    for (const auto& [key, s] : sessions) {
        if (s->activated) {
            inUse.insert(s->connection);
        }
    }
    // sendError may close a channel and erase its connection; holding receiveDepth keeps the map
    // stable while it is iterated and leaves the closing to flushClosed.
    ++receiveDepth; // closing waits until the loop is done
    for (auto& [id, conn] : connections) {
        const auto& ch = *conn->channel;
        if (inUse.count(id)) {
            conn->lastSessionMs = now;
        }
        // A channel whose token ran out, a socket that never opened a channel, or a channel
        // that holds no activated session for long (it keeps a connection from others) is
        // dropped.
        if (ch.tokenExpired()) {
            conn->channel->sendError(Status::BadSecureChannelTokenUnknown, "token expired");
        } else if (!ch.isOpen() && !ch.isClosed() && now - conn->openedMs > 10000) {
            conn->channel->sendError(Status::BadTimeout, "no secure channel opened");
        } else if (ch.isOpen() && now - conn->lastSessionMs > config.channelIdleTimeoutMs) {
            qCInfo(lcUa) << "closing channel without an activated session, peer"
                         << conn->peer.c_str();
            conn->channel->sendError(Status::BadTimeout, "no session activated");
        }
    }
    --receiveDepth;
    flushClosed();
    for (auto& [key, s] : sessions) {
        dropExpiredPublishRequests(*s);
    }
    // What building or dropping many items and monitored items left free in the middle of the
    // heap (request bodies, replaced tables) goes back to the system.
    if (bulkChanges >= kTrimAfterChanges) {
        bulkChanges = 0;
        malloc_trim(0);
    }
}

// Sends an encoded response on the request's connection; a connection closed meanwhile drops the
// answer.
void Server::Impl::respond(const RequestContext& ctx, const std::string& message) {
    auto it = connections.find(ctx.connection);
    if (it == connections.end()) {
        return;
    }
    // The session's own limit, besides the one of the connection the channel keeps.
    if (ctx.session && ctx.session->maxResponseMessageSize != 0 &&
        message.size() > ctx.session->maxResponseMessageSize) {
        it->second->channel->sendResponse(
            ctx.requestId, ctx.header.requestHandle,
            encodeServiceFault(ctx.header.requestHandle, Status::BadResponseTooLarge));
        return;
    }
    it->second->channel->sendResponse(ctx.requestId, ctx.header.requestHandle, message);
}

// Answers a request with a service fault and counts it as rejected.
void Server::Impl::fault(const RequestContext& ctx, StatusCode code) {
    ++diagnostics.rejectedRequests;
    auto conn = connections.find(ctx.connection);
    const char* peer = conn != connections.end() ? conn->second->channel->peer().c_str() : "";
    // A request the server cannot decode is a fault of the client worth a warning; other
    // refusals are part of the protocol.
    if (code == Status::BadDecodingError) {
        qCWarning(lcUa).nospace() << "request " << ctx.service << " from " << peer
                                  << " not decoded, answered " << statusText(code).constData();
    } else {
        qCDebug(lcUa).nospace() << "request " << ctx.service << " from " << peer << " refused with "
                                << statusText(code).constData();
    }
    respond(ctx, encodeServiceFault(ctx.header.requestHandle, code));
}

// Starts a response with its type id and a header echoing the request handle; the service handler
// writes the body after it.
BinaryWriter Server::Impl::beginResponse(uint32_t encodingId, const RequestContext& ctx,
                                         StatusCode result) {
    BinaryWriter w;
    writeTypeId(w, encodingId);
    writeResponseHeader(w, ctx.header.requestHandle, result);
    return w;
}

// Decodes the type id and request header, routes to one service handler, and checks the session
// first for services that need one.
void Server::Impl::onRequest(ConnectionId id, uint32_t requestId, std::string_view message) {
    BinaryReader r(message, decodeLimits);
    RequestContext ctx;
    ctx.connection = id;
    ctx.requestId = requestId;
    NodeId typeId = r.readNodeId();
    ctx.service = typeId.numeric;
    ctx.header = readRequestHeader(r);
    // A header that fails to decode is refused before the service is looked up, so ctx.service may
    // hold any value in the warning.
    if (!r.ok()) {
        fault(ctx, Status::BadDecodingError);
        return;
    }
    // Only numeric ids in namespace 0 can name a service; anything else is unsupported.
    if (typeId.namespaceIndex != 0 || typeId.kind != NodeId::Kind::Numeric) {
        fault(ctx, Status::BadServiceUnsupported);
        return;
    }
    using Handler = void (Impl::*)(RequestContext&, BinaryReader&);
    struct Route {
        uint32_t encodingId;
        Handler handler;
        bool needsSession;
    };
    // Services marked false run without a checked session: discovery, and the session services
    // that check their own state.
    static const Route routes[] = {
        {EncodingId::GetEndpointsRequest, &Impl::serviceGetEndpoints, false},
        {EncodingId::FindServersRequest, &Impl::serviceFindServers, false},
        {EncodingId::CreateSessionRequest, &Impl::serviceCreateSession, false},
        {EncodingId::ActivateSessionRequest, &Impl::serviceActivateSession, false},
        {EncodingId::CloseSessionRequest, &Impl::serviceCloseSession, false},
        {EncodingId::CancelRequest, &Impl::serviceCancel, true},
        {EncodingId::ReadRequest, &Impl::serviceRead, true},
        {EncodingId::WriteRequest, &Impl::serviceWrite, true},
        {EncodingId::BrowseRequest, &Impl::serviceBrowse, true},
        {EncodingId::BrowseNextRequest, &Impl::serviceBrowseNext, true},
        {EncodingId::TranslateBrowsePathsRequest, &Impl::serviceTranslateBrowsePaths, true},
        {EncodingId::RegisterNodesRequest, &Impl::serviceRegisterNodes, true},
        {EncodingId::UnregisterNodesRequest, &Impl::serviceUnregisterNodes, true},
        {EncodingId::CreateSubscriptionRequest, &Impl::serviceCreateSubscription, true},
        {EncodingId::ModifySubscriptionRequest, &Impl::serviceModifySubscription, true},
        {EncodingId::SetPublishingModeRequest, &Impl::serviceSetPublishingMode, true},
        {EncodingId::DeleteSubscriptionsRequest, &Impl::serviceDeleteSubscriptions, true},
        {EncodingId::PublishRequest, &Impl::servicePublish, true},
        {EncodingId::RepublishRequest, &Impl::serviceRepublish, true},
        {EncodingId::CreateMonitoredItemsRequest, &Impl::serviceCreateMonitoredItems, true},
        {EncodingId::ModifyMonitoredItemsRequest, &Impl::serviceModifyMonitoredItems, true},
        {EncodingId::SetMonitoringModeRequest, &Impl::serviceSetMonitoringMode, true},
        {EncodingId::DeleteMonitoredItemsRequest, &Impl::serviceDeleteMonitoredItems, true},
    };
    const Route* route = nullptr;
    for (const auto& candidate : routes) {
        if (candidate.encodingId == typeId.numeric) {
            route = &candidate;
            break;
        }
    }
    if (!route) {
        fault(ctx, Status::BadServiceUnsupported);
        return;
    }
    if (route->needsSession) {
        Session* s = findSession(ctx.header.authenticationToken);
        // Checked in order: unknown token, a session bound to another channel, then a session not
        // yet activated.
        const StatusCode refusal = !s                    ? Status::BadSessionIdInvalid
                                   : s->connection != id ? Status::BadSecureChannelIdInvalid
                                   : !s->activated       ? Status::BadSessionNotActivated
                                                         : Status::Good;
        if (isBad(refusal)) {
            ++diagnostics.securityRejectedRequests;
            fault(ctx, refusal);
            return;
        }
        // A withdrawn account closes the session and the request is answered as if the session id
        // were invalid.
        if (accountWithdrawn(*s)) {
            ++diagnostics.securityRejectedRequests;
            fault(ctx, Status::BadSessionIdInvalid);
            return;
        }
        // Only requests that passed every check mark the session as used and give the handler its
        // session.
        touchSession(*s);
        ctx.session = s;
    }
    (this->*route->handler)(ctx, r);
}

// ---------------------------------------------------------------------------------------------
// Items and interest

Item* Server::Impl::itemNamed(const std::string& name) {
    // Items live in kItemNamespace under their string name; a node there with handle 0 is not an
    // item.
    const Node* node = space.find(NodeId(kItemNamespace, name));
    if (!node || node->itemHandle == 0) {
        return nullptr;
    }
    auto it = items.find(node->itemHandle);
    return it == items.end() ? nullptr : &it->second;
}

// Current value, status and source timestamp of an item, without a server timestamp.
DataValue Server::Impl::itemDataValue(const Item& item) const {
    DataValue dv;
    dv.value = item.value;
    dv.hasValue = true;
    dv.status = item.status;
    dv.sourceTimestamp = item.sourceTimestamp;
    return dv;
}

// Reference-counted per name: only the first interest asks the program for the item.
void Server::Impl::addInterest(const std::string& name) {
    if (++interest[name] == 1) {
        askForItem(name);
    }
}

void Server::Impl::dropInterest(const std::string& name) {
    auto it = interest.find(name);
    if (it == interest.end()) {
        return;
    }
    // When the last interest goes, the program is told, but only if the item exists and a released
    // handler is set.
    if (--it->second <= 0) {
        interest.erase(it);
        const Item* item = itemNamed(name);
        if (item && releasedHandler) {
            releasedHandler(item->node->itemHandle);
        }
    }
}

// Splits the name at its last dot: "Area.Tank.Level" asks for path "Area.Tank" and name "Level"; a
// name without a dot gives an empty path.
void Server::Impl::askForItem(const std::string& name) {
    // The program may create the item from inside the callback; no recursion into another ask.
    if (!askedHandler || inAskCallback) {
        return;
    }
    size_t dot = name.rfind('.');
    std::string path = dot == std::string::npos ? std::string() : name.substr(0, dot);
    std::string shortName = dot == std::string::npos ? name : name.substr(dot + 1);
    // The flag makes any ask started from inside the handler return at once.
    inAskCallback = true;
    askedHandler(path, shortName);
    inAskCallback = false;
}

// Looks a node up and, for an item id not yet present, asks the program synchronously so an item
// created in the handler is found by the second lookup.
const Node* Server::Impl::resolve(const NodeId& id) {
    const Node* node = space.find(id);
    if (!node && isItemNodeId(id)) {
        askForItem(id.text);
        node = space.find(id);
    }
    return node;
}

// ---------------------------------------------------------------------------------------------
// Public facade

Server::Server(ServerConfig config) : d_(std::make_unique<Impl>(std::move(config))) {}

Server::~Server() = default;

// Starts listening on the configured address and port, takes over accepting from QTcpServer, and
// sets the connection limit from the configuration and the descriptor limit.
bool Server::listen() {
    d_->listener = std::make_unique<QTcpServer>();
    QHostAddress address(QString::fromStdString(d_->config.bindAddress));
    if (!d_->listener->listen(address, d_->config.port)) {
        d_->listenError = d_->listener->errorString().toStdString();
        d_->listener.reset();
        return false;
    }
    // Connections are accepted here rather than by QTcpServer, which retries a failing accept
    // (out of descriptors) on every wake-up of the event loop.
    d_->listener->pauseAccepting();
    Impl* d = d_.get();
    d->connectionLimit = d->config.maxConnections;
    rlimit files{};
    // Example: a descriptor limit of 1024 with 64 reserved allows at most 960 connections; if the
    // reservation is not below the limit, only one connection is allowed.
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
        rlim_t room = files.rlim_cur > d->config.reservedDescriptors
                          ? files.rlim_cur - d->config.reservedDescriptors
                          : 1;
        if (room < d->connectionLimit) {
            qCInfo(lcUa) << "connection limit lowered to" << room << "by the descriptor limit"
                         << files.rlim_cur;
            d->connectionLimit = room;
        }
    }
    // The notifier is a child of the listener, so destroying the listener also removes it.
    d->acceptNotifier = new QSocketNotifier(d->listener->socketDescriptor(), QSocketNotifier::Read,
                                            d->listener.get());
    QObject::connect(d->acceptNotifier.data(), &QSocketNotifier::activated,
                     [d] { d->acceptPending(); });
    // Created once; a second listen reuses the same retry timer.
    if (!d->acceptRetryTimer) {
        d->acceptRetryTimer = std::make_unique<QTimer>();
        d->acceptRetryTimer->setSingleShot(true);
        d->acceptRetryTimer->setInterval(1000);
        QObject::connect(d->acceptRetryTimer.get(), &QTimer::timeout, [d] { d->acceptPending(); });
    }
    return true;
}

// Accepts waiting connections until the backlog is empty, the connection limit is reached or
// accept fails, then sets the notifier and retry timer for the next attempt.
void Server::Impl::acceptPending() {
    if (!listener || !acceptNotifier) {
        return;
    }
    bool retryLater = false;
    while (connections.size() < connectionLimit) {
        // Accepted directly as non-blocking and close-on-exec, so the descriptor is ready for
        // QTcpSocket and not passed to child processes.
        int fd = ::accept4(static_cast<int>(listener->socketDescriptor()), nullptr, nullptr,
                           SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            // An empty backlog ends the loop normally and ends a failing period.
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                if (acceptFailing) {
                    qCInfo(lcUa, "accepting connections again");
                    acceptFailing = false;
                }
            } else {
                // Out of descriptors or memory: the connection waits in the backlog until one
                // closes or the retry, instead of failing again on every wake-up.
                if (!acceptFailing) {
                    // A plain format, no stream: out of descriptors the sanitizer build cannot
                    // check the stream's type (its check needs a pipe) and would stop.
                    qCWarning(lcUa, "cannot accept connections: %s", std::strerror(errno));
                }
                acceptFailing = true;
                retryLater = true;
            }
            break;
        }
        auto* socket = new QTcpSocket(listener.get());
        if (!socket->setSocketDescriptor(fd)) {
            qCWarning(lcUa) << "cannot use an accepted connection:" << socket->errorString();
            ::close(fd);
            delete socket;
            continue;
        }
        if (const char* reason = refuseConnection(socket->peerAddress().toString().toStdString())) {
            qCDebug(lcUa) << "connection refused:" << reason << "peer"
                          << socket->peerAddress().toString();
            // A refused connection is closed and freed at once, without entering the connection
            // table.
            socket->abort();
            delete socket;
            continue;
        }
        adoptSocket(socket);
    }
    const bool full = connections.size() >= connectionLimit;
    if (full && acceptNotifier->isEnabled()) {
        qCInfo(lcUa) << "connection limit" << connectionLimit << "reached, not accepting";
    }
    // The notifier stays off while full or while waiting for the retry; a closing socket calls
    // acceptPending again to turn it back on.
    acceptNotifier->setEnabled(!full && !retryLater);
    if (retryLater) {
        acceptRetryTimer->start();
    }
}

// Returns why a connection from this address is refused, or null to accept it.
const char* Server::Impl::refuseConnection(const std::string& peer) const {
    size_t fromPeer = 0;
    for (const auto& [id, conn] : connections) {
        fromPeer += conn->peer == peer ? 1 : 0;
    }
    if (fromPeer >= config.maxConnectionsPerPeer) {
        return "too many connections from the address";
    }
    // A few addresses must not take every place: the last ones wait for a new address.
    const size_t kept = connectionLimit / 10;
    if (fromPeer > 0 && connections.size() + kept >= connectionLimit) {
        return "the last connections are kept for other addresses";
    }
    return nullptr;
}

// Wraps an accepted socket in a connection; the send and close callbacks hold a QPointer, so they
// do nothing once the socket is gone.
void Server::Impl::adoptSocket(QTcpSocket* socket) {
    QPointer<QTcpSocket> guard(socket);
    const size_t maxQueue = config.maxOutputQueueBytes;
    ConnectionId id = openConnection(
        [guard, maxQueue](std::string bytes) {
            if (!guard) {
                return;
            }
            guard->write(bytes.data(), static_cast<qint64>(bytes.size()));
            // A client that does not read its responses is dropped, not buffered.
            if (static_cast<size_t>(guard->bytesToWrite()) > maxQueue) {
                qCWarning(lcUa) << "output queue overflow, closing connection";
                // Aborted from the event loop, not here, because send runs inside the channel's
                // own processing.
                QTimer::singleShot(0, guard.data(), [guard] {
                    if (guard) {
                        guard->abort();
                    }
                });
            }
        },
        [guard] {
            // Deferred: the channel that asked may still be on the stack.
            QTimer::singleShot(0, guard.data(), [guard] {
                if (guard) {
                    guard->disconnectFromHost();
                }
            });
        },
        socket->peerAddress().toString().toStdString());
    connections.at(id)->channel->setPeer(peerName(*socket));
    qCDebug(lcUa) << "connection from" << socket->peerAddress().toString();
    // The socket is the context object of both connections, so they end when it is deleted.
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, id] {
        QByteArray bytes = socket->readAll();
        receive(id, std::string_view(bytes.constData(), bytes.size()));
    });
    // On disconnect the connection is removed, the socket freed later, and accepting resumed for
    // the place that became free.
    QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket, id] {
        closeConnection(id);
        socket->close(); // the descriptor is free for the next connection now
        socket->deleteLater();
        acceptPending();
    });
}

uint16_t Server::port() const {
    // Zero when not listening.
    return d_->listener ? d_->listener->serverPort() : 0;
}

// Text of the last listen failure; empty if none happened.
std::string Server::errorString() const {
    return d_->listenError;
}

// Destroying the listener also destroys its child sockets and the accept notifier.
void Server::stopListening() {
    d_->listener.reset();
}

// Creates a program-side item whose type and array shape are fixed by the initial value; returns 0
// for an empty or duplicate name or when the node cannot be added.
ItemHandle Server::createItem(const std::string& name, const Variant& initialValue, int quality,
                              ItemAccess access) {
    if (name.empty() || d_->itemNamed(name)) {
        return 0;
    }
    Item item;
    item.value = initialValue;
    item.status = statusFromQuality(quality);
    item.sourceTimestamp = DateTime::now();
    item.access = access;
    item.type = initialValue.type();
    item.isArray = initialValue.isArray;
    ItemHandle handle = d_->nextHandle++;
    // Null-typed items get rank -2, arrays 1 and scalars -1; the access level is 3 for ReadWrite
    // and 1 otherwise.
    int32_t valueRank = item.type == BuiltinType::Null ? -2 : (item.isArray ? 1 : -1);
    uint8_t accessLevel = access == ItemAccess::ReadWrite ? 3 : 1;
    item.node = d_->space.addItem(name, handle, dataTypeOf(item.type), valueRank, accessLevel);
    if (!item.node) {
        return 0;
    }
    // Monitored items waiting for this name attach now, report the value, and being interest
    // they make the program asked for the item again, after this call has returned.
    if (auto wit = d_->waitingWatchers.find(name); wit != d_->waitingWatchers.end()) {
        item.watchers = std::move(wit->second);
        d_->waitingWatchers.erase(wit);
    }
    Item& stored = d_->items.emplace(handle, std::move(item)).first->second;
    ++d_->bulkChanges;
    d_->notifyItemChanged(stored);
    // A name with interest is asked for again from the ask timer, after this call has returned,
    // rather than re-entering the program from createItem.
    if (d_->interest.count(name)) {
        d_->pendingAsks.push_back(name);
        d_->askTimer->start();
    }
    return handle;
}

// Sets a new value and quality; false for an unknown handle or a value that cannot convert to the
// item's type and shape.
bool Server::updateItem(ItemHandle handle, const Variant& value, int quality) {
    auto it = d_->items.find(handle);
    if (it == d_->items.end()) {
        return false;
    }
    Item& item = it->second;
    // Same type and shape is assigned directly; anything else goes through convertVariant, e.g. an
    // Int32 update to a Double item.
    if (value.type() == item.type && value.isArray == item.isArray && value.dimensions.empty() &&
        (item.isArray || value.size() == 1)) {
        item.value = value; // the storage of the value before is reused
    } else {
        StatusCode error = Status::Good;
        auto converted = convertVariant(value, item.type, item.isArray, &error);
        if (!converted) {
            return false;
        }
        item.value = std::move(*converted);
    }
    item.status = statusFromQuality(quality);
    item.sourceTimestamp = DateTime::now();
    // A suspended item still stores the value, but watchers hear of it only when it is resumed.
    if (!item.suspended) {
        d_->notifyItemChanged(item, item.sourceTimestamp);
    }
    return true;
}

// Setting the same state again does nothing; resuming reports the value stored meanwhile.
void Server::suspendItem(ItemHandle handle, bool suspend) {
    auto it = d_->items.find(handle);
    if (it == d_->items.end() || it->second.suspended == suspend) {
        return;
    }
    it->second.suspended = suspend;
    if (!suspend) {
        d_->notifyItemChanged(it->second);
    }
}

bool Server::removeItem(ItemHandle handle) {
    auto it = d_->items.find(handle);
    if (it == d_->items.end()) {
        return false;
    }
    // The name is copied before erase destroys the item that owns the node pointer.
    std::string name = it->second.node->nodeId.text;
    if (!it->second.watchers.empty()) {
        // The item's watchers wait under its name, so a later createItem with the same name picks
        // them up again.
        auto& waiting = d_->waitingWatchers[name];
        waiting.insert(waiting.end(), it->second.watchers.begin(), it->second.watchers.end());
    }
    d_->space.removeItem(name);
    ++d_->bulkChanges;
    d_->items.erase(it);
    d_->notifyItemGone(name);
    return true;
}

bool Server::itemValue(ItemHandle handle, DataValue& out) const {
    auto it = d_->items.find(handle);
    if (it == d_->items.end()) {
        return false;
    }
    out = d_->itemDataValue(it->second);
    return true;
}

// Counts only activated sessions, not those created but never activated.
int Server::connectedClientCount() const {
    int n = 0;
    for (const auto& [key, s] : d_->sessions) {
        n += s->activated ? 1 : 0;
    }
    return n;
}

Server::Statistics Server::statistics() const {
    Statistics out;
    out.connections = d_->connections.size();
    out.sessions = d_->sessions.size();
    out.subscriptions = d_->subscriptions.size();
    out.monitoredItems = d_->monitoredItemCount;
    out.heldNotifications = d_->heldNotifications;
    out.items = d_->items.size();
    out.securityRejectedSessions = d_->diagnostics.securityRejectedSessions;
    for (const auto& [key, session] : d_->sessions) {
        out.queuedPublishRequests += session->publishQueue.size();
    }
    return out;
}

// Announces a shutdown, closes every session and channel, then reports the server as running again
// so clients may reconnect.
void Server::requestDisconnect() {
    d_->serverState = ServerRunState::Shutdown;
    d_->publishShutdownNotice();
    // Keys are collected first because closeSession removes sessions from the map being walked.
    std::vector<uint32_t> keys;
    for (const auto& [key, s] : d_->sessions) {
        keys.push_back(key);
    }
    for (uint32_t key : keys) {
        ++d_->diagnostics.sessionAborts;
        d_->closeSession(key, Status::BadShutdown);
    }
    // Held around sendError so closings caused by it are queued and flushed after the loop, not
    // while the connection map is iterated.
    ++d_->receiveDepth;
    for (auto& [id, conn] : d_->connections) {
        conn->channel->sendError(Status::BadShutdown, "server requested disconnect");
    }
    --d_->receiveDepth;
    if (d_->receiveDepth == 0) {
        d_->flushClosed();
    }
    d_->serverState = ServerRunState::Running; // clients may reconnect
}

// Closes every connection without closing sessions, which stay detached until they time out or are
// activated on a new channel.
void Server::dropConnections() {
    for (const auto& [id, conn] : d_->connections) {
        d_->closing.push_back(id);
    }
    // Inside a receive the closings wait for the outermost call to flush them.
    if (d_->receiveDepth == 0) {
        d_->flushClosed();
    }
}

void Server::setWriteHandler(std::function<void(ItemHandle, const Variant&)> handler) {
    d_->writeHandler = std::move(handler);
}

void Server::setItemAskedHandler(
    std::function<void(const std::string&, const std::string&)> handler) {
    d_->askedHandler = std::move(handler);
}

void Server::setItemReleasedHandler(std::function<void(ItemHandle)> handler) {
    d_->releasedHandler = std::move(handler);
}

void Server::setUserCheck(
    std::function<std::optional<UserRole>(const std::string&, const std::string&)> check) {
    d_->userCheck = std::move(check);
}

void Server::setAccountStamp(std::function<std::string(const std::string&)> stamp) {
    d_->accountStamp = std::move(stamp);
}

void Server::setSecurityEventHandler(std::function<void(const std::string&)> handler) {
    d_->securityEventHandler = std::move(handler);
}

// Null when no identity was loaded, e.g. without a PKI folder.
const Certificate* Server::certificate() const {
    return d_->channelSecurity.identity ? &d_->channelSecurity.identity->certificate : nullptr;
}

// Lets a caller run its own transport: bytes go in through receive, and sending and closing go
// through the given callbacks.
Server::ConnectionId Server::openConnection(std::function<void(std::string)> send,
                                            std::function<void()> close, std::string peer) {
    return d_->openConnection(std::move(send), std::move(close), std::move(peer));
}

void Server::receive(ConnectionId id, std::string_view bytes) {
    d_->receive(id, bytes);
}

void Server::closeConnection(ConnectionId id) {
    d_->closeConnection(id);
}

} // namespace opcua
