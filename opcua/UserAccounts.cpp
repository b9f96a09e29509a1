/*
 * Keeps a list of user accounts with salted PBKDF2-HMAC-SHA256 password hashes, reads and writes
 * it as a whitespace-separated text file, and checks passwords against it. Text passes through
 * Fields, then parse checks each line and builds Account entries. text() writes the same format
 * back, so parse(text()) rebuilds the list; its header line starts with '#' and is skipped. load
 * and save wrap these with file access, while set, remove, find and verify work on the in-memory
 * vector, which keeps insertion order.
 */
#include "opcua/UserAccounts.h"

#include "opcua/Crypto.h"

#include <QFile>
#include <QSaveFile>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <sys/stat.h>

#include <algorithm>

namespace opcua {

namespace {

constexpr std::string_view kScheme = "pbkdf2-sha256";
// 32 bytes, the SHA-256 output size: parse rejects a stored hash of any other length, and verify
// compares exactly this many bytes.
constexpr size_t kHashLength = 32;
constexpr size_t kSaltLength = 16;

// Derives kHashLength raw bytes from the password and salt. The sizes are cast to int; verify caps
// the password at kMaxPasswordLength, and parse caps stored iteration counts at kMaxIterations.
std::string pbkdf2(std::string_view password, std::string_view salt, uint32_t iterations) {
    std::string out(kHashLength, '\0');
    PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                      reinterpret_cast<const unsigned char*>(salt.data()),
                      static_cast<int>(salt.size()), static_cast<int>(iterations), EVP_sha256(),
                      static_cast<int>(out.size()), reinterpret_cast<unsigned char*>(out.data()));
    return out;
}

// Splits on spaces and tabs and drops empty runs, so " a  b\tc" gives three fields. It stops after
// a seventh field, so a line of eight or more words still yields seven, which parse rejects
// because it wants exactly six.
std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < line.size() && out.size() <= 6) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
            ++i;
        }
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
            ++i;
        }
        if (i > start) {
            out.push_back(line.substr(start, i - start));
        }
    }
    return out;
}

} // namespace

// Any role other than Operator is written as "readonly", which keeps the output to the two names
// that roleFromName accepts.
std::string_view roleName(UserRole role) {
    return role == UserRole::Operator ? "operator" : "readonly";
}

std::optional<UserRole> roleFromName(std::string_view name) {
    if (name == "operator") {
        return UserRole::Operator;
    }
    if (name == "readonly") {
        return UserRole::ReadOnly;
    }
    return std::nullopt;
}

// Only ASCII is accepted: a name of 65 characters, or one with a space, a slash or a non-ASCII
// byte, is refused.
bool UserAccounts::validName(std::string_view name) {
    if (name.empty() || name.size() > kMaxNameLength) {
        return false;
    }
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '.' || c == '_' || c == '-' || c == '@';
    });
}

std::optional<UserAccounts> UserAccounts::parse(std::string_view text, std::string* error) {
    UserAccounts out;
    // load reads at most kMaxFileSize + 1 bytes, so an oversized file arrives here one byte too
    // long and is refused rather than cut short silently.
    if (text.size() > kMaxFileSize) {
        *error = "file too large";
        return std::nullopt;
    }
    size_t lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // When no newline is left, the rest becomes the last line and text becomes empty, ending
        // the loop; a trailing newline likewise ends it without an extra empty line.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Accepts CRLF line endings.
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        const auto fields = Fields(line);
        // Blank lines and lines whose first field starts with '#' are skipped but still counted,
        // so error line numbers match the file.
        if (fields.empty() || fields[0].front() == '#') {
            continue;
        }
        Account a;
        // Each field check is gated on exactly six fields, so a short line never indexes past the
        // vector; fields[0] always exists here because empty lines were skipped.
        auto role = fields.size() == 6 ? roleFromName(fields[1]) : std::nullopt;
        auto salt = fields.size() == 6 ? fromHex(fields[4]) : std::nullopt;
        auto hash = fields.size() == 6 ? fromHex(fields[5]) : std::nullopt;
        uint32_t iterations = 0;
        // Allowing at most eight digits keeps the decimal value below 100,000,000, inside
        // uint32_t, before the kMaxIterations check. For example, "100000" accumulates 1, 10, 100
        // and so on up to 100000.
        bool iterationsOk = fields.size() == 6 && !fields[3].empty() && fields[3].size() <= 8;
        for (char c : iterationsOk ? fields[3] : std::string_view()) {
            iterationsOk = iterationsOk && c >= '0' && c <= '9';
            iterations = iterations * 10 + static_cast<uint32_t>(c - '0');
        }
        // The whole file is rejected at the first bad line: a bad name, an unknown role, another
        // scheme, zero or too many iterations, a salt that is empty or over 64 bytes, a hash that
        // is not 32 bytes, a name already seen, or kMaxAccounts already read.
        if (!validName(fields[0]) || !role || fields[2] != kScheme || !iterationsOk ||
            iterations == 0 || iterations > kMaxIterations || !salt || salt->empty() ||
            salt->size() > 64 || !hash || hash->size() != kHashLength || out.find(fields[0]) ||
            out.accounts_.size() >= kMaxAccounts) {
            *error = "malformed account on line " + std::to_string(lineNumber);
            return std::nullopt;
        }
        a.name = std::string(fields[0]);
        a.role = *role;
        a.iterations = iterations;
        a.salt = std::move(*salt);
        a.hash = std::move(*hash);
        out.accounts_.push_back(std::move(a));
    }
    return out;
}

std::string UserAccounts::text() const {
    std::string out = "# OPC UA user accounts: NAME ROLE pbkdf2-sha256 ITERATIONS SALT HASH\n";
    for (const auto& a : accounts_) {
        out += a.name + " " + std::string(roleName(a.role)) + " " + std::string(kScheme) + " " +
               std::to_string(a.iterations) + " " + toHex(a.salt) + " " + toHex(a.hash) + "\n";
    }
    return out;
}

std::optional<UserAccounts> UserAccounts::load(const std::string& path, std::string* error) {
    QFile f(QString::fromStdString(path));
    if (!f.exists()) {
        // A missing file gives an empty list and leaves error untouched; only an existing file
        // that cannot be opened is an error.
        return UserAccounts();
    }
    if (!f.open(QIODevice::ReadOnly)) {
        *error = "cannot read " + path;
        return std::nullopt;
    }
    const QByteArray bytes = f.read(kMaxFileSize + 1);
    return parse(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), error);
}

bool UserAccounts::save(const std::string& path, std::string* error) const {
    const QString name = QString::fromStdString(path);
    // QSaveFile writes into a temporary file and replaces the target only on commit, so a failed
    // write leaves the old file in place.
    QSaveFile f(name);
    if (!f.open(QIODevice::WriteOnly)) {
        *error = "cannot write " + path;
        return false;
    }
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const std::string bytes = text();
    if (f.write(bytes.data(), static_cast<qint64>(bytes.size())) !=
            static_cast<qint64>(bytes.size()) ||
        !f.commit()) {
        *error = "cannot write " + path;
        return false;
    }
    ::chmod(QFile::encodeName(name).constData(), 0600);
    return true;
}

// A linear search by exact, case-sensitive name; the returned pointer stays valid only until
// accounts_ next changes.
const UserAccounts::Account* UserAccounts::find(std::string_view name) const {
    for (const auto& a : accounts_) {
        if (a.name == name) {
            return &a;
        }
    }
    return nullptr;
}

// Each call draws a fresh kSaltLength-byte salt, so setting the same password twice stores a
// different salt and hash. An existing name is replaced in place and keeps its position; otherwise
// the account is appended.
void UserAccounts::set(const std::string& name, UserRole role, std::string_view password,
                       uint32_t iterations) {
    Account a;
    a.name = name;
    a.role = role;
    a.iterations = iterations;
    a.salt = secureRandom(kSaltLength);
    a.hash = pbkdf2(password, a.salt, iterations);
    for (auto& existing : accounts_) {
        if (existing.name == name) {
            existing = std::move(a);
            return;
        }
    }
    accounts_.push_back(std::move(a));
}

bool UserAccounts::remove(std::string_view name) {
    auto it = std::find_if(accounts_.begin(), accounts_.end(),
                           [&](const Account& a) { return a.name == name; });
    if (it == accounts_.end()) {
        return false;
    }
    accounts_.erase(it);
    return true;
}

std::optional<UserRole> UserAccounts::verify(std::string_view name,
                                             std::string_view password) const {
    const Account* a = find(name);
    // Overlong passwords are refused before any hashing, which bounds the work done per call.
    if (password.size() > kMaxPasswordLength) {
        return std::nullopt;
    }
    // An unknown name costs the same hashing time as a known one.
    static const std::string dummySalt(kSaltLength, '\0');
    const std::string hash =
        pbkdf2(password, a ? a->salt : dummySalt, a ? a->iterations : kDefaultIterations);
    // CRYPTO_memcmp takes the same time wherever the bytes differ. a is tested first, so the hash
    // computed for an unknown name is never compared.
    if (!a || CRYPTO_memcmp(hash.data(), a->hash.data(), kHashLength) != 0) {
        return std::nullopt;
    }
    return a->role;
}

} // namespace opcua
