// The wg-quick stand-in's own checks, run as the helper runs them (clean environment) but without
// root and without touching the machine: only refusals.
#include "TempDir.h"
#include "tools/kit/HVShellExecuter.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace hv;

// As installed beside the helper.
const std::string kStandIn = std::string(HALVERN_BINARY_DIR) + "/libexec/halvern/wg-quick";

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

    for (const char* address : {"1:2:3", "1::2::3", "12345::1", "::1.2.3", "1:2:3:4:5:6:7:8:9"}) {
        for (const std::string& program : {kStandIn}) {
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

// A verb of the system's wg-quick the helper never uses is refused, not passed on.
TEST(WgQuickStandInTest, KnowsOnlyTheHelpersVerbs) {
    for (const std::vector<std::string>& words :
         std::vector<std::vector<std::string>>{{kStandIn, "save", "hv0"},
                                               {kStandIn, "strip", "hv0"},
                                               {kStandIn},
                                               {kStandIn, "restore", "hv0"}}) {
        const std::vector<std::string>& argv = words;
        HVShellOptions options;
        options.cleanEnvironment = true;
        auto result = HVShellExecuter::run(argv, options);
        EXPECT_EQ(result.exitStatus, 1) << result.output;
        EXPECT_NE(result.output.find("wg-quick: usage: "), std::string::npos) << result.output;
    }
}

} // namespace
