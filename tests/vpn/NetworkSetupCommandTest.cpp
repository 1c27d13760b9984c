/*
 * Runs runNetworkSetupCommand on argument lists against a fake set of network services, then
 * checks the status it returns and the one change the fake records. The cases show 0 for a done
 * change, 1 for a value that does not parse or a service that fails, and 2 for an unknown verb, a
 * wrong argument count or no arguments.
 */
#include "NetworkSetupCommand.h"

#include "platform/NetworkServicesFake.h"

#include <gtest/gtest.h>
#include <sstream>

namespace hv {
namespace {

TEST(NetworkSetupCommand, VerbsOfTheRestoreScript) {
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string change;
    } cases[] = {
        {{"-setv6automatic", "Bob's Wi-Fi"}, 0, "automatic Bob's Wi-Fi"},
        {{"-setv6LinkLocal", "eth0"}, 0, "linklocal eth0"},
        {{"-setv6manual", "eth1", "2001:db8::1", "64", "fe80::1"}, 0, "manual eth1 2001:db8::1 64 fe80::1"},
        {{"-setv6manual", "eth1", "2001:db8::1", "64", ""}, 0, "manual eth1 2001:db8::1 64 "},
        {{"-setv6manual", "eth1", "2001:db8::1", "64"}, 0, "manual eth1 2001:db8::1 64 "},
        {{"-setv6manual", "eth1", "2001:db8::1", "6x4"}, 1, ""},
        {{"-setv6off", "Bob's Wi-Fi"}, 2, ""},
        {{"-setv6automatic"}, 2, ""},
        {{"-setv6automatic", "a", "b"}, 2, ""},
        {{"-setdnsservers", "Wi-Fi", "1.1.1.1"}, 2, ""},
        {{}, 2, ""},
    };
    for (const auto& c : cases) {
        // A new fake for each case, so the changes compared are that case's only.
        NetworkServicesFake services;
        std::ostringstream errors;
        EXPECT_EQ(runNetworkSetupCommand(c.arguments, services, errors), c.status);
        EXPECT_EQ(services.changes,
                  c.change.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.change});
    }
    // A valid verb still returns 1 when the services fail, and the failure's text goes to the
    // error stream after the "networksetup: " prefix.
    NetworkServicesFake failing;
    failing.failure = "no such network service";
    std::ostringstream errors;
    EXPECT_EQ(runNetworkSetupCommand({"-setv6automatic", "x"}, failing, errors), 1);
    EXPECT_EQ(errors.str(), "networksetup: no such network service\n");
}

} // namespace
} // namespace hv
