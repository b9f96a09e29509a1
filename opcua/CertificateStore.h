#pragma once

#include "opcua/Crypto.h"
#include "opcua/StatusCodes.h"

#include <optional>
#include <string>
#include <vector>

namespace opcua {

// The PKI folder: own/ (the server's key and certificate), trusted/ and issuers/ (certs and
// crl), rejected/ (client certificates refused, for an administrator to move to trusted). Read
// again on every check, so that a certificate moved by hand counts at once.
class CertificateStore {
public:
    static constexpr size_t kMaxFiles = 1000;          // per folder
    static constexpr size_t kMaxFileSize = 128 * 1024; // certificates and CRLs
    static constexpr size_t kMaxRejected = 100;        // kept in rejected/, the newest

    explicit CertificateStore(std::string folder);

    const std::string& folder() const { return folder_; }
    std::string keyPath() const;
    std::string certificatePath() const;

    // The server's key and certificate; made at first use (RSA keyBits, SHA-256, the
    // application URI, DNS names and addresses in the subject alternative name).
    std::optional<Identity> loadOrCreateIdentity(const std::string& applicationName,
                                                 const std::string& applicationUri,
                                                 const std::vector<std::string>& dnsNames,
                                                 const std::vector<std::string>& addresses,
                                                 std::string* error, int keyBits = 2048);

    // Good when the certificate is in trusted/ or chains to it (with the CRL of each issuer);
    // a refused certificate (untrusted, revoked, revocation unknown) is stored in rejected/.
    // why: the reason of a refusal, for the log; stored: whether the certificate is in
    // rejected/ now (the oldest there make way at kMaxRejected).
    StatusCode check(const Certificate& certificate, std::string* why = nullptr,
                     bool* stored = nullptr);

    struct Entry {
        std::string list; // "trusted", "issuers" or "rejected"
        std::string path;
        Certificate certificate;
    };
    std::vector<Entry> entries() const;
    // Trusts a certificate of rejected/ named by its thumbprint (hexadecimal), or a DER or PEM
    // file named by its path.
    bool trust(const std::string& thumbprintOrFile, std::string* error);
    // Moves a trusted certificate (by thumbprint) to rejected/.
    bool reject(const std::string& thumbprint, std::string* error);

private:
    std::vector<Entry> read(const std::string& list) const;
    std::string certsFolder(const std::string& list) const;
    bool makeFolders(std::string* error) const;

    std::string folder_;
};

} // namespace opcua
