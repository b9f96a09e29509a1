#pragma once

// The cryptography of the secure channel (OpenSSL 3): security policies, key derivation,
// symmetric signing and encryption, RSA, certificates.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct evp_pkey_st EVP_PKEY;
typedef struct x509_st X509;

namespace opcua {

enum class SecurityMode : uint32_t { Invalid = 0, None = 1, Sign = 2, SignAndEncrypt = 3 };

struct SecurityPolicy {
    std::string_view uri;
    std::string_view name;                // the URI's fragment, as settings name it
    size_t signingKeyLength = 0;          // symmetric, HMAC-SHA256
    size_t encryptionKeyLength = 0;       // AES-CBC
    size_t blockSize = 16;                // AES block and IV
    size_t signatureLength = 32;          // HMAC-SHA256
    size_t nonceLength = 32;              // secure channel nonces
    bool oaepSha256 = false;              // RSA-OAEP with SHA-256 (else SHA-1)
    bool pss = false;                     // RSA-PSS-SHA256 signatures (else PKCS#1 v1.5)
    std::string_view encryptionAlgorithm; // the asymmetric one, as user tokens name it
    std::string_view signatureAlgorithm;  // the asymmetric one, as SignatureData names it
    uint8_t securityLevel = 0;
};

inline constexpr std::string_view kPolicyNoneUri =
    "http://opcfoundation.org/UA/SecurityPolicy#None";

// The policies with cryptography, strongest last.
const std::vector<SecurityPolicy>& securityPolicies();
const SecurityPolicy* findPolicy(std::string_view uriOrName);
std::string_view securityModeName(SecurityMode mode);
std::optional<SecurityMode> securityModeFromName(std::string_view name);

// Owned OpenSSL objects.
struct KeyFree {
    void operator()(EVP_PKEY* key) const;
};
struct X509Free {
    void operator()(X509* cert) const;
};
using KeyPtr = std::shared_ptr<EVP_PKEY>;

std::string sha1(std::string_view data);
std::string hmacSha256(std::string_view key, std::string_view data);
// P_SHA256 of the TLS PRF: secret and seed give length bytes.
std::string pSha256(std::string_view secret, std::string_view seed, size_t length);
// AES-CBC without padding; data is a whole number of blocks. False when OpenSSL refuses.
bool aesCbc(bool encrypt, std::string_view key, std::string_view iv, std::string& data);
std::string secureRandom(size_t n);

// Keys one side signs and encrypts with.
struct SymmetricKeys {
    std::string signingKey;
    std::string encryptionKey;
    std::string iv;
};
// The keys of the sender whose nonce is senderNonce: P_SHA256(receiverNonce, senderNonce).
SymmetricKeys deriveKeys(const SecurityPolicy& policy, std::string_view receiverNonce,
                         std::string_view senderNonce);

// RSA sizes and operations. Encryption and decryption work block by block.
size_t rsaKeyBytes(const EVP_PKEY* key);
size_t rsaPlainBlock(size_t keyBytes, bool oaepSha256);
std::optional<std::string> rsaEncrypt(EVP_PKEY* publicKey, bool oaepSha256, std::string_view plain);
std::optional<std::string> rsaDecrypt(EVP_PKEY* privateKey, bool oaepSha256,
                                      std::string_view cipher);
std::optional<std::string> rsaSign(EVP_PKEY* privateKey, bool pss, std::string_view data);
bool rsaVerify(EVP_PKEY* publicKey, bool pss, std::string_view data, std::string_view signature);

// An X.509 certificate as it travels (DER).
class Certificate {
public:
    static constexpr size_t kMaxDerSize = 32 * 1024;
    // Parses DER (bounded); nullopt when it is no certificate with an RSA key.
    static std::optional<Certificate> fromDer(std::string_view der);
    // DER or PEM from a file's bytes.
    static std::optional<Certificate> fromFileBytes(std::string_view bytes);

    const std::string& der() const { return der_; }
    const std::string& thumbprint() const { return thumbprint_; } // SHA-1 of the DER
    std::string thumbprintHex() const;
    EVP_PKEY* publicKey() const { return key_.get(); }
    size_t keyBytes() const { return rsaKeyBytes(key_.get()); }
    X509* x509() const { return cert_.get(); }
    std::string subject() const;
    std::string notAfter() const;
    // The URI of the subject alternative name, empty without one.
    std::string applicationUri() const;

private:
    std::string der_;
    std::string thumbprint_;
    std::shared_ptr<X509> cert_;
    KeyPtr key_;
};

// An RSA private key with its certificate: what the server proves itself with.
struct Identity {
    KeyPtr privateKey;
    Certificate certificate;
};

KeyPtr generateRsaKey(int bits);
std::optional<std::string> privateKeyToPem(EVP_PKEY* key);
KeyPtr privateKeyFromPem(std::string_view pem);
// A self-signed application instance certificate (SHA-256, 20 years) whose subject
// alternative name holds the application URI, the DNS names and the IP addresses.
std::optional<Certificate> makeSelfSignedCertificate(EVP_PKEY* key, const std::string& commonName,
                                                     const std::string& applicationUri,
                                                     const std::vector<std::string>& dnsNames,
                                                     const std::vector<std::string>& addresses);

std::string toHex(std::string_view bytes);
std::optional<std::string> fromHex(std::string_view hex);

} // namespace opcua
