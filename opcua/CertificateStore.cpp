/*
 * Manages a folder-based certificate store: the application's own key and certificate under own/,
 * plus trusted, issuers and rejected lists holding certificate files, with revocation lists for
 * trusted and issuers. loadOrCreateIdentity reuses or generates the key and a self-signed
 * certificate. check judges a peer certificate against the lists and files rejected ones, while
 * trust and reject move certificates between lists by thumbprint. Reads go through readSmallFile
 * and filesOf, which cap file size and file count; writes go through writeFile, which replaces a
 * file whole. The lists are re-read from disk on each call.
 */
#include "opcua/CertificateStore.h"

#include "opcua/Logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace opcua {

namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// Refuses a file whose size exceeds limit, checking both before and after reading. It asks for
// limit + 1 bytes so that a file that grew after open still reads as too big; with limit 10, an
// 11-byte file is refused. A file that cannot be opened also gives nullopt.
std::optional<std::string> readSmallFile(const QString& path, size_t limit) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() > static_cast<qint64>(limit)) {
        return std::nullopt;
    }
    const QByteArray bytes = f.read(static_cast<qint64>(limit) + 1);
    if (bytes.size() > static_cast<qsizetype>(limit)) {
        return std::nullopt;
    }
    return bytes.toStdString();
}

// QSaveFile writes to a temporary file and replaces path only on commit, so a failed or short
// write leaves any earlier file intact. For secret files, owner-only access is requested before
// writing and enforced again as mode 0600 on the committed file.
bool writeFile(const QString& path, std::string_view bytes, bool secret) {
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        return false;
    }
    if (secret) {
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    if (f.write(bytes.data(), static_cast<qint64>(bytes.size())) !=
        static_cast<qint64>(bytes.size())) {
        f.cancelWriting();
        return false;
    }
    if (!f.commit()) {
        return false;
    }
    if (secret) {
        ::chmod(QFile::encodeName(path).constData(), 0600);
    }
    return true;
}

// Names are sorted, so when more than kMaxFiles exist, the same alphabetically first ones are kept
// on every call; the result holds full paths.
QStringList filesOf(const QString& folder) {
    QDir dir(folder);
    QStringList names = dir.entryList(QDir::Files, QDir::Name);
    if (static_cast<size_t>(names.size()) > CertificateStore::kMaxFiles) {
        names = names.mid(0, static_cast<qsizetype>(CertificateStore::kMaxFiles));
    }
    QStringList out;
    for (const QString& n : names) {
        out << dir.filePath(n);
    }
    return out;
}

// One deleter type for every OpenSSL object held in a unique_ptr here; overload resolution picks
// the matching free function.
struct StoreFree {
    void operator()(X509_STORE* s) const { X509_STORE_free(s); }
    void operator()(X509_STORE_CTX* c) const { X509_STORE_CTX_free(c); }
    void operator()(STACK_OF(X509) * s) const { sk_X509_free(s); }
    void operator()(X509_CRL* c) const { X509_CRL_free(c); }
    void operator()(BIO* b) const { BIO_free(b); }
};

// Parses as PEM when the bytes contain a CRL header and as DER otherwise. A parse failure gives
// null, which callers skip.
std::unique_ptr<X509_CRL, StoreFree> parseCrl(const std::string& bytes) {
    std::unique_ptr<BIO, StoreFree> bio(
        BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
    if (!bio) {
        return nullptr;
    }
    X509_CRL* crl = nullptr;
    if (bytes.find("-----BEGIN X509 CRL-----") != std::string::npos) {
        crl = PEM_read_bio_X509_CRL(bio.get(), nullptr, nullptr, nullptr);
    } else {
        crl = d2i_X509_CRL_bio(bio.get(), nullptr);
    }
    return std::unique_ptr<X509_CRL, StoreFree>(crl);
}

} // namespace

CertificateStore::CertificateStore(std::string folder) : folder_(std::move(folder)) {}

std::string CertificateStore::keyPath() const {
    return folder_ + "/own/private/key.pem";
}

std::string CertificateStore::certificatePath() const {
    return folder_ + "/own/certs/cert.der";
}

std::string CertificateStore::certsFolder(const std::string& list) const {
    return folder_ + "/" + list + "/certs";
}

// Creates every folder of the store layout and stops at the first that fails; afterwards the
// private key folder is restricted to its owner.
bool CertificateStore::makeFolders(std::string* error) const {
    for (const char* sub : {"own/certs", "own/private", "trusted/certs", "trusted/crl",
                            "issuers/certs", "issuers/crl", "rejected/certs"}) {
        if (!QDir().mkpath(Q(folder_ + "/" + sub))) {
            if (error) {
                *error = "cannot create " + folder_ + "/" + sub;
            }
            return false;
        }
    }
    ::chmod(QFile::encodeName(Q(folder_ + "/own/private")).constData(), 0700);
    return true;
}

// A stored key is kept whenever it parses. The certificate is reused only if it loads and its
// public key matches that key; otherwise a new self-signed certificate is made for the same key.
// Without a usable key file, including one that fails to parse, a keyBits key is generated and
// overwrites the key file before the certificate is made.
std::optional<Identity> CertificateStore::loadOrCreateIdentity(
    const std::string& applicationName, const std::string& applicationUri,
    const std::vector<std::string>& dnsNames, const std::vector<std::string>& addresses,
    std::string* error, int keyBits) {
    if (!makeFolders(error)) {
        return std::nullopt;
    }
    Identity id;
    if (auto pem = readSmallFile(Q(keyPath()), kMaxFileSize)) {
        id.privateKey = privateKeyFromPem(*pem);
    }
    if (id.privateKey) {
        auto der = readSmallFile(Q(certificatePath()), kMaxFileSize);
        auto cert = der ? Certificate::fromDer(*der) : std::nullopt;
        // EVP_PKEY_eq returns 1 only for equal keys, so a certificate made for another key falls
        // through to regeneration.
        if (cert && EVP_PKEY_eq(cert->publicKey(), id.privateKey.get()) == 1) {
            id.certificate = std::move(*cert);
            return id;
        }
    } else {
        id.privateKey = generateRsaKey(keyBits);
        auto pem = id.privateKey ? privateKeyToPem(id.privateKey.get()) : std::nullopt;
        if (!pem || !writeFile(Q(keyPath()), *pem, true)) {
            if (error) {
                *error = "cannot write the private key " + keyPath();
            }
            return std::nullopt;
        }
    }
    auto cert = makeSelfSignedCertificate(id.privateKey.get(), applicationName, applicationUri,
                                          dnsNames, addresses);
    if (!cert || !writeFile(Q(certificatePath()), cert->der(), false)) {
        if (error) {
            *error = "cannot write the certificate " + certificatePath();
        }
        return std::nullopt;
    }
    qCInfo(lcUa) << "application instance certificate created:" << certificatePath().c_str();
    id.certificate = std::move(*cert);
    return id;
}

// Files that cannot be read or parsed are skipped silently, so one bad file does not hide the
// rest.
std::vector<CertificateStore::Entry> CertificateStore::read(const std::string& list) const {
    std::vector<Entry> out;
    for (const QString& path : filesOf(Q(certsFolder(list)))) {
        auto bytes = readSmallFile(path, kMaxFileSize);
        auto cert = bytes ? Certificate::fromFileBytes(*bytes) : std::nullopt;
        if (cert) {
            out.push_back({list, path.toStdString(), std::move(*cert)});
        }
    }
    return out;
}

std::vector<CertificateStore::Entry> CertificateStore::entries() const {
    std::vector<Entry> out;
    for (const char* list : {"trusted", "issuers", "rejected"}) {
        auto part = read(list);
        std::move(part.begin(), part.end(), std::back_inserter(out));
    }
    return out;
}

// Checks run in order: validity period, key size, key usage, exact trust by thumbprint, then chain
// verification. The first three return early without storing the certificate; only the later
// failures reach the rejected folder. The result stays BadCertificateUntrusted unless chain
// verification reports revocation or a missing CRL.
StatusCode CertificateStore::check(const Certificate& certificate, std::string* why, bool* stored) {
    if (stored) {
        *stored = false;
    }
    auto reason = [why](std::string text) {
        if (why) {
            *why = std::move(text);
        }
    };
    StatusCode result = Status::BadCertificateUntrusted;
    reason("not trusted");
    // X509_cmp_current_time gives 1 for a time after now, -1 for a time before now and 0 on error.
    // So a notBefore in the future, an expired notAfter or an unreadable time all fail here.
    if (X509_cmp_current_time(X509_get0_notBefore(certificate.x509())) >= 0 ||
        X509_cmp_current_time(X509_get0_notAfter(certificate.x509())) <= 0) {
        reason("not valid now");
        return Status::BadCertificateTimeInvalid;
    }
    // Every policy offered wants 2048 to 4096 bits, and the key signs the channel's messages.
    const size_t bits = certificate.keyBytes() * 8;
    // keyBytes of 256 gives 2048 bits and 512 gives 4096, both accepted; 128 gives 1024 bits and
    // is refused.
    if (bits < 2048 || bits > 4096) {
        reason("RSA key of " + std::to_string(bits) + " bits, 2048 to 4096 wanted");
        return Status::BadCertificateUseNotAllowed;
    }
    // OpenSSL reports all usage bits when the certificate has no key usage extension, so such a
    // certificate passes this test.
    if ((X509_get_key_usage(certificate.x509()) & KU_DIGITAL_SIGNATURE) == 0) {
        reason("key usage without digitalSignature");
        return Status::BadCertificateUseNotAllowed;
    }
    // CRLs from both lists are pooled, and files that fail to load or parse are skipped.
    std::vector<std::unique_ptr<X509_CRL, StoreFree>> crls;
    for (const char* list : {"trusted", "issuers"}) {
        for (const QString& path : filesOf(Q(folder_ + "/" + list + "/crl"))) {
            auto bytes = readSmallFile(path, kMaxFileSize);
            auto crl = bytes ? parseCrl(*bytes) : nullptr;
            if (crl) {
                crls.push_back(std::move(crl));
            }
        }
    }
    const auto trusted = read("trusted");
    for (const auto& e : trusted) {
        if (e.certificate.thumbprint() != certificate.thumbprint()) {
            continue;
        }
        // Trusted by itself, but its authority's list still withdraws it.
        for (const auto& crl : crls) {
            // Every pooled CRL is consulted, whichever authority issued it, and only a lookup
            // result of 1 counts as revoked.
            X509_REVOKED* entry = nullptr;
            if (X509_CRL_get0_by_cert(crl.get(), &entry, certificate.x509()) == 1) {
                reason("in trusted, but revoked by its authority's CRL");
                return Status::BadCertificateRevoked;
            }
        }
        reason({});
        return Status::Good;
    }
    // Issued by a trusted authority: the chain is checked with the CRL of every issuer.
    if (!trusted.empty()) {
        // Trusted certificates become the store's anchors and issuers an untrusted pool for
        // building the chain. With CRL_CHECK_ALL, every certificate in the chain needs a CRL, so a
        // chain through an authority without one ends in UNABLE_TO_GET_CRL.
        std::unique_ptr<X509_STORE, StoreFree> store(X509_STORE_new());
        std::unique_ptr<STACK_OF(X509), StoreFree> chain(sk_X509_new_null());
        for (const auto& e : trusted) {
            X509_STORE_add_cert(store.get(), e.certificate.x509());
        }
        const auto issuers = read("issuers");
        for (const auto& e : issuers) {
            sk_X509_push(chain.get(), e.certificate.x509());
        }
        for (const auto& crl : crls) {
            X509_STORE_add_crl(store.get(), crl.get());
        }
        X509_STORE_set_flags(store.get(), X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL);
        // Declared after the store and chain, the context is destroyed before the objects it
        // refers to.
        std::unique_ptr<X509_STORE_CTX, StoreFree> ctx(X509_STORE_CTX_new());
        if (ctx &&
            X509_STORE_CTX_init(ctx.get(), store.get(), certificate.x509(), chain.get()) == 1) {
            if (X509_verify_cert(ctx.get()) == 1) {
                reason({});
                return Status::Good;
            }
            // Any other verification error keeps BadCertificateUntrusted and the reason "not
            // trusted".
            switch (X509_STORE_CTX_get_error(ctx.get())) {
            case X509_V_ERR_CERT_REVOKED:
                result = Status::BadCertificateRevoked;
                reason("revoked by its authority's CRL");
                break;
            case X509_V_ERR_UNABLE_TO_GET_CRL:
                result = Status::BadCertificateRevocationUnknown;
                reason("no CRL of an authority of its chain");
                break;
            default:
                break;
            }
        }
    }
    // Kept (revoked ones too) for an administrator to judge; bounded so that a stream of made-up
    // certificates cannot fill the disk, newest kept so that it cannot keep a real client out.
    const QString rejectedFolder = Q(certsFolder("rejected"));
    // The file is named by thumbprint, so the same certificate presented again is not rewritten
    // and still counts as stored.
    const QString target = rejectedFolder + "/" + Q(certificate.thumbprintHex()) + ".der";
    bool kept = QFileInfo::exists(target);
    if (!kept) {
        QDir().mkpath(rejectedFolder);
        const QFileInfoList oldestFirst =
            QDir(rejectedFolder).entryInfoList(QDir::Files, QDir::Time | QDir::Reversed);
        // Removes the oldest files until kMaxRejected - 1 remain, making room for the new one.
        // With kMaxRejected at 100 and 100 files, only i = 0 runs, deleting one file.
        for (qsizetype i = 0; i + static_cast<qsizetype>(kMaxRejected) <= oldestFirst.size(); ++i) {
            QFile::remove(oldestFirst[i].filePath());
        }
        kept = writeFile(target, certificate.der(), false);
    }
    if (stored) {
        *stored = kept;
    }
    return result;
}

// Accepts either the thumbprint of a rejected certificate, matched after lowercasing the input, or
// a path to a certificate file; a rejected match is preferred. A rejected source file is deleted
// only after its copy in trusted is written, and a file given by path is left in place.
bool CertificateStore::trust(const std::string& thumbprintOrFile, std::string* error) {
    std::string error_;
    if (!makeFolders(&error_)) {
        *error = error_;
        return false;
    }
    std::optional<Certificate> cert;
    QString from;
    const std::string wanted = QString::fromStdString(thumbprintOrFile).toLower().toStdString();
    // If several rejected files match, the last one in name order is used.
    for (const auto& e : read("rejected")) {
        if (e.certificate.thumbprintHex() == wanted) {
            cert = e.certificate;
            from = Q(e.path);
        }
    }
    if (!cert && QFileInfo(Q(thumbprintOrFile)).isFile()) {
        auto bytes = readSmallFile(Q(thumbprintOrFile), kMaxFileSize);
        cert = bytes ? Certificate::fromFileBytes(*bytes) : std::nullopt;
        if (!cert) {
            *error = "not a certificate with an RSA key: " + thumbprintOrFile;
            return false;
        }
    }
    if (!cert) {
        *error = "no rejected certificate with the thumbprint " + thumbprintOrFile;
        return false;
    }
    const QString target = Q(certsFolder("trusted")) + "/" + Q(cert->thumbprintHex()) + ".der";
    if (!writeFile(target, cert->der(), false)) {
        *error = "cannot write " + target.toStdString();
        return false;
    }
    if (!from.isEmpty()) {
        QFile::remove(from);
    }
    return true;
}

// The copy is written to rejected before the trusted file is removed, so a failed write leaves the
// certificate trusted. A failed remove is reported even though the rejected copy already exists.
bool CertificateStore::reject(const std::string& thumbprint, std::string* error) {
    const std::string wanted = QString::fromStdString(thumbprint).toLower().toStdString();
    for (const auto& e : read("trusted")) {
        if (e.certificate.thumbprintHex() != wanted) {
            continue;
        }
        QDir().mkpath(Q(certsFolder("rejected")));
        const QString target = Q(certsFolder("rejected")) + "/" + Q(wanted) + ".der";
        if (!writeFile(target, e.certificate.der(), false) || !QFile::remove(Q(e.path))) {
            *error = "cannot move " + e.path + " to rejected";
            return false;
        }
        return true;
    }
    *error = "no trusted certificate with the thumbprint " + thumbprint;
    return false;
}

} // namespace opcua
