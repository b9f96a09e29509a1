#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace opcua {

// What a user may do: read only, or read and write as the items allow.
enum class UserRole { ReadOnly, Operator };

std::string_view roleName(UserRole role);
std::optional<UserRole> roleFromName(std::string_view name);

// User accounts with salted PBKDF2-HMAC-SHA256 hashes, never the passwords. The file holds one
// account a line: "NAME ROLE pbkdf2-sha256 ITERATIONS SALT HASH" (salt and hash hexadecimal).
class UserAccounts {
public:
    static constexpr size_t kMaxFileSize = 1 << 20;
    static constexpr size_t kMaxAccounts = 1000;
    static constexpr size_t kMaxNameLength = 64;
    static constexpr size_t kMaxPasswordLength = 1024;
    static constexpr uint32_t kDefaultIterations = 100000;
    static constexpr uint32_t kMaxIterations = 10000000;

    struct Account {
        std::string name;
        UserRole role = UserRole::ReadOnly;
        uint32_t iterations = kDefaultIterations;
        std::string salt;
        std::string hash;
    };

    // Letters, digits and ". _ - @", 1 to 64 of them.
    static bool validName(std::string_view name);
    // Parses the file's text; nullopt (with the line at fault) when it is malformed.
    static std::optional<UserAccounts> parse(std::string_view text, std::string* error);
    std::string text() const;

    // A missing file is an empty list.
    static std::optional<UserAccounts> load(const std::string& path, std::string* error);
    // Replaces the file at once, readable by the owner only.
    bool save(const std::string& path, std::string* error) const;

    const std::vector<Account>& accounts() const { return accounts_; }
    const Account* find(std::string_view name) const;
    // Adds the account or replaces its password (and role).
    void set(const std::string& name, UserRole role, std::string_view password,
             uint32_t iterations = kDefaultIterations);
    bool remove(std::string_view name);
    // The role of the user when the password is right.
    std::optional<UserRole> verify(std::string_view name, std::string_view password) const;

private:
    std::vector<Account> accounts_;
};

} // namespace opcua
