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

const Identity& ServerIdentity() {
    static const Identity id = [] {
        Identity i;
        i.privateKey = GenerateRsaKey(2048);
        i.certificate = *MakeSelfSignedCertificate(i.privateKey.get(), "fuzz", "urn:fuzz",
                                                   {"localhost"}, {"127.0.0.1"});
        return i;
    }();
    return id;
}

void Asymmetric(std::string_view bytes) {
    ChannelSecurity security;
    security.identity = ServerIdentity();
    for (const auto& p : SecurityPolicies()) {
        security.secured.emplace_back(&p, SecurityMode::Sign);
        security.secured.emplace_back(&p, SecurityMode::SignAndEncrypt);
    }
    security.checkCertificate = [](const Certificate&, const std::string&) { return Status::Good; };
    SecureChannel channel(
        1, {[](std::string) {}, [] {}, [](uint32_t, std::string_view) {}},
        [] { return int64_t{0}; }, TransportLimits{}, &security);
    channel.receive(uatest::HelloChunk(65535, 65535));
    channel.receive(bytes);
    // The same bytes as an OPN chunk from the server's own certificate.
    if (auto header = ReadAsymmetricHeader(bytes)) {
        std::string plain;
        for (const auto& p : SecurityPolicies()) {
            OpenAsymmetric(p, ServerIdentity().privateKey.get(), ServerIdentity().certificate,
                           bytes, *header, plain);
        }
    }
}

void Symmetric(std::string_view bytes) {
    if (bytes.size() < 1) {
        return;
    }
    const auto& policies = SecurityPolicies();
    const SecurityPolicy& policy = policies[static_cast<uint8_t>(bytes[0]) % policies.size()];
    const SecurityMode mode = (bytes[0] & 0x10) ? SecurityMode::SignAndEncrypt : SecurityMode::Sign;
    const SymmetricKeys keys = DeriveKeys(policy, std::string(32, '\x01'), std::string(32, '\x02'));
    const std::string_view chunk = bytes.substr(1);
    std::string plain;
    OpenSymmetric(&policy, mode, keys, chunk, plain);
    // A chunk sealed with the right keys around the input must open to the same content.
    if (chunk.size() >= 8 && chunk.size() < 60000) {
        const std::string sealed = SealSymmetric(&policy, mode, keys, "MSG", 'F', 1, 1, chunk);
        if (!OpenSymmetric(&policy, mode, keys, sealed, plain) || plain != chunk) {
            __builtin_trap();
        }
    }
}

void CertificateInput(std::string_view bytes) {
    for (auto cert : {Certificate::FromDer(bytes), Certificate::FromFileBytes(bytes)}) {
        if (cert) {
            cert->applicationUri();
            cert->subject();
            cert->notAfter();
        }
    }
}

void Accounts(std::string_view bytes) {
    std::string error;
    if (auto accounts = UserAccounts::Parse(bytes, &error)) {
        auto again = UserAccounts::Parse(accounts->text(), &error);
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
        Asymmetric(bytes);
        break;
    case 1:
        Symmetric(bytes);
        break;
    case 2:
        CertificateInput(bytes);
        break;
    default:
        Accounts(bytes);
        break;
    }
    return 0;
}
