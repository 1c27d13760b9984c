#include "common/Paths.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace {
// Sets an environment variable for the scope of a test and restores it after.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

private:
    const char* name_;
    std::optional<std::string> old_;
};
} // namespace

TEST(Paths, UserAndSystemPathsFollowHomeAndRootPrefix) {
    ScopedEnv home("HOME", "/home/ana");
    ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    ScopedEnv root("HALVERN_ROOT_PREFIX", "/tmp/root");
    using namespace hv::Paths;
    EXPECT_EQ(logsDir("HalvernHelper"), "/home/ana/Library/Logs/HalvernHelper");
    EXPECT_EQ(resetDnsScript(), "/home/ana/Library/Application Support/Halvern/reset_dns.sh");
    EXPECT_EQ(resetIpv6Script(), "/home/ana/Library/Application Support/Halvern/reset_ipv6.sh");
    EXPECT_EQ(desktopLogsZip(), "/home/ana/Desktop/Halvern-Logs.zip");
    EXPECT_EQ(downloadedPackage("2.3.0"), "/home/ana/Downloads/Halvern-2.3.0.pkg");
    EXPECT_EQ(settingsFile(), "/home/ana/.config/Halvern/settings.json");
    EXPECT_EQ(wireguardConfig(), "/tmp/root/usr/local/etc/wireguard/hv0.conf");
    EXPECT_EQ(wireguardRunFile(), "/tmp/root/var/run/wireguard/hv0.name");
}

TEST(Paths, RelativeOrMissingEnvironmentValuesAreIgnored) {
    ScopedEnv root("HALVERN_ROOT_PREFIX", "relative/root");
    ScopedEnv config("XDG_CONFIG_HOME", "relative");
    ScopedEnv home("HOME", "/home/ana");
    EXPECT_EQ(hv::Paths::wireguardRunFile(), "/var/run/wireguard/hv0.name");
    EXPECT_EQ(hv::Paths::settingsFile(), "/home/ana/.config/Halvern/settings.json");
    ScopedEnv absolute("XDG_CONFIG_HOME", "/cfg");
    EXPECT_EQ(hv::Paths::settingsFile(), "/cfg/Halvern/settings.json");
}

TEST(Paths, HomeComesFromThePasswordDatabaseWithoutHOME) {
    ScopedEnv home("HOME", nullptr);
    EXPECT_TRUE(hv::Paths::home().is_absolute());
    EXPECT_FALSE(hv::Paths::isPrivileged()); // tests never run setuid
}

TEST(Paths, LibexecDirFromEnvironmentOrBesideTheProgram) {
    {
        ScopedEnv dir("HALVERN_LIBEXEC_DIR", "/opt/halvern/libexec/halvern");
        EXPECT_EQ(hv::Paths::libexecDir(), "/opt/halvern/libexec/halvern");
    }
    ScopedEnv dir("HALVERN_LIBEXEC_DIR", nullptr);
    // Tests live in <build>/tests, so the tools' folder is <build>/libexec/halvern.
    EXPECT_EQ(hv::Paths::libexecDir(), std::filesystem::path(HALVERN_BINARY_DIR) / "libexec" / "halvern");
}

TEST(Paths, TestsRunWithAPrivateHome) {
    EXPECT_EQ(hv::Paths::home(), std::filesystem::path(HALVERN_BINARY_DIR) / "test-home" / "hv_common_tests");
}
