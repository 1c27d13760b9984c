/*
 * Checks how file and folder locations are built from the environment: HOME or the password
 * database, the XDG base and user-dirs settings, a root prefix for system files, and folders for
 * tools and modules. Each test sets or clears variables with ScopedEnv for its own scope, and
 * results follow variables changed mid-test, so locations are worked out at each call. Relative
 * values are ignored in favour of defaults.
 */
#include "common/Paths.h"

#include "ScopedEnv.h"
#include "TempDir.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>

// With the XDG variables cleared, state, data and config fall back under HOME to .local/state,
// .local/share and .config, and system files get the root prefix before their absolute paths.
TEST(Paths, UserAndSystemPathsFollowHomeAndRootPrefix) {
    ScopedEnv home("HOME", "/home/ana");
    ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    ScopedEnv data("XDG_DATA_HOME", nullptr);
    ScopedEnv state("XDG_STATE_HOME", nullptr);
    ScopedEnv root("HALVERN_ROOT_PREFIX", "/tmp/root");
    using namespace hv::Paths;
    EXPECT_EQ(logsDir("HalvernHelper"), "/home/ana/.local/state/Halvern/logs/HalvernHelper");
    EXPECT_EQ(resetIpv6Script(), "/home/ana/.local/share/Halvern/reset_ipv6.sh");
    // No user-dirs file and no desktop folder: home.
    EXPECT_EQ(desktopLogsZip(), "/home/ana/Halvern-Logs.zip");
    EXPECT_EQ(downloadedPackage("2.3.0"), "/home/ana/Halvern-2.3.0.deb");
    EXPECT_EQ(settingsFile(), "/home/ana/.config/Halvern/settings.json");
    EXPECT_EQ(wireguardConfig(), "/tmp/root/etc/halvern/hv0.conf");
    EXPECT_EQ(wireguardRunFile(), "/tmp/root/var/run/wireguard/hv0.name");

    // Variables set later in the same test change the results of the very next calls.
    ScopedEnv stateHome("XDG_STATE_HOME", "/st");
    ScopedEnv dataHome("XDG_DATA_HOME", "/da");
    EXPECT_EQ(logsDir("Halvern"), "/st/Halvern/logs/Halvern");
    EXPECT_EQ(resetIpv6Script(), "/da/Halvern/reset_ipv6.sh");
}

TEST(Paths, UserFoldersAreTheOnesXdgUserDirsNames) {
    TempDir dir;
    const auto home = dir.path / "home";
    ScopedEnv homeEnv("HOME", home.c_str());
    ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    std::filesystem::create_directories(home / ".config");
    std::filesystem::create_directories(home / "Desktop");
    using namespace hv::Paths;
    // Without the file: xdg-user-dir's defaults, the desktop when its folder is there.
    EXPECT_EQ(desktopDir(), home / "Desktop");
    // No Downloads folder exists here, so downloads falls back to home itself.
    EXPECT_EQ(downloadsDir(), home);

    // Only a double-quoted value that is absolute or starts with $HOME as a whole word is used;
    // anything else gives home, and when the key appears twice the last line wins.
    struct Case {
        const char* line;
        std::filesystem::path download;
    } cases[] = {
        {"XDG_DOWNLOAD_DIR=\"$HOME/Herunterladen\"", home / "Herunterladen"},
        {"XDG_DOWNLOAD_DIR=\"/srv/dl\"", "/srv/dl"},
        {"XDG_DOWNLOAD_DIR=\"$HOME\"", home},
        {"XDG_DOWNLOAD_DIR=\"$HOMEWORK/x\"", home}, // not $HOME: not understood, home
        {"XDG_DOWNLOAD_DIR=relative/dl", home},     // unquoted: not understood, home
        {"# XDG_DOWNLOAD_DIR=\"/commented\"", home},
        {"XDG_DOWNLOAD_DIR=\"/first\"\nXDG_DOWNLOAD_DIR=\"/last\"", "/last"},
    };
    for (const auto& c : cases) {
        // The file is rewritten from scratch on each pass, so no row sees another's line, and
        // every pass names Bureau as the desktop.
        std::ofstream(home / ".config" / "user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n"
                                                           << c.line << "\n";
        EXPECT_EQ(downloadsDir(), c.download) << c.line;
        EXPECT_EQ(downloadedPackage("1.2.0"), c.download / "Halvern-1.2.0.deb") << c.line;
    }
    // A named desktop folder that does not exist: home, where the user still finds the archive.
    EXPECT_EQ(desktopDir(), home);
    std::filesystem::create_directories(home / "Bureau");
    // Once the named desktop folder exists, the archive goes there.
    EXPECT_EQ(desktopLogsZip(), home / "Bureau" / "Halvern-Logs.zip");
}

TEST(Paths, RelativeOrMissingEnvironmentValuesAreIgnored) {
    // A relative root prefix is dropped, leaving system paths at their plain absolute places, and
    // a relative config home falls back to HOME/.config.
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
    // With HOME cleared, home must still be an absolute path, taken from the password database.
    EXPECT_TRUE(hv::Paths::home().is_absolute());
    EXPECT_FALSE(hv::Paths::isPrivileged()); // tests never run setuid
}

TEST(Paths, ToolsAndModulesFromEnvironmentOrBesideTheProgram) {
    {
        ScopedEnv dir("HALVERN_LIBEXEC_DIR", "/opt/halvern/libexec/halvern");
        ScopedEnv modules("HALVERN_MODULES_DIR", "/opt/halvern/lib/halvern");
        EXPECT_EQ(hv::Paths::libexecDir(), "/opt/halvern/libexec/halvern");
        EXPECT_EQ(hv::Paths::modulesDir(), "/opt/halvern/lib/halvern");
    }
    // With the tools' variable cleared and the modules' one relative, both fall back to folders
    // found from the program's own location.
    ScopedEnv dir("HALVERN_LIBEXEC_DIR", nullptr);
    ScopedEnv modules("HALVERN_MODULES_DIR", "relative/lib/halvern");
    // Tests live in <build>/tests, so the tools' folder is <build>/libexec/halvern and the modules'
    // <build>/lib/halvern, as bin/ of the build tree and of the install tree have them.
    const std::filesystem::path build(HALVERN_BINARY_DIR);
    EXPECT_EQ(hv::Paths::libexecDir(), build / "libexec" / "halvern");
    EXPECT_EQ(hv::Paths::modulesDir(), build / "lib" / "halvern");
}

TEST(Paths, TestsRunWithAPrivateHome) {
    // Each test program runs with its own HOME under the build tree, named after the program, so
    // these tests never touch a real home folder.
    EXPECT_EQ(hv::Paths::home(), std::filesystem::path(HALVERN_BINARY_DIR) / "test-home" / "hv_common_tests");
}
