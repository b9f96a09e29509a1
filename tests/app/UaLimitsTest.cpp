// The OPC UA limits an administrator sets in the settings file.
#include "server/app/UaLimits.h"

#include "server/core/SettingsKeys.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace opckvrn;

// Without the section the limits are 600000 ms and 20 per address; SessionTimeoutMax is in seconds
// (120 gives 120000 ms), and unreadable or out-of-range values such as 5 or 86401, or a count of 0
// or below, fall back to the defaults.
TEST(UaLimits, ReadFromTheSettingsFileWithinBounds) {
    const struct {
        const char* section; // the text of the file, empty for none
        double timeoutMs;
        std::uint32_t perAddress;
    } cases[] = {
        {"", 600000, 20},
        {"[OPC UA Limits]\r\nSessionTimeoutMax=120\r\nConnectionsPerAddress=5\r\n", 120000, 5},
        {"[OPC UA Limits]\r\nSessionTimeoutMax=5\r\nConnectionsPerAddress=0\r\n", 600000, 20},
        {"[OPC UA Limits]\r\nSessionTimeoutMax=abc\r\nConnectionsPerAddress=-3\r\n", 600000, 20},
        {"[OPC UA Limits]\r\nSessionTimeoutMax=86401\r\n", 600000, 20},
    };
    for (const auto& c : cases) {
        // Each case gets its own folder, so no file carries over between cases.
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        QFile file(dir.filePath(kSettingsFileName));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.section);
        file.close();
        const OpcUaToolkit::Limits limits = uaLimitSettings(dir.path());
        EXPECT_EQ(limits.maxSessionTimeoutMs, c.timeoutMs) << c.section;
        EXPECT_EQ(limits.maxConnectionsPerPeer, c.perAddress) << c.section;
    }
}
