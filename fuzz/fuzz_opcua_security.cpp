// The decoders of secured OPC UA input: the first byte picks an asymmetric (OPN) chunk into a
// channel that offers every policy, a symmetric chunk opened with fixed keys under each policy
// and mode, a client certificate, or a user accounts file.
#include "opcua/ChunkSecurity.h"
#include "opcua/Crypto.h"
#include "opcua/SecureChannel.h"
#include "opcua/UserAccounts.h"
#include "tests/opcua/UaTestClient.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace opcua;

namespace {

const Identity& serverIdentity() {
    static const Identity id = [] {
        Identity i;
        i.privateKey = generateRsaKey(2048);
        i.certificate = *makeSelfSignedCertificate(i.privateKey.get(), "fuzz", "urn:fuzz",
                                                   {"localhost"}, {"127.0.0.1"});
        return i;
    }();
    return id;
}

void asymmetric(std::string_view bytes) {
    ChannelSecurity security;
    security.identity = serverIdentity();
    for (const auto& p : securityPolicies()) {
        security.secured.emplace_back(&p, SecurityMode::Sign);
        security.secured.emplace_back(&p, SecurityMode::SignAndEncrypt);
    }
    security.checkCertificate = [](const Certificate&, const std::string&) { return Status::Good; };
    SecureChannel channel(
        1, {[](std::string) {}, [] {}, [](uint32_t, std::string_view) {}},
        [] { return int64_t{0}; }, TransportLimits{}, &security);
    channel.receive(uatest::helloChunk(65535, 65535));
    channel.receive(bytes);
    // The same bytes as an OPN chunk from the server's own certificate.
    if (auto header = readAsymmetricHeader(bytes)) {
        std::string plain;
        for (const auto& p : securityPolicies()) {
            openAsymmetric(p, serverIdentity().privateKey.get(), serverIdentity().certificate,
                           bytes, *header, plain);
        }
    }
}

void symmetric(std::string_view bytes) {
    if (bytes.size() < 1) {
        return;
    }
    const auto& policies = securityPolicies();
    const SecurityPolicy& policy = policies[static_cast<uint8_t>(bytes[0]) % policies.size()];
    const SecurityMode mode = (bytes[0] & 0x10) ? SecurityMode::SignAndEncrypt : SecurityMode::Sign;
    const SymmetricKeys keys = deriveKeys(policy, std::string(32, '\x01'), std::string(32, '\x02'));
    const std::string_view chunk = bytes.substr(1);
    std::string plain;
    openSymmetric(&policy, mode, keys, chunk, plain);
    // A chunk sealed with the right keys around the input must open to the same content.
    if (chunk.size() >= 8 && chunk.size() < 60000) {
        const std::string sealed = sealSymmetric(&policy, mode, keys, "MSG", 'F', 1, 1, chunk);
        if (!openSymmetric(&policy, mode, keys, sealed, plain) || plain != chunk) {
            __builtin_trap();
        }
    }
}

void certificateInput(std::string_view bytes) {
    for (auto cert : {Certificate::fromDer(bytes), Certificate::fromFileBytes(bytes)}) {
        if (cert) {
            cert->applicationUri();
            cert->subject();
            cert->notAfter();
        }
    }
}

void accounts(std::string_view bytes) {
    std::string error;
    if (auto accounts = UserAccounts::parse(bytes, &error)) {
        auto again = UserAccounts::parse(accounts->text(), &error);
        if (!again || again->accounts().size() != accounts->accounts().size()) {
            __builtin_trap();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 4) {
    case 0:
        asymmetric(bytes);
        break;
    case 1:
        symmetric(bytes);
        break;
    case 2:
        certificateInput(bytes);
        break;
    default:
        accounts(bytes);
        break;
    }
    return 0;
}
