/*
 * Tests reading the notify socket address and the watchdog interval from environment values.
 * notifyAddress turns a path, or an abstract name marked by a leading "@", into a sockaddr_un with
 * its length; watchdogInterval turns a microsecond count and an optional process id into an
 * interval, 0 when none applies.
 */
#include "server/app/SystemdNotify.h"

#include <gtest/gtest.h>

#include <cstddef>

using namespace opckvrn;

TEST(SystemdNotify, SocketAddresses) {
    // longest fills sun_path but one byte: a path needs room for its closing zero, so "/" plus
    // longest is one byte too many, while an abstract name has none and "@" plus longest fits
    // exactly.
    const QByteArray longest(sizeof(sockaddr_un::sun_path) - 1, 'x');
    const struct {
        QByteArray variable;
        bool valid;
        QByteArray path; // as the address holds it, the abstract name after a zero byte
    } cases[] = {
        {"/run/systemd/notify", true, "/run/systemd/notify"},
        {"@/org/freedesktop/systemd1/notify", true,
         QByteArray("\0/org/freedesktop/systemd1/notify", 33)},
        {"/" + longest.left(longest.size() - 1), true, "/" + longest.left(longest.size() - 1)},
        {"/" + longest, false, {}},
        {"@" + longest, true, QByteArray(1, '\0') + longest},
        {"@x" + longest, false, {}},
        {"", false, {}},
        {"@", false, {}},
        {"/", false, {}},
        {"run/notify", false, {}},
        {QByteArray("/a\0b", 4), false, {}},
    };
    for (const auto& c : cases) {
        const auto address = notifyAddress(c.variable);
        ASSERT_EQ(address.has_value(), c.valid) << c.variable.toStdString();
        if (!address) {
            continue;
        }
        const bool abstract = c.variable.startsWith('@');
        // The length counts from sun_path: a path includes its closing zero, an abstract name its
        // leading zero byte and no closing one.
        const std::size_t length = address->length - offsetof(sockaddr_un, sun_path);
        EXPECT_EQ(address->address.sun_family, AF_UNIX);
        EXPECT_EQ(length, std::size_t(c.path.size()) + (abstract ? 0 : 1))
            << c.variable.toStdString();
        EXPECT_EQ(QByteArray(address->address.sun_path, c.path.size()), c.path);
    }
}

// The count is used only when the pid is empty or equals the given 42; zero, negative, suffixed,
// padded or overflowing counts give 0.
TEST(SystemdNotify, WatchdogInterval) {
    const struct {
        const char* usec;
        const char* pid;
        long long interval;
    } cases[] = {
        {"30000000", "", 30000000},
        {"200000", "42", 200000},
        {"200000", "43", 0},
        {"", "", 0},
        {"0", "", 0},
        {"-5", "", 0},
        {"12s", "", 0},
        {" 5", "", 0},
        {"200000", "x", 0},
        {"99999999999999999999", "", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(watchdogInterval(c.usec, c.pid, 42).count(), c.interval)
            << c.usec << " / " << c.pid;
    }
}
