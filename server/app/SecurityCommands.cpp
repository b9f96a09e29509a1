/*
 * Implements the one-shot account and certificate commands that run instead of the server, and
 * builds the endpoint's security from the settings file and --no-anonymous. runSecurityCommand
 * counts the command options, refuses more than one, and hands the single command to userCommand
 * or certificateCommand. Those work on the accounts file and the pki folder inside the application
 * folder, and they report any failure on err through fail with exit status 2. Adding a user or
 * setting a password reads the password with readPasswordLine, so standard input must then carry
 * one line. securitySettings is used when the server starts and pairs each configured policy with
 * each usable mode.
 */
#include "server/app/SecurityCommands.h"

#include "opcua/CertificateStore.h"
#include "opcua/UserAccounts.h"
#include "server/core/Logging.h"
#include "server/core/Settings.h"
#include "server/core/SettingsKeys.h"

#include <QFile>

#include <termios.h>
#include <unistd.h>

#include <string>

namespace opckvrn {

namespace {

// These option names are shared by addSecurityOptions, which declares them, and by the functions
// that test them, so renaming one here renames the command-line flag.
const QString kAddUser = QStringLiteral("add-user");
const QString kRole = QStringLiteral("role");
const QString kSetPassword = QStringLiteral("set-password");
const QString kRemoveUser = QStringLiteral("remove-user");
const QString kListUsers = QStringLiteral("list-users");
const QString kListCertificates = QStringLiteral("list-certificates");
const QString kTrustCertificate = QStringLiteral("trust-certificate");
const QString kRejectCertificate = QStringLiteral("reject-certificate");
const QString kNoAnonymous = QStringLiteral("no-anonymous");

// Prints the message with the program prefix and returns 2, the status of every failed security
// command, so callers can write return fail(...).
int fail(std::FILE* err, const std::string& message) {
    std::fprintf(err, "opckvrn: %s\n", message.c_str());
    return 2;
}

int userCommand(const QCommandLineParser& parser, const QString& folder, std::FILE* in,
                std::FILE* out, std::FILE* err) {
    const std::string file = (folder + QLatin1Char('/') + kUserAccountsFileName).toStdString();
    std::string error;
    auto accounts = opcua::UserAccounts::load(file, &error);
    // A file that cannot be loaded stops every account command, --list-users included, before any
    // option is looked at.
    if (!accounts) {
        return fail(err, "cannot use the accounts file " + file + ": " + error);
    }
    // Listing returns before the name checks, so --list-users needs no NAME and never saves the
    // file.
    if (parser.isSet(kListUsers)) {
        for (const auto& a : accounts->accounts()) {
            std::fprintf(out, "%s %s\n", a.name.c_str(), std::string(roleName(a.role)).c_str());
        }
        return 0;
    }
    std::string name;
    // Exactly one of these three is set here, because runSecurityCommand admits one command and
    // --list-users has already returned; the loop picks up its NAME.
    for (const QString& option : {kAddUser, kSetPassword, kRemoveUser}) {
        if (parser.isSet(option)) {
            name = parser.value(option).toStdString();
        }
    }
    if (!opcua::UserAccounts::validName(name)) {
        return fail(err, "invalid user name \"" + name +
                             "\": 1 to 64 letters, digits, '.', '_', '-' or '@'");
    }
    // The lookup happens before any change, so for --set-password the user keeps the role it
    // already has.
    const opcua::UserAccounts::Account* existing = accounts->find(name);
    if (parser.isSet(kRemoveUser)) {
        if (!accounts->remove(name)) {
            return fail(err, "no user \"" + name + "\"");
        }
    } else {
        // The ReadOnly default is never used as it stands: --add-user replaces it with --role, and
        // any other command on a missing user fails below.
        opcua::UserRole role = existing ? existing->role : opcua::UserRole::ReadOnly;
        if (parser.isSet(kAddUser)) {
            // The role is required and parsed before the existence check, so "--add-user bob"
            // without --role fails on the role even when bob exists.
            if (!parser.isSet(kRole)) {
                return fail(err, "--add-user needs --role operator or --role readonly");
            }
            auto chosen = opcua::roleFromName(parser.value(kRole).toStdString());
            if (!chosen) {
                return fail(err, "invalid role \"" + parser.value(kRole).toStdString() +
                                     "\": operator or readonly");
            }
            if (existing) {
                return fail(err, "user \"" + name + "\" exists; use --set-password");
            }
            role = *chosen;
        } else if (!existing) {
            return fail(err, "no user \"" + name + "\"");
        }
        // The password is read only after every name and role check has passed, so a command that
        // is going to fail never waits on standard input.
        auto password = readPasswordLine(in, err);
        if (!password || password->empty()) {
            return fail(err, "empty password refused (give it as one line on standard input)");
        }
        // readPasswordLine keeps at most kMaxPasswordLength + 1 bytes, so a line that is too long
        // arrives here one byte over the limit and is refused instead of being silently cut.
        if (password->size() > opcua::UserAccounts::kMaxPasswordLength) {
            return fail(err, "password longer than 1024 bytes refused");
        }
        accounts->set(name, role, *password);
    }
    // Removal, addition and password change all end in this one save, and no earlier failure
    // writes the file.
    if (!accounts->save(file, &error)) {
        return fail(err, error);
    }
    std::fprintf(out, "opckvrn: accounts saved in %s\n", file.c_str());
    return 0;
}

int certificateCommand(const QCommandLineParser& parser, const QString& folder, std::FILE* out,
                       std::FILE* err) {
    // The store is rooted at the pki folder of the application folder; trust and reject get the
    // argument as given and supply their own error text.
    opcua::CertificateStore store((folder + QLatin1Char('/') + kPkiFolderName).toStdString());
    std::string error;
    if (parser.isSet(kTrustCertificate)) {
        if (!store.trust(parser.value(kTrustCertificate).toStdString(), &error)) {
            return fail(err, error);
        }
        std::fprintf(out, "opckvrn: certificate trusted\n");
        return 0;
    }
    if (parser.isSet(kRejectCertificate)) {
        if (!store.reject(parser.value(kRejectCertificate).toStdString(), &error)) {
            return fail(err, error);
        }
        std::fprintf(out, "opckvrn: certificate moved to rejected\n");
        return 0;
    }
    // The server's own certificate is read from the path the store reports, capped at kMaxFileSize
    // bytes. When the file is missing or unreadable the bytes are empty, and if no certificate
    // comes out of them the "own" line is left out.
    auto own = opcua::Certificate::fromFileBytes([&] {
        QFile f(QString::fromStdString(store.certificatePath()));
        return f.open(QIODevice::ReadOnly)
                   ? f.read(opcua::CertificateStore::kMaxFileSize).toStdString()
                   : std::string();
    }());
    if (own) {
        std::fprintf(out, "own %s %s (until %s)\n", own->thumbprintHex().c_str(),
                     own->subject().c_str(), own->notAfter().c_str());
    }
    // Each entry prints as: list, thumbprint, subject, expiry in parentheses, file path.
    for (const auto& e : store.entries()) {
        std::fprintf(out, "%s %s %s (until %s) %s\n", e.list.c_str(),
                     e.certificate.thumbprintHex().c_str(), e.certificate.subject().c_str(),
                     e.certificate.notAfter().c_str(), e.path.c_str());
    }
    return 0;
}

} // namespace

// Echo is switched off only when `in` is a terminal whose attributes can be read; input from a
// pipe or file is read as it is, with no prompt. The prompt goes to err so that `out` stays clean.
std::optional<std::string> readPasswordLine(std::FILE* in, std::FILE* err) {
    const int fd = fileno(in);
    termios saved{};
    const bool terminal = isatty(fd) && tcgetattr(fd, &saved) == 0;
    if (terminal) {
        std::fputs("Password: ", err);
        std::fflush(err);
        termios quiet = saved;
        // Only ECHO is cleared, so canonical mode stays on and the terminal still hands over the
        // line when Enter is pressed; TCSAFLUSH also discards input typed before the prompt.
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    std::string line;
    // `any` tells apart a bare "\n", which gives an empty string, from end of input with nothing
    // read, which gives nullopt.
    bool any = false;
    for (int c = std::fgetc(in); c != EOF; c = std::fgetc(in)) {
        any = true;
        if (c == '\n') {
            break;
        }
        // Stores at most kMaxPasswordLength + 1 bytes but reads on to the newline. The extra byte
        // shows the caller that the line was too long, and the rest of the line is consumed rather
        // than left in the stream.
        if (line.size() <= opcua::UserAccounts::kMaxPasswordLength) {
            line.push_back(static_cast<char>(c));
        }
    }
    if (terminal) {
        // Echo comes back before the newline is printed, because the user's Enter was not echoed.
        tcsetattr(fd, TCSAFLUSH, &saved);
        std::fputs("\n", err);
    }
    // Drops the carriage return of CRLF input: "secret\r\n" gives "secret".
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    // This check comes after the terminal is restored, so echo is back on even at end of input.
    if (!any) {
        return std::nullopt;
    }
    return line;
}

// Options declared with a value name (NAME, ROLE, THUMBPRINT|FILE) take an argument; the others
// are plain flags.
void addSecurityOptions(QCommandLineParser& parser) {
    parser.addOption({kNoAnonymous, QStringLiteral("OPC UA clients must log in with a user name "
                                                   "and password (anonymous access off).")});
    parser.addOption({kAddUser,
                      QStringLiteral("Adds an OPC UA user (with --role); the password is read "
                                     "as one line from standard input."),
                      QStringLiteral("NAME")});
    parser.addOption(
        {kRole, QStringLiteral("Role of the user: operator or readonly."), QStringLiteral("ROLE")});
    parser.addOption({kSetPassword,
                      QStringLiteral("Sets a user's password, read as one line from standard "
                                     "input."),
                      QStringLiteral("NAME")});
    parser.addOption(
        {kRemoveUser, QStringLiteral("Removes an OPC UA user."), QStringLiteral("NAME")});
    parser.addOption({kListUsers, QStringLiteral("Lists the OPC UA users and their roles.")});
    parser.addOption({kListCertificates,
                      QStringLiteral("Lists the server's certificate and the trusted, issuer and "
                                     "rejected client certificates.")});
    parser.addOption({kTrustCertificate,
                      QStringLiteral("Trusts a rejected client certificate (by thumbprint) or a "
                                     "certificate file."),
                      QStringLiteral("THUMBPRINT|FILE")});
    parser.addOption({kRejectCertificate,
                      QStringLiteral("Moves a trusted client certificate to rejected."),
                      QStringLiteral("THUMBPRINT")});
}

std::optional<int> runSecurityCommand(const QCommandLineParser& parser, const QString& folder,
                                      std::FILE* in, std::FILE* out, std::FILE* err) {
    int userCommands = 0;
    for (const QString& option : {kAddUser, kSetPassword, kRemoveUser, kListUsers}) {
        userCommands += parser.isSet(option) ? 1 : 0;
    }
    int certificateCommands = 0;
    for (const QString& option : {kListCertificates, kTrustCertificate, kRejectCertificate}) {
        certificateCommands += parser.isSet(option) ? 1 : 0;
    }
    // "--add-user bob --list-certificates" counts 1 + 1 = 2 and fails here before any file is
    // touched.
    if (userCommands + certificateCommands > 1) {
        return fail(err, "one account or certificate command at a time");
    }
    // --role alone, or next to another command, is refused rather than ignored, and the server
    // does not start.
    if (parser.isSet(kRole) && !parser.isSet(kAddUser)) {
        return fail(err, "--role goes with --add-user");
    }
    if (userCommands == 1) {
        return userCommand(parser, folder, in, out, err);
    }
    if (certificateCommands == 1) {
        return certificateCommand(parser, folder, out, err);
    }
    // Neither --no-anonymous nor the absence of options is a command, so the server starts.
    return std::nullopt;
}

// Each policy other than None is paired with every usable mode. For example, policies "None, P"
// with two usable modes M1 and M2 give allowNone plus (P, M1) and (P, M2).
OpcUaToolkit::Security securitySettings(const QCommandLineParser& parser, const QString& folder) {
    OpcUaToolkit::Security security;
    security.pkiFolder = folder + QLatin1Char('/') + kPkiFolderName;
    security.accountsFile = folder + QLatin1Char('/') + kUserAccountsFileName;
    const Settings settings(folder);
    const QStringList policies = settings.list(Setting::SecurityPolicies);
    const QStringList modes = settings.list(Setting::SecurityModes);
    std::vector<opcua::SecurityMode> securedModes;
    for (const QString& m : modes) {
        auto mode = opcua::securityModeFromName(m.trimmed().toStdString());
        // None and Invalid are dropped here with a warning, so an unsecured endpoint can come only
        // from the policy list.
        if (mode && *mode != opcua::SecurityMode::None && *mode != opcua::SecurityMode::Invalid) {
            securedModes.push_back(*mode);
        } else {
            qCWarning(lcApp).noquote() << kSectionUaSecurity << kKeySecurityModes
                                       << "names no usable mode:" << m.trimmed();
        }
    }
    // Only SecurityPolicies switches None on: a mode list that names nothing usable leaves the
    // secured policies without endpoints rather than opening an unsecured one.
    security.allowNone = false;
    security.secured.clear();
    for (const QString& p : policies) {
        const std::string policy = p.trimmed().toStdString();
        // After trimming, "None" must match exactly, including case.
        if (policy == "None") {
            security.allowNone = true;
            continue;
        }
        for (opcua::SecurityMode mode : securedModes) {
            security.secured.emplace_back(policy, mode);
        }
    }
    if (!security.allowNone && security.secured.empty()) {
        qCWarning(lcApp).noquote() << kSectionUaSecurity << "offers no endpoint: check"
                                   << kKeySecurityPolicies << "and" << kKeySecurityModes;
    }
    // The command line can only turn anonymous access off, never on.
    security.allowAnonymous = settings.flag(Setting::Anonymous) && !parser.isSet(kNoAnonymous);
    // The role is compared trimmed and in lower case, so " Operator " counts as operator.
    const QString anonymousRole = settings.text(Setting::AnonymousRole).trimmed().toLower();
    if (anonymousRole == QLatin1String("operator")) {
        security.anonymousRole = opcua::UserRole::Operator;
    } else {
        // A mistyped role gives anonymous sessions the lesser rights.
        if (anonymousRole != QLatin1String("readonly")) {
            qCWarning(lcApp).noquote() << kSectionUaSecurity << kKeyAnonymousRole << anonymousRole
                                       << "is not operator or readonly: readonly";
        }
        security.anonymousRole = opcua::UserRole::ReadOnly;
    }
    security.allowPasswordWithoutEncryption = settings.flag(Setting::PasswordWithoutEncryption);
    return security;
}

} // namespace opckvrn
