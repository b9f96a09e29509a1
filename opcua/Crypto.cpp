/*
 * Wraps OpenSSL for the secure channel: the table of supported security policies, SHA-1 and
 * HMAC-SHA256, P_SHA256 key derivation and AES-CBC without padding. It also provides RSA OAEP
 * encryption split into key-size blocks and RSA signatures with PKCS#1 v1.5 or PSS over SHA-256.
 * The Certificate type parses X.509 certificates from DER or PEM and gives access to their key,
 * thumbprint and fields. A self-signed certificate can be made for the server's identity. OpenSSL
 * objects are freed by the Owned, KeyPtr and X509 deleters, so early returns release everything
 * already allocated.
 */
#include "opcua/Crypto.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstring>

namespace opcua {

namespace {

const unsigned char* bytesFromHex(std::string_view s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

// One deleter with an overload per OpenSSL type, so Owned<T> always frees with the matching
// OpenSSL free function.
struct CtxFree {
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
    void operator()(BIO* b) const { BIO_free(b); }
    void operator()(X509_NAME* n) const { X509_NAME_free(n); }
    void operator()(GENERAL_NAMES* n) const { GENERAL_NAMES_free(n); }
};
template <typename T> using Owned = std::unique_ptr<T, CtxFree>;

KeyPtr wrapKey(EVP_PKEY* key) {
    return KeyPtr(key, KeyFree());
}

// Sets OAEP with the same digest for both the OAEP hash and MGF1: SHA-256 when oaepSha256 is set,
// SHA-1 otherwise. It must be called after the encrypt or decrypt init.
bool setRsaPadding(EVP_PKEY_CTX* ctx, bool oaepSha256) {
    if (EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING) <= 0) {
        return false;
    }
    const EVP_MD* md = oaepSha256 ? EVP_sha256() : EVP_sha1();
    return EVP_PKEY_CTX_set_rsa_oaep_md(ctx, md) > 0 && EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, md) > 0;
}

// PSS uses a salt as long as the digest and MGF1 over SHA-256. The other choice is PKCS#1 v1.5.
// The digest itself is set by the DigestSign or DigestVerify init.
bool setSignPadding(EVP_PKEY_CTX* ctx, bool pss) {
    if (!pss) {
        return EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) > 0;
    }
    return EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PSS_PADDING) > 0 &&
           EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx, RSA_PSS_SALTLEN_DIGEST) > 0 &&
           EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, EVP_sha256()) > 0;
}

} // namespace

void KeyFree::operator()(EVP_PKEY* key) const {
    EVP_PKEY_free(key);
}
void X509Free::operator()(X509* cert) const {
    X509_free(cert);
}

// Built once in a function-local static, so findPolicy can hand out pointers that stay valid for
// the whole program. Only the third entry sets oaepSha256 and pss; the other two keep the struct's
// defaults.
const std::vector<SecurityPolicy>& securityPolicies() {
    static const std::vector<SecurityPolicy> policies = [] {
        std::vector<SecurityPolicy> p(3);
        p[0].uri = "http://opcfoundation.org/UA/SecurityPolicy#Aes128_Sha256_RsaOaep";
        p[0].name = "Aes128_Sha256_RsaOaep";
        p[0].signingKeyLength = 32;
        p[0].encryptionKeyLength = 16;
        p[0].encryptionAlgorithm = "http://www.w3.org/2001/04/xmlenc#rsa-oaep";
        p[0].signatureAlgorithm = "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256";
        p[0].securityLevel = 2;
        p[1].uri = "http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256";
        p[1].name = "Basic256Sha256";
        p[1].signingKeyLength = 32;
        p[1].encryptionKeyLength = 32;
        p[1].encryptionAlgorithm = "http://www.w3.org/2001/04/xmlenc#rsa-oaep";
        p[1].signatureAlgorithm = "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256";
        p[1].securityLevel = 3;
        p[2].uri = "http://opcfoundation.org/UA/SecurityPolicy#Aes256_Sha256_RsaPss";
        p[2].name = "Aes256_Sha256_RsaPss";
        p[2].signingKeyLength = 32;
        p[2].encryptionKeyLength = 32;
        p[2].oaepSha256 = true;
        p[2].pss = true;
        p[2].encryptionAlgorithm = "http://opcfoundation.org/UA/security/rsa-oaep-sha2-256";
        p[2].signatureAlgorithm = "http://opcfoundation.org/UA/security/rsa-pss-sha2-256";
        p[2].securityLevel = 4;
        return p;
    }();
    return policies;
}

// Matches either the full policy URI or the short name, case-sensitively. Returns nullptr when
// neither matches.
const SecurityPolicy* findPolicy(std::string_view uriOrName) {
    for (const auto& p : securityPolicies()) {
        if (p.uri == uriOrName || p.name == uriOrName) {
            return &p;
        }
    }
    return nullptr;
}

std::string_view securityModeName(SecurityMode mode) {
    switch (mode) {
    case SecurityMode::None:
        return "None";
    case SecurityMode::Sign:
        return "Sign";
    case SecurityMode::SignAndEncrypt:
        return "SignAndEncrypt";
    // Reached for values that are not one of the three enumerators, for example a mode cast from
    // an out-of-range integer.
    default:
        return "Invalid";
    }
}

// The reverse of securityModeName, limited to the three valid modes, so "Invalid" maps to nullopt.
std::optional<SecurityMode> securityModeFromName(std::string_view name) {
    for (auto m : {SecurityMode::None, SecurityMode::Sign, SecurityMode::SignAndEncrypt}) {
        if (securityModeName(m) == name) {
            return m;
        }
    }
    return std::nullopt;
}

// Returns the 20 raw digest bytes, not hex. Certificate uses this as its thumbprint.
std::string sha1(std::string_view data) {
    std::string out(20, '\0');
    SHA1(bytesFromHex(data), data.size(), reinterpret_cast<unsigned char*>(out.data()));
    return out;
}

std::string hmacSha256(std::string_view key, std::string_view data) {
    std::string out(32, '\0');
    unsigned int len = 32;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), bytesFromHex(data), data.size(),
         reinterpret_cast<unsigned char*>(out.data()), &len);
    return out;
}

// a starts at A(1). Each round appends 32 bytes, so the loop runs ceil(length / 32) times. For
// length 80, three rounds give 96 bytes, which are cut to 80.
std::string pSha256(std::string_view secret, std::string_view seed, size_t length) {
    // A(0) = seed, A(i) = HMAC(secret, A(i-1)); output = HMAC(secret, A(i) + seed) ...
    std::string out;
    out.reserve(length + 32);
    std::string a = hmacSha256(secret, seed);
    while (out.size() < length) {
        std::string input = a;
        input.append(seed);
        out += hmacSha256(secret, input);
        a = hmacSha256(secret, a);
    }
    out.resize(length);
    return out;
}

// The key length picks AES-128 or AES-256; any other length fails. The IV must be 16 bytes and
// data a whole number of 16-byte blocks. Data is transformed in place at the same length.
bool aesCbc(bool encrypt, std::string_view key, std::string_view iv, std::string& data) {
    const EVP_CIPHER* cipher = key.size() == 16   ? EVP_aes_128_cbc()
                               : key.size() == 32 ? EVP_aes_256_cbc()
                                                  : nullptr;
    if (!cipher || iv.size() != 16 || data.size() % 16 != 0) {
        return false;
    }
    Owned<EVP_CIPHER_CTX> ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_CipherInit_ex(ctx.get(), cipher, nullptr, bytesFromHex(key), bytesFromHex(iv),
                                  encrypt ? 1 : 0) != 1) {
        return false;
    }
    // OpenSSL's own padding is switched off, because the chunk code pads with makePadding and
    // needs the length unchanged.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    int outLen = 0;
    auto* buffer = reinterpret_cast<unsigned char*>(data.data());
    if (!data.empty() &&
        EVP_CipherUpdate(ctx.get(), buffer, &outLen, buffer, static_cast<int>(data.size())) != 1) {
        return false;
    }
    int finalLen = 0;
    // With padding off, Final writes no bytes. It is still called so that any error is reported.
    // For empty data it is the only call.
    return EVP_CipherFinal_ex(ctx.get(), buffer + outLen, &finalLen) == 1;
}

std::string secureRandom(size_t n) {
    std::string out(n, '\0');
    // n == 0 gives an empty string without asking RAND_bytes.
    if (n > 0 &&
        RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1) {
        // Without randomness nothing may be keyed: fail closed with an unusable value.
        std::abort();
    }
    return out;
}

// One P_SHA256 stream keyed by receiverNonce and seeded with senderNonce is split in order into
// the signing key, the encryption key and the IV. Swapping the nonces gives different keys.
SymmetricKeys deriveKeys(const SecurityPolicy& policy, std::string_view receiverNonce,
                         std::string_view senderNonce) {
    const size_t total = policy.signingKeyLength + policy.encryptionKeyLength + policy.blockSize;
    const std::string bytes = pSha256(receiverNonce, senderNonce, total);
    SymmetricKeys k;
    k.signingKey = bytes.substr(0, policy.signingKeyLength);
    k.encryptionKey = bytes.substr(policy.signingKeyLength, policy.encryptionKeyLength);
    k.iv = bytes.substr(policy.signingKeyLength + policy.encryptionKeyLength, policy.blockSize);
    return k;
}

// For an RSA key this is the modulus size in bytes, for example 256 for 2048 bits. A null key
// gives 0, which callers treat as failure.
size_t rsaKeyBytes(const EVP_PKEY* key) {
    return key ? static_cast<size_t>(EVP_PKEY_get_size(key)) : 0;
}

// OAEP overhead is twice the hash length plus 2: 42 for SHA-1 and 66 for SHA-256. A 256-byte key
// therefore carries 214 or 190 plain bytes per block. Keys too small give 0.
size_t rsaPlainBlock(size_t keyBytes, bool oaepSha256) {
    const size_t overhead = oaepSha256 ? 66 : 42;
    return keyBytes > overhead ? keyBytes - overhead : 0;
}

// Encrypts plain in pieces of the plain block size, the last one possibly shorter. Each piece
// gives exactly keyBytes of cipher text. Empty plain gives an empty string.
std::optional<std::string> rsaEncrypt(EVP_PKEY* publicKey, bool oaepSha256,
                                      std::string_view plain) {
    const size_t keyBytes = rsaKeyBytes(publicKey);
    const size_t block = rsaPlainBlock(keyBytes, oaepSha256);
    if (block == 0) {
        return std::nullopt;
    }
    Owned<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new(publicKey, nullptr));
    if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) <= 0 || !setRsaPadding(ctx.get(), oaepSha256)) {
        return std::nullopt;
    }
    std::string out;
    out.reserve((plain.size() + block - 1) / block * keyBytes);
    for (size_t offset = 0; offset < plain.size(); offset += block) {
        const std::string_view piece = plain.substr(offset, block);
        // outLen is in/out: the space available going in, the bytes written coming out. Anything
        // other than keyBytes counts as failure.
        size_t outLen = keyBytes;
        const size_t at = out.size();
        out.resize(at + keyBytes);
        if (EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char*>(out.data() + at), &outLen,
                             bytesFromHex(piece), piece.size()) <= 0 ||
            outLen != keyBytes) {
            return std::nullopt;
        }
    }
    return out;
}

// The cipher must be whole key-size blocks. Each block decrypts to at most keyBytes, and only the
// real decrypted length is appended.
std::optional<std::string> rsaDecrypt(EVP_PKEY* privateKey, bool oaepSha256,
                                      std::string_view cipher) {
    const size_t keyBytes = rsaKeyBytes(privateKey);
    if (keyBytes == 0 || cipher.size() % keyBytes != 0) {
        return std::nullopt;
    }
    Owned<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new(privateKey, nullptr));
    if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) <= 0 || !setRsaPadding(ctx.get(), oaepSha256)) {
        return std::nullopt;
    }
    std::string out;
    out.reserve(cipher.size());
    std::string piece(keyBytes, '\0');
    for (size_t offset = 0; offset < cipher.size(); offset += keyBytes) {
        size_t outLen = keyBytes;
        if (EVP_PKEY_decrypt(ctx.get(), reinterpret_cast<unsigned char*>(piece.data()), &outLen,
                             bytesFromHex(cipher.substr(offset, keyBytes)), keyBytes) <= 0) {
            return std::nullopt;
        }
        out.append(piece.data(), outLen);
    }
    return out;
}

// pctx belongs to ctx and is freed with it. The first EVP_DigestSign call only asks for the
// signature length, and the second one signs.
std::optional<std::string> rsaSign(EVP_PKEY* privateKey, bool pss, std::string_view data) {
    Owned<EVP_MD_CTX> ctx(EVP_MD_CTX_new());
    EVP_PKEY_CTX* pctx = nullptr;
    if (!ctx || EVP_DigestSignInit(ctx.get(), &pctx, EVP_sha256(), nullptr, privateKey) != 1 ||
        !setSignPadding(pctx, pss)) {
        return std::nullopt;
    }
    size_t len = 0;
    if (EVP_DigestSign(ctx.get(), nullptr, &len, bytesFromHex(data), data.size()) != 1) {
        return std::nullopt;
    }
    std::string sig(len, '\0');
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &len,
                       bytesFromHex(data), data.size()) != 1) {
        return std::nullopt;
    }
    sig.resize(len);
    return sig;
}

bool rsaVerify(EVP_PKEY* publicKey, bool pss, std::string_view data, std::string_view signature) {
    Owned<EVP_MD_CTX> ctx(EVP_MD_CTX_new());
    EVP_PKEY_CTX* pctx = nullptr;
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), &pctx, EVP_sha256(), nullptr, publicKey) != 1 ||
        !setSignPadding(pctx, pss)) {
        return false;
    }
    // Only a result of 1 counts as valid. Both 0 (mismatch) and negative values (errors) give
    // false.
    return EVP_DigestVerify(ctx.get(), bytesFromHex(signature), signature.size(),
                            bytesFromHex(data), data.size()) == 1;
}

// Accepts only a single DER certificate of at most kMaxDerSize bytes with an RSA key from 128 to
// 1024 bytes (1024 to 8192 bits). The thumbprint is the SHA-1 of exactly these bytes.
std::optional<Certificate> Certificate::fromDer(std::string_view der) {
    if (der.empty() || der.size() > kMaxDerSize) {
        return std::nullopt;
    }
    const unsigned char* p = bytesFromHex(der);
    X509* raw = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    if (!raw) {
        return std::nullopt;
    }
    Certificate c;
    // Ownership is taken before the later checks, so every early return below frees the parsed
    // certificate.
    c.cert_ = std::shared_ptr<X509>(raw, X509Free());
    // Trailing bytes would make two encodings of one certificate.
    if (p != bytesFromHex(der) + der.size()) {
        return std::nullopt;
    }
    // X509_get_pubkey returns a new reference, which wrapKey takes over.
    EVP_PKEY* key = X509_get_pubkey(raw);
    if (!key) {
        return std::nullopt;
    }
    c.key_ = wrapKey(key);
    if (EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA || c.keyBytes() < 128 || c.keyBytes() > 1024) {
        return std::nullopt;
    }
    c.der_ = std::string(der);
    c.thumbprint_ = sha1(der);
    return c;
}

// PEM is recognised by the BEGIN CERTIFICATE marker anywhere in the bytes, and only the first
// certificate is read. It is re-encoded to DER, so the thumbprint and checks match fromDer. The 4x
// limit leaves room for base64 and the PEM lines.
std::optional<Certificate> Certificate::fromFileBytes(std::string_view bytes) {
    if (bytes.size() > 4 * kMaxDerSize) {
        return std::nullopt;
    }
    if (bytes.find("-----BEGIN CERTIFICATE-----") == std::string_view::npos) {
        return fromDer(bytes);
    }
    Owned<BIO> bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
    X509* raw = bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr;
    if (!raw) {
        return std::nullopt;
    }
    unsigned char* der = nullptr;
    const int len = i2d_X509(raw, &der);
    X509_free(raw);
    if (len <= 0) {
        return std::nullopt;
    }
    std::string out(reinterpret_cast<char*>(der), static_cast<size_t>(len));
    OPENSSL_free(der);
    return fromDer(out);
}

std::string Certificate::thumbprintHex() const {
    return toHex(thumbprint_);
}

// X509_NAME_oneline writes at most 511 characters plus the terminator, so a longer subject is cut
// short.
std::string Certificate::subject() const {
    char buffer[512] = {};
    X509_NAME_oneline(X509_get_subject_name(cert_.get()), buffer, sizeof buffer);
    return buffer;
}

// Gives the printed form of the expiry time, or an empty string when the BIO or printing fails.
std::string Certificate::notAfter() const {
    Owned<BIO> bio(BIO_new(BIO_s_mem()));
    if (!bio || ASN1_TIME_print(bio.get(), X509_get0_notAfter(cert_.get())) != 1) {
        return {};
    }
    char* data = nullptr;
    const long len = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(len));
}

// Returns the first URI entry of the subject alternative name. It is empty when there is no such
// extension or it holds no URI.
std::string Certificate::applicationUri() const {
    Owned<GENERAL_NAMES> names(static_cast<GENERAL_NAMES*>(
        X509_get_ext_d2i(cert_.get(), NID_subject_alt_name, nullptr, nullptr)));
    if (!names) {
        return {};
    }
    for (int i = 0; i < sk_GENERAL_NAME_num(names.get()); ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(names.get(), i);
        if (name->type == GEN_URI) {
            const ASN1_IA5STRING* uri = name->d.uniformResourceIdentifier;
            return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(uri)),
                               static_cast<size_t>(ASN1_STRING_length(uri)));
        }
    }
    return {};
}

// Yields a null KeyPtr when key generation fails.
KeyPtr generateRsaKey(int bits) {
    return wrapKey(EVP_RSA_gen(static_cast<unsigned int>(bits)));
}

// Writes the key as unencrypted PEM, since no cipher or passphrase is given.
std::optional<std::string> privateKeyToPem(EVP_PKEY* key) {
    Owned<BIO> bio(BIO_new(BIO_s_mem()));
    if (!bio ||
        PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        return std::nullopt;
    }
    char* data = nullptr;
    const long len = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(len));
}

// No passphrase callback is given. Keys that are not RSA are freed and refused.
KeyPtr privateKeyFromPem(std::string_view pem) {
    Owned<BIO> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio) {
        return nullptr;
    }
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr);
    if (!key) {
        return nullptr;
    }
    if (EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) {
        EVP_PKEY_free(key);
        return nullptr;
    }
    return wrapKey(key);
}

// Makes a version 3 certificate with a random positive 128-bit serial, valid from one hour ago for
// 20 × 365 days. Issuer equals subject. The application URI, DNS names and IP addresses go into
// the subject alternative name. It is signed with SHA-256 by the same key.
std::optional<Certificate> makeSelfSignedCertificate(EVP_PKEY* key, const std::string& commonName,
                                                     const std::string& applicationUri,
                                                     const std::vector<std::string>& dnsNames,
                                                     const std::vector<std::string>& addresses) {
    std::unique_ptr<X509, X509Free> cert(X509_new());
    if (!cert) {
        return std::nullopt;
    }
    // The version field counts from zero, so 2 means X.509 v3.
    X509_set_version(cert.get(), 2);
    const std::string serial = secureRandom(16);
    BIGNUM* bn = BN_bin2bn(bytesFromHex(serial), static_cast<int>(serial.size()), nullptr);
    BN_clear_bit(bn, 127); // a positive serial number
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    // Backdating by an hour lets a peer whose clock runs slightly behind accept the new
    // certificate.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 20L * 365 * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, bytesFromHex(commonName), -1, -1, 0);
    if (!dnsNames.empty()) {
        X509_NAME_add_entry_by_txt(name, "DC", MBSTRING_UTF8, bytesFromHex(dnsNames.front()), -1,
                                   -1, 0);
    }
    X509_set_issuer_name(cert.get(), name);

    std::string san = "URI:" + applicationUri;
    for (const auto& dns : dnsNames) {
        san += ",DNS:" + dns;
    }
    for (const auto& ip : addresses) {
        san += ",IP:" + ip;
    }
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    // Issuer and subject are both this certificate, so the subject key identifier "hash" is taken
    // from its own public key.
    X509V3_set_ctx(&v3, cert.get(), cert.get(), nullptr, nullptr, 0);
    const std::pair<int, std::string> extensions[] = {
        {NID_subject_alt_name, san},
        {NID_basic_constraints, "critical,CA:FALSE"},
        {NID_key_usage,
         "critical,digitalSignature,nonRepudiation,keyEncipherment,dataEncipherment,keyCertSign"},
        {NID_ext_key_usage, "serverAuth,clientAuth"},
        {NID_subject_key_identifier, "hash"},
    };
    for (const auto& [nid, value] : extensions) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value.c_str());
        if (!ext) {
            return std::nullopt;
        }
        X509_add_ext(cert.get(), ext, -1);
        X509_EXTENSION_free(ext);
    }
    if (X509_sign(cert.get(), key, EVP_sha256()) <= 0) {
        return std::nullopt;
    }
    unsigned char* der = nullptr;
    const int len = i2d_X509(cert.get(), &der);
    if (len <= 0) {
        return std::nullopt;
    }
    std::string out(reinterpret_cast<char*>(der), static_cast<size_t>(len));
    OPENSSL_free(der);
    // Parsing the result again applies the same RSA and size checks as any peer certificate, and
    // computes the thumbprint.
    return Certificate::fromDer(out);
}

// Lowercase, two digits per byte.
std::string toHex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// Accepts both upper- and lowercase digits. An odd length or any other character gives nullopt,
// and empty input gives an empty string.
std::optional<std::string> fromHex(std::string_view hex) {
    if (hex.size() % 2 != 0) {
        return std::nullopt;
    }
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        return -1;
    };
    std::string out;
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int hi = value(hex[i]);
        const int lo = value(hex[i + 1]);
        if (hi < 0 || lo < 0) {
            return std::nullopt;
        }
        out.push_back(static_cast<char>(hi << 4 | lo));
    }
    return out;
}

} // namespace opcua
