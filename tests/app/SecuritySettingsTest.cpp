/*
 * Tests how the "[OPC UA Security]" section of the settings file becomes the endpoint security the
 * server offers. securityOf writes a settings file into a temporary folder, registers the security
 * options on a command line holding only the program name and calls securitySettings with that
 * folder, so every result comes from the file alone.
 */
#include "server/app/SecurityCommands.h"
#include "server/core/SettingsKeys.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace opckvrn;

namespace {

// The endpoint security a settings file with these lines of "[OPC UA Security]" gives.
OpcUaToolkit::Security securityOf(const QByteArray& lines) {
    QTemporaryDir dir;
    EXPECT_TRUE(dir.isValid());
    QFile file(dir.filePath(kSettingsFileName));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[OPC UA Security]\r\n" + lines);
    file.close();
    // With only the program name parsed, no command-line option can override the file.
    QCommandLineParser parser;
    addSecurityOptions(parser);
    EXPECT_TRUE(parser.parse({QStringLiteral("opckvrn")}));
    return securitySettings(parser, dir.path());
}

} // namespace

// None is on only when SecurityPolicies names it: no mode list, however mistyped, switches it
// back on.
TEST(SecuritySettings, OnlyThePolicyListOffersNone) {
    // No lines allow None and give 6 secured endpoints; once SecurityPolicies leaves None out it
    // stays off whatever SecurityModes says, an empty mode list keeps the count, and a list with
    // no mode it knows leaves 0 secured.
    const struct {
        const char* lines;
        bool allowNone;
        size_t secured;
    } cases[] = {
        {"", true, 6},
        {"SecurityPolicies=Basic256Sha256\r\n", false, 2},
        {"SecurityPolicies=Basic256Sha256\r\nSecurityModes=\r\n", false, 2},
        {"SecurityPolicies=Basic256Sha256\r\nSecurityModes=Sing\r\n", false, 0},
        {"SecurityPolicies=Basic256Sha256\r\nSecurityModes=None\r\n", false, 0},
        {"SecurityPolicies=Basic256Sha256,Aes256_Sha256_RsaPss\r\nSecurityModes=Sign,Bogus\r\n",
         false, 2},
        {"SecurityPolicies=None\r\nSecurityModes=None\r\n", true, 0},
    };
    for (const auto& c : cases) {
        const auto security = securityOf(c.lines);
        EXPECT_EQ(security.allowNone, c.allowNone) << c.lines;
        EXPECT_EQ(security.secured.size(), c.secured) << c.lines;
    }
}

// Nothing or "operator" gives Operator; "readonly" in either case and an unknown value such as
// "admin" give ReadOnly.
TEST(SecuritySettings, AnonymousRoleIsOperatorUnlessReadonlyOrMistyped) {
    const struct {
        const char* lines;
        opcua::UserRole role;
    } cases[] = {
        {"", opcua::UserRole::Operator},
        {"AnonymousRole=operator\r\n", opcua::UserRole::Operator},
        {"AnonymousRole=readonly\r\n", opcua::UserRole::ReadOnly},
        {"AnonymousRole=ReadOnly\r\n", opcua::UserRole::ReadOnly},
        {"AnonymousRole=admin\r\n", opcua::UserRole::ReadOnly},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(securityOf(c.lines).anonymousRole, c.role) << c.lines;
    }
}
