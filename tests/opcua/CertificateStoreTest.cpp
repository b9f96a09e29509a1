/*
 * Builds throwaway RSA certificate authorities with OpenSSL, writes their certificates and CRLs
 * into a temporary folder tree, and checks what CertificateStore::check answers for application
 * certificates. Authority makes a root or intermediate CA, issues client certificates with serial
 * numbers chosen by the test, and signs CRLs naming some of them. The fixture roots a store in a
 * fresh QTemporaryDir per test. put places files under trusted/, issuers/ or rejected/, and
 * rejected lists what the store set aside. The two shared authorities are made once per process
 * and used by every test that asks for them.
 */
#include "opcua/CertificateStore.h"

#include "opcua/Crypto.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <string>
#include <vector>

using namespace opcua;

namespace {

// One deleter type serves all OpenSSL objects held in unique_ptr; overload resolution picks the
// free function matching the pointer type.
struct Free {
    void operator()(X509* c) const { X509_free(c); }
    void operator()(X509_CRL* c) const { X509_CRL_free(c); }
    void operator()(ASN1_STRING* s) const { ASN1_STRING_free(s); } // times and integers
};

// Given a null output pointer, i2d_X509 allocates the buffer. The buffer is copied into a string
// and then released with OPENSSL_free.
std::string derOf(X509* cert) {
    unsigned char* der = nullptr;
    const int len = i2d_X509(cert, &der);
    std::string out(reinterpret_cast<char*>(der), static_cast<size_t>(len));
    OPENSSL_free(der);
    return out;
}

// The context names issuer and subject so that "hash" hashes the subject's key and "keyid:always"
// copies the issuer's subject key identifier. With no config database, values must be literal. A
// failing ASSERT returns only from this helper, not from the calling test.
void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
    ASSERT_NE(ext, nullptr) << value;
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A certificate authority, or an application certificate it issued (serial numbers chosen by
// the test, so that a CRL can name them).
struct Authority {
    KeyPtr key;
    std::unique_ptr<X509, Free> cert;
    std::string name;

    // A root (issuer null) or an intermediate authority issued by issuer.
    Authority(const std::string& commonName, const Authority* issuer = nullptr)
        : key(generateRsaKey(2048)), cert(X509_new()), name(commonName) {
        // Every authority uses serial 1.
        fill(cert.get(), commonName, 1, key.get());
        // A root is its own issuer.
        X509_set_issuer_name(cert.get(),
                             X509_get_subject_name(issuer ? issuer->cert.get() : cert.get()));
        X509* signer = issuer ? issuer->cert.get() : cert.get();
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        // The subject key identifier must come before the authority key identifier, because a
        // root's keyid:always reads it from this same certificate.
        addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
        addExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
        // Signing comes last, after every field and extension. It uses the issuer's key or, for a
        // root, its own.
        X509_sign(cert.get(), issuer ? issuer->key.get() : key.get(), EVP_sha256());
    }

    // Version 2 means X.509 v3, which extensions require. Validity runs from an hour ago for a
    // year, and a length of -1 lets OpenSSL measure the name itself.
    static void fill(X509* c, const std::string& commonName, long serial, EVP_PKEY* key) {
        X509_set_version(c, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(c), serial);
        X509_gmtime_adj(X509_getm_notBefore(c), -3600);
        X509_gmtime_adj(X509_getm_notAfter(c), 365L * 24 * 3600);
        X509_set_pubkey(c, key);
        X509_NAME_add_entry_by_txt(X509_get_subject_name(c), "CN", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(commonName.c_str()), -1,
                                   -1, 0);
    }

    std::string der() const { return derOf(cert.get()); }

    // Client certificates get CA:FALSE, the given key usage (by default including
    // digitalSignature), a URI subject alternative name urn:test:<name> and an authority key
    // identifier, but no subject key identifier. The result is parsed back through
    // Certificate::fromDer.
    Certificate issue(const std::string& commonName, long serial, int bits = 2048,
                      const char* keyUsage = "critical,digitalSignature,nonRepudiation,"
                                             "keyEncipherment,dataEncipherment") const {
        KeyPtr appKey = generateRsaKey(bits);
        std::unique_ptr<X509, Free> c(X509_new());
        fill(c.get(), commonName, serial, appKey.get());
        X509_set_issuer_name(c.get(), X509_get_subject_name(cert.get()));
        addExtension(c.get(), cert.get(), NID_basic_constraints, "critical,CA:FALSE");
        addExtension(c.get(), cert.get(), NID_key_usage, keyUsage);
        addExtension(c.get(), cert.get(), NID_subject_alt_name,
                     ("URI:urn:test:" + commonName).c_str());
        addExtension(c.get(), cert.get(), NID_authority_key_identifier, "keyid:always");
        X509_sign(c.get(), key.get(), EVP_sha256());
        return Certificate::fromDer(derOf(c.get())).value();
    }

    // A CRL of this authority, valid for a day, revoking the serial numbers.
    std::string crl(const std::vector<long>& revoked) const {
        std::unique_ptr<X509_CRL, Free> crl(X509_CRL_new());
        // Version 1 means a v2 CRL.
        X509_CRL_set_version(crl.get(), 1);
        X509_CRL_set_issuer_name(crl.get(), X509_get_subject_name(cert.get()));
        // Called with null, X509_gmtime_adj allocates a new time, owned here. lastUpdate lies a
        // minute back and nextUpdate a day ahead.
        std::unique_ptr<ASN1_TIME, Free> now(X509_gmtime_adj(nullptr, -60));
        std::unique_ptr<ASN1_TIME, Free> next(X509_gmtime_adj(nullptr, 24 * 3600));
        X509_CRL_set1_lastUpdate(crl.get(), now.get());
        X509_CRL_set1_nextUpdate(crl.get(), next.get());
        for (long serial : revoked) {
            X509_REVOKED* r = X509_REVOKED_new();
            std::unique_ptr<ASN1_INTEGER, Free> number(ASN1_INTEGER_new());
            ASN1_INTEGER_set(number.get(), serial);
            X509_REVOKED_set_serialNumber(r, number.get());
            X509_REVOKED_set_revocationDate(r, now.get());
            // add0 hands the entry to the CRL, so r is not freed here.
            X509_CRL_add0_revoked(crl.get(), r);
        }
        // Entries are put in serial order before signing, since the signature covers the encoded
        // list.
        X509_CRL_sort(crl.get());
        X509_CRL_sign(crl.get(), key.get(), EVP_sha256());
        unsigned char* der = nullptr;
        const int len = i2d_X509_CRL(crl.get(), &der);
        std::string out(reinterpret_cast<char*>(der), static_cast<size_t>(len));
        OPENSSL_free(der);
        return out;
    }
};

class CertificateStoreTest : public ::testing::Test {
protected:
    void put(const std::string& subfolder, const std::string& file, const std::string& bytes) {
        const QString dir = root.filePath(QString::fromStdString(subfolder));
        ASSERT_TRUE(QDir().mkpath(dir));
        QFile f(dir + "/" + QString::fromStdString(file));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }

    // Lists the file names in rejected/certs, joined by spaces. The result is empty when nothing
    // was refused and a single name when exactly one certificate was.
    std::string rejected() const {
        return QDir(root.filePath("rejected/certs")).entryList(QDir::Files).join(" ").toStdString();
    }

    // Declared before store, so the folder exists when the store is constructed from its path.
    QTemporaryDir root;
    CertificateStore store{root.path().toStdString()};
};

// Built on first use and shared by every test, so all tests see the same root key.
const Authority& rootAuthority() {
    static const Authority ca("Test Root CA");
    return ca;
}

const Authority& intermediate() {
    // Built after rootAuthority, whose key signs it.
    static const Authority ca("Test Plant CA", &rootAuthority());
    return ca;
}

} // namespace

// The CA's own certificate trusted, its CRL beside it: what it issued is accepted unless the
// CRL names it; refused certificates are kept for the administrator.
TEST_F(CertificateStoreTest, CertificatesOfATrustedAuthorityAreCheckedAgainstItsCrl) {
    put("trusted/certs", "root.der", rootAuthority().der());
    // The root's CRL revokes serial 13 only.
    put("trusted/crl", "root.crl", rootAuthority().crl({13}));
    const Certificate good = rootAuthority().issue("client-good", 12);
    const Certificate revoked = rootAuthority().issue("client-revoked", 13);

    EXPECT_EQ(store.check(good), Status::Good);
    // An accepted certificate leaves nothing in rejected/.
    EXPECT_EQ(rejected(), "");

    EXPECT_EQ(store.check(revoked), Status::BadCertificateRevoked);
    // The refused certificate is kept under its hex thumbprint with a .der suffix.
    EXPECT_EQ(rejected(), revoked.thumbprintHex() + ".der");
}

TEST_F(CertificateStoreTest, IntermediateAuthorityFromIssuersChainsToTheTrustedRoot) {
    put("trusted/certs", "root.der", rootAuthority().der());
    put("trusted/crl", "root.crl", rootAuthority().crl({}));
    // The intermediate sits only in issuers/, with its own CRL revoking serial 21. The root's CRL
    // is empty, so nothing above the intermediate is revoked.
    put("issuers/certs", "plant.der", intermediate().der());
    put("issuers/crl", "plant.crl", intermediate().crl({21}));

    EXPECT_EQ(store.check(intermediate().issue("client-good", 20)), Status::Good);
    const Certificate revoked = intermediate().issue("client-revoked", 21);
    EXPECT_EQ(store.check(revoked), Status::BadCertificateRevoked);
    EXPECT_EQ(rejected(), revoked.thumbprintHex() + ".der");
}

TEST_F(CertificateStoreTest, RefusedWithoutATrustedAnchorOrCrl) {
    const Authority stranger("Unknown CA");
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files; // folder/file, bytes
        Certificate client;
        StatusCode expected;
    };
    // Each case uses its own serial, from 30 to 32, and expects a different refusal.
    const Case cases[] = {
        {"issued by an authority the store does not know",
         {{"trusted/certs/root.der", rootAuthority().der()},
          {"trusted/crl/root.crl", rootAuthority().crl({})}},
         stranger.issue("client-stranger", 30),
         Status::BadCertificateUntrusted},
        // The issuers list only completes chains: its authorities are not trusted themselves.
        {"issued by an authority only in issuers",
         {{"issuers/certs/root.der", rootAuthority().der()},
          {"issuers/crl/root.crl", rootAuthority().crl({})}},
         rootAuthority().issue("client-issuers-only", 31),
         Status::BadCertificateUntrusted},
        {"issued by a trusted authority without a CRL",
         {{"trusted/certs/root.der", rootAuthority().der()}},
         rootAuthority().issue("client-no-crl", 32),
         Status::BadCertificateRevocationUnknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder per case, so rejected/ holds only this case's certificate.
        QTemporaryDir folder;
        for (const auto& [path, bytes] : c.files) {
            const QString file = folder.filePath(QString::fromStdString(path));
            ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(bytes.data(), static_cast<qint64>(bytes.size()));
        }
        CertificateStore s(folder.path().toStdString());
        EXPECT_EQ(s.check(c.client), c.expected);
        EXPECT_EQ(QDir(folder.filePath("rejected/certs")).entryList(QDir::Files).join(" "),
                  QString::fromStdString(c.client.thumbprintHex() + ".der"));
        // Moved to trusted by the administrator, it is accepted as itself.
        std::string error;
        // trust takes the thumbprint of a certificate in rejected/. Afterwards the same check
        // returns Good, even in the case whose issuer has no CRL.
        ASSERT_TRUE(s.trust(c.client.thumbprintHex(), &error)) << error;
        EXPECT_EQ(s.check(c.client), Status::Good);
    }
}

// Trusted by itself is not enough: the policies want keys of 2048 to 4096 bits that may sign,
// and the authority's CRL withdraws a certificate that is also in trusted/.
TEST_F(CertificateStoreTest, TrustedCertificatesStillNeedAUsableKeyAndNoRevocation) {
    put("trusted/certs", "root.der", rootAuthority().der());
    put("trusted/crl", "root.crl", rootAuthority().crl({41}));
    struct Case {
        const char* name;
        Certificate client;
        StatusCode expected;
        const char* why;
    };
    // The reason text must name the cause: "1024 bits" for the short key, and "digitalSignature"
    // for a key usage that lacks it.
    const Case cases[] = {
        {"a 1024-bit key", rootAuthority().issue("client-short", 40, 1024),
         Status::BadCertificateUseNotAllowed, "1024 bits"},
        {"revoked by its authority", rootAuthority().issue("client-revoked", 41),
         Status::BadCertificateRevoked, "revoked"},
        {"a key that may not sign",
         rootAuthority().issue("client-no-signing", 42, 2048,
                               "critical,keyEncipherment,dataEncipherment"),
         Status::BadCertificateUseNotAllowed, "digitalSignature"},
        {"a good one", rootAuthority().issue("client-good", 43), Status::Good, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each client is also put in trusted/, so check gets past trust and reaches the key and
        // revocation rules.
        put("trusted/certs", c.client.thumbprintHex() + ".der", c.client.der());
        std::string why;
        EXPECT_EQ(store.check(c.client, &why), c.expected);
        // An empty expected reason is found at position 0, so the good case checks only the
        // status.
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
}

// Made-up certificates filling rejected/ make way for a real client's, oldest first, so that an
// administrator can still trust it by its thumbprint.
TEST_F(CertificateStoreTest, RejectedKeepsTheNewestCertificates) {
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-1);
    // Fills rejected/ with kMaxRejected placeholder files whose timestamps start a day ago, one
    // second apart, so made-up-0 is the oldest.
    for (size_t i = 0; i < CertificateStore::kMaxRejected; ++i) {
        const std::string name = "made-up-" + std::to_string(i) + ".der";
        put("rejected/certs", name, "junk " + std::to_string(i));
        QFile f(root.filePath(QString::fromStdString("rejected/certs/" + name)));
        // The file is opened because setFileTime works on an open file.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(start.addSecs(static_cast<qint64>(i)),
                                  QFileDevice::FileModificationTime));
    }
    const Certificate client = rootAuthority().issue("client-new", 50);
    bool stored = false;
    // Nothing is in trusted/ here, so the client is refused; stored reports that its certificate
    // was written to rejected/.
    EXPECT_EQ(store.check(client, nullptr, &stored), Status::BadCertificateUntrusted);
    EXPECT_TRUE(stored);
    const QStringList files = QDir(root.filePath("rejected/certs")).entryList(QDir::Files);
    // The folder is still at the cap: only the oldest placeholder made way for the client's file,
    // and the next oldest stays.
    EXPECT_EQ(static_cast<size_t>(files.size()), CertificateStore::kMaxRejected);
    EXPECT_FALSE(files.contains("made-up-0.der"));
    EXPECT_TRUE(files.contains("made-up-1.der"));
    std::string error;
    // The new file remains available to be trusted by its thumbprint.
    EXPECT_TRUE(store.trust(client.thumbprintHex(), &error)) << error;
}
