/*
 * Tests HVNetworkSettingsRestore, which builds a bash script that puts each enabled service's IPv6
 * setting back through a networksetup-style command, and then writes that script to disk. The
 * fixture joins a fake service list and a recording crash reporter to one restore object. Each
 * test sets services.list, calls prepareIPv6RestoreScript, and then reads ipv6RestoreScript or
 * writes the file. The checks cover the line each config method gives, single-quote escaping
 * (proved by running the script), the file's permissions and folder creation, and error 1021 on
 * failure.
 */
#include "vpn/HVNetworkSettingsRestore.h"

#include "TestFiles.h"
#include "VpnFakes.h"
#include "platform/NetworkServicesFake.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

namespace hv {
namespace {

namespace fs = std::filesystem;

// Builds a service whose identifier comes from its name ("Wi-Fi" gives "id-Wi-Fi") and whose IPv6
// block holds only the config method.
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
    std::string readScript() { return testing::readFile(dir.path / "Halvern" / "reset_ipv6.sh"); }

    // These members are declared before restore so they are built first; restore refers to
    // services and reporter and takes its path from dir.
    TempDir dir;
    test::RecordingCrashReporter reporter;
    NetworkServicesFake services;
    HVNetworkSettingsRestore restore{services, reporter, "/opt/halvern/networksetup",
                                     dir.path / "Halvern" / "reset_ipv6.sh"};
};

TEST_F(Restore, ScriptHasOneQuotedLinePerRestorableService) {
    const std::string cmd = "'/opt/halvern/networksetup'";
    auto manual = service("Ethernet", "Manual");
    // Only the first address and first prefix length appear in the expected line.
    manual.ipv6->addresses = {"2001:db8::10", "2001:db8::11"};
    manual.ipv6->prefixLengths = {56};
    manual.ipv6->router = "fe80::1";
    // Without details the line still has all its arguments: empty quoted address, prefix 64, empty
    // quoted router.
    auto manualBare = service("USB LAN", "Manual"); // no address, prefix or router
    auto noIpv6 = service("Bluetooth", "Automatic");
    noIpv6.ipv6.reset();

    // Expected lines after the shebang for each service list. Disabled services, other methods, an
    // empty method and a service with no IPv6 block give no line. In the quote case, each '
    // becomes '\'' so the name stays one argument.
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
    // One restore object is reused, so each prepare must replace the previous script instead of
    // adding to it.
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
    // /bin/echo stands in as the command, so the script's output shows the arguments bash actually
    // passed.
    HVNetworkSettingsRestore echoing{services, reporter, "/bin/echo", dir.path / "s.sh"};
    echoing.prepareIPv6RestoreScript();
    const fs::path out = dir.path / "out.txt";
    std::ofstream(dir.path / "run.sh") << echoing.ipv6RestoreScript();
    // cd puts out.txt, and any file the name's $(touch x) would make, inside the temp folder.
    ASSERT_EQ(std::system(("cd '" + dir.path.string() + "' && /bin/bash run.sh > out.txt").c_str()), 0);
    std::ifstream in(out);
    std::string line;
    std::getline(in, line);
    // The name comes back literally, with its quotes, $() and backticks kept and nothing
    // substituted.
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
    // Owner read, write and execute only; group and others get nothing.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // Replaced whole by the next one.
    services.list = {};
    restore.prepareIPv6RestoreScript();
    restore.writeIPv6RestoreScript();
    // Writing replaces the whole file, not just its end.
    EXPECT_EQ(readScript(), "#!/bin/bash\n");
    EXPECT_TRUE(reporter.errors.empty());

    // A folder that cannot be made: logged and reported as 1021.
    std::ofstream(dir.path / "a-file") << "not a folder";
    // One path part is a regular file, so the folder under it cannot be made.
    HVNetworkSettingsRestore blocked{services, reporter, "/x", dir.path / "a-file" / "sub" / "reset_ipv6.sh"};
    blocked.writeIPv6RestoreScript();
    ASSERT_EQ(reporter.errors.size(), 1u);
    EXPECT_EQ(reporter.errors[0].domain, "HVVPNTunnelsManager");
    EXPECT_EQ(reporter.errors[0].code, 1021);
    EXPECT_TRUE(reporter.errors[0].description.starts_with("Failed to create reset ipv6 script. Reason "));
}

} // namespace
} // namespace hv
