// The wg-quick stand-in's and its resolver script's own checks, run as the helper runs them (clean
// environment) but without root and without touching the machine: only refusals and the script's
// sourced check functions.
#include "TempDir.h"
#include "common/IpLiteral.h"
#include "tools/kit/HVShellExecuter.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace hv;

// As installed beside the helper.
const std::string kStandIn = std::string(HALVERN_BINARY_DIR) + "/libexec/halvern/wg-quick";
// Run by its own first line.
const std::string kResolverScript = std::string(HALVERN_BINARY_DIR) + "/libexec/halvern/halvern-resolver";

// The caller's working directory and environment reach the helper's children (the helper is setuid
// and inherits both). Nothing in them may run: a Python module in the folder, Python and Bash start-up
// variables pointing at it.
TEST(WgQuickStandInTest, RunsNothingFromTheCallersFolderOrEnvironment) {
    TempDir folder;
    const std::filesystem::path marker = folder.path / "ran";
    const std::string payload = "open('" + marker.string() + "', 'w').write('ran')\n";
    for (const char* module : {"ipaddress.py", "sys.py", "sitecustomize.py", "startup.py"}) {
        std::ofstream(folder.path / module) << payload;
    }
    std::ofstream(folder.path / "bash_env") << "echo ran > '" << marker.string() << "'\n";

    // Each passes the script's first, cheap look at the text and fails the full grammar.
    for (const char* address : {"1:2:3", "1::2::3", "12345::1", "::1.2.3", "1:2:3:4:5:6:7:8:9"}) {
        for (const std::string& program : {kStandIn, kResolverScript}) {
            HVShellOptions options;
            options.workingDirectory = folder.path.string();
            options.environment = {{"PYTHONPATH", folder.path.string()},
                                   {"PYTHONSTARTUP", (folder.path / "startup.py").string()},
                                   {"PYTHONUSERBASE", folder.path.string()},
                                   {"BASH_ENV", (folder.path / "bash_env").string()},
                                   {"ENV", (folder.path / "bash_env").string()}};
            auto result = HVShellExecuter::run({program, "dnssetup", address}, options);
            EXPECT_EQ(result.exitStatus, 1) << program << " " << address << ": " << result.output;
            EXPECT_NE(result.output.find("wg-quick: not an IP address"), std::string::npos) << result.output;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(marker)) << "code from the caller's folder ran";
}

// The resolver script's IP grammar, written in the shell, agrees with the helper's own (inet_pton) on
// each case.
TEST(WgQuickStandInTest, AddressCheckAgreesWithTheHelpers) {
    const std::vector<std::string> cases = {
        // IPv4
        "0.0.0.0", "255.255.255.255", "10.77.0.1", "256.1.1.1", "01.1.1.1", "1.1.1", "1.1.1.1.", "1..1.1",
        // IPv6
        "::", "::1", "1::", "fe80::1", "2001:DB8::A", "2606:4700:4700::1111", "1:2:3:4:5:6:7:8",
        "1::3:4:5:6:7:8", "1:2:3:4:5:6:7::", "::2:3:4:5:6:7:8", "::ffff:192.0.2.1", "::192.0.2.1",
        "1:2:3:4:5:6:192.0.2.1", "64:ff9b::192.0.2.33", "0000:0000::00", ":::", "1:::2", "1::2::3",
        ":1::", "::1:", "1:2:3:4:5:6:7", "1:2:3:4:5:6:7:8:9", "1::2:3:4:5:6:7:8", "12345::", "g::1",
        "::ffff:192.0.2", "::ffff:01.0.2.1", "1:2:3:4:5:6:7:192.0.2.1", "192.0.2.1::", "::1%lo", "[::1]",
        "1:2:3:4:5:6:7:8:", ":1:2:3:4:5:6:7:8", "",
        // neither
        "localhost", "1.1.1.1;true", "$(true)", "-h"};
    std::vector<std::string> argv = {"/bin/bash", "-c",
                                     "source \"$1\"; shift; for a in \"$@\"; do if is_ipv4 \"$a\" || is_ipv6 "
                                     "\"$a\"; then echo 1; else echo 0; "
                                     "fi; done",
                                     "check", kResolverScript};
    argv.insert(argv.end(), cases.begin(), cases.end());
    HVShellOptions options;
    options.cleanEnvironment = true;
    options.path = "/usr/bin:/bin";
    auto result = HVShellExecuter::run(argv, options);
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    std::istringstream verdicts(result.output);
    for (const std::string& text : cases) {
        std::string verdict;
        ASSERT_TRUE(std::getline(verdicts, verdict)) << result.output;
        EXPECT_EQ(verdict == "1", isIPAddressLiteral(text)) << "\"" << text << "\"";
    }
}

// A verb of the system's wg-quick the helper never uses is refused, not passed on; the resolver
// script knows only what wg-quick asks of it.
TEST(WgQuickStandInTest, KnowsOnlyTheHelpersVerbs) {
    for (const std::vector<std::string>& words :
         std::vector<std::vector<std::string>>{{kStandIn, "save", "hv0"},
                                               {kStandIn, "strip", "hv0"},
                                               {kStandIn, "--help"},
                                               {kStandIn},
                                               {kResolverScript, "up", "/etc/halvern/hv0.conf"},
                                               {kResolverScript, "restore", "../hv0"},
                                               {kResolverScript, "restore", "hv0;true"},
                                               {kResolverScript}}) {
        const std::vector<std::string>& argv = words;
        HVShellOptions options;
        options.cleanEnvironment = true;
        auto result = HVShellExecuter::run(argv, options);
        EXPECT_EQ(result.exitStatus, 1) << result.output;
        EXPECT_NE(result.output.find("wg-quick: usage: "), std::string::npos) << result.output;
    }
}

} // namespace
