#include "vpn/HVNetworkSettingsRestore.h"

#include "VpnFakes.h"
#include "common/SettingsStore.h"
#include "platform/NetworkServicesFake.h"
#include "vpn/HVTunnelConfiguration.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

namespace hv {
namespace {

namespace fs = std::filesystem;

NetworkService service(std::string name, std::string method, bool enabled = true) {
    NetworkService s;
    s.name = std::move(name);
    s.identifier = "id-" + s.name;
    s.enabled = enabled;
    NetworkServiceIPv6 v6;
    v6.configMethod = std::move(method);
    s.ipv6 = v6;
    return s;
}

class Restore : public ::testing::Test {
protected:
    std::string readScript() {
        std::ifstream in(dir.path / "Halvern" / "reset_ipv6.sh");
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    TempDir dir;
    SettingsStore settings{dir.path / "settings.json"};
    test::RecordingCrashReporter reporter;
    test::FakeVPNHelper helper{reporter};
    NetworkServicesFake services;
    HVNetworkSettingsRestore restore{services,
                                     helper,
                                     settings,
                                     reporter,
                                     "/opt/halvern/networksetup",
                                     dir.path / "Halvern" / "reset_ipv6.sh"};
};

TEST_F(Restore, ScriptHasOneQuotedLinePerRestorableService) {
    const std::string cmd = "'/opt/halvern/networksetup'";
    auto manual = service("Ethernet", "Manual");
    manual.ipv6->addresses = {"2001:db8::10", "2001:db8::11"};
    manual.ipv6->prefixLengths = {56};
    manual.ipv6->router = "fe80::1";
    auto manualBare = service("USB LAN", "Manual"); // no address, prefix or router
    auto noIpv6 = service("Bluetooth", "Automatic");
    noIpv6.ipv6.reset();

    const struct {
        const char* name;
        std::vector<NetworkService> list;
        std::string lines;
    } cases[] = {
        {"automatic", {service("Wi-Fi", "Automatic")}, cmd + " -setv6automatic 'Wi-Fi'\n"},
        {"manual", {manual}, cmd + " -setv6manual 'Ethernet' '2001:db8::10' 56 'fe80::1'\n"},
        {"manual without details", {manualBare}, cmd + " -setv6manual 'USB LAN' '' 64 ''\n"},
        {"link-local", {service("Thunderbolt", "LinkLocal")}, cmd + " -setv6LinkLocal 'Thunderbolt'\n"},
        {"disabled first",
         {service("Off", "Automatic", false), service("On", "Automatic")},
         cmd + " -setv6automatic 'On'\n"},
        {"quote in the name",
         {service("Bob's Wi-Fi'; rm -rf ~; '", "Automatic")},
         cmd + " -setv6automatic 'Bob'\\''s Wi-Fi'\\''; rm -rf ~; '\\'''\n"},
        {"other methods and no entry", {service("6to4", "6to4"), service("Empty", ""), noIpv6}, ""},
        {"no services", {}, ""},
    };
    for (const auto& c : cases) {
        services.list = c.list;
        restore.prepareIPv6RestoreScript();
        EXPECT_EQ(restore.ipv6RestoreScript(), "#!/bin/bash\n" + c.lines) << c.name;
    }
    services.list.reset(); // the configuration cannot be read
    restore.prepareIPv6RestoreScript();
    EXPECT_EQ(restore.ipv6RestoreScript(), "#!/bin/bash\n");
}

TEST_F(Restore, QuotedNamesReachTheCommandAsOneArgument) {
    const std::string name = "Bob's \"Wi-Fi\" $(touch x) `id`";
    services.list = {service(name, "Automatic")};
    HVNetworkSettingsRestore echoing{services, helper, settings, reporter, "/bin/echo", dir.path / "s.sh"};
    echoing.prepareIPv6RestoreScript();
    const fs::path out = dir.path / "out.txt";
    std::ofstream(dir.path / "run.sh") << echoing.ipv6RestoreScript();
    ASSERT_EQ(std::system(("cd '" + dir.path.string() + "' && /bin/bash run.sh > out.txt").c_str()), 0);
    std::ifstream in(out);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "-setv6automatic " + name);
    EXPECT_FALSE(fs::exists(dir.path / "x"));
}

TEST_F(Restore, WritesTheScriptPrivatelyCreatingItsFolder) {
    services.list = {service("Wi-Fi", "Automatic")};
    restore.prepareIPv6RestoreScript();
    restore.writeIPv6RestoreScript();
    EXPECT_EQ(readScript(), restore.ipv6RestoreScript());
    struct stat info {};
    ASSERT_EQ(::stat((dir.path / "Halvern" / "reset_ipv6.sh").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // Replaced whole by the next one.
    services.list = {};
    restore.prepareIPv6RestoreScript();
    restore.writeIPv6RestoreScript();
    EXPECT_EQ(readScript(), "#!/bin/bash\n");
    EXPECT_TRUE(reporter.errors.empty());

    // A folder that cannot be made: logged and reported as 1021.
    std::ofstream(dir.path / "a-file") << "not a folder";
    HVNetworkSettingsRestore blocked{services, helper, settings,
                                     reporter, "/x",   dir.path / "a-file" / "sub" / "reset_ipv6.sh"};
    blocked.writeIPv6RestoreScript();
    ASSERT_EQ(reporter.errors.size(), 1u);
    EXPECT_EQ(reporter.errors[0].domain, "HVVPNTunnelsManager");
    EXPECT_EQ(reporter.errors[0].code, 1021);
    EXPECT_TRUE(reporter.errors[0].description.starts_with("Failed to create reset ipv6 script. Reason "));
}

TEST_F(Restore, ChangeDnsToDefault) {
    HVTunnelConfiguration config;
    config.dnsServers = {{"default", "10.64.0.1"}, {"ad_blocking", "10.64.0.2"}};
    const std::vector<HVTunnelConfiguration> candidates{config};

    const struct {
        const char* name;
        std::optional<std::string> choice;
        TunnelStatus status;
        int index;
        int resets;
        std::vector<std::string> tasks;
        std::optional<std::string> choiceAfter;
    } cases[] = {
        {"missing", std::nullopt, TunnelStatus::active, 0, 0, {}, std::nullopt},
        {"already off", "off", TunnelStatus::active, 0, 0, {}, "off"},
        {"ads while active", "ads", TunnelStatus::active, 0, 1, {"dnssetup"}, "off"},
        {"ads without a tunnel", "ads", TunnelStatus::inactive, 0, 0, {}, "off"},
        {"ads while connecting", "both", TunnelStatus::activating, 0, 0, {}, "off"},
        {"index past the list", "ads", TunnelStatus::active, 1, 1, {}, "off"},
    };
    for (const auto& c : cases) {
        helper.resetDNSRuns = 0;
        helper.calls.clear();
        if (c.choice) {
            settings.set("HVVPNPlusSettings", *c.choice);
        } else {
            settings.remove("HVVPNPlusSettings");
        }
        restore.changeDNSToDefault(candidates, c.index, c.status);
        EXPECT_EQ(helper.resetDNSRuns, c.resets) << c.name;
        EXPECT_EQ(helper.pendingTasks(), c.tasks) << c.name;
        EXPECT_EQ(settings.text("HVVPNPlusSettings"), c.choiceAfter) << c.name;
    }

    // The unfiltered server is asked for; a failed set-up is reported as 1025.
    settings.set("HVVPNPlusSettings", "malware");
    helper.calls.clear();
    restore.changeDNSToDefault(candidates, 0, TunnelStatus::active);
    ASSERT_EQ(helper.calls.size(), 1u);
    EXPECT_EQ(helper.calls.front().words, (std::vector<std::string>{"dnssetup", "10.64.0.1"}));
    helper.answer("HalvernHelper binary is not found",
                  HVError::create(-10013, "HalvernHelper binary is not found", "", ""));
    ASSERT_EQ(reporter.errors.size(), 1u);
    EXPECT_EQ(reporter.errors[0].code, 1025);
    EXPECT_EQ(reporter.errors[0].description,
              "Unable to setup DNS server values: logs HalvernHelper binary is not found");
}

} // namespace
} // namespace hv
