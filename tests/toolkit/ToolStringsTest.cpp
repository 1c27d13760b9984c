/*
 * Tests the kit's string helpers: the dotted-quad address check, the eleven-line start banner
 * built from a BundleInfo and its fallbacks for empty fields, and how HVEnvironment picks the
 * current environment from the bundle's value and the one stored in a SettingsStore. The
 * environment cases show the stored value deciding whenever one exists, an unknown or differently
 * cased name giving development, and an empty bundle value giving development. changeEnvironment
 * writes to the settings only when the requested name differs from the current one.
 */
#include "tools/kit/ToolStrings.h"

#include "TempDir.h"
#include "common/SettingsStore.h"
#include "common/SystemInfo.h"
#include "tools/kit/HVEnvironment.h"

#include <gtest/gtest.h>
#include <sstream>
#include <vector>

TEST(IsValidIPAddress, DottedQuadOnly) {
    for (const char* good : {"127.0.0.1", "0.0.0.0", "255.255.255.255", "10.2.0.19"})
        EXPECT_TRUE(hv::isValidIPAddress(good)) << good;
    // Leading zeros, surrounding blanks, octets above 255, too few or too many parts and IPv6
    // forms are all rejected.
    for (const char* bad : {"", "256.1.1.1", "01.2.3.4", "1.2.3", " 127.0.0.1", "127.0.0.1 ", "1.2.3.4.5",
                            "1..2.3", "1.2.3.", "::1", "1.2.3.1000", "a.b.c.d"})
        EXPECT_FALSE(hv::isValidIPAddress(bad)) << bad;
}

TEST(StartBanner, ElevenLinesWithIdentityAndFallbacks) {
    const hv::BundleInfo full{"HalvernUpdater", "org.halvern.HalvernUpdater", "2.3.0", "41", ""};
    std::vector<std::string> lines;
    std::stringstream in(hv::kit::environmentInfoWithoutUserDetails(full));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 11u);
    const std::string rule(80, '-');
    EXPECT_EQ(lines[0], " ");
    EXPECT_EQ(lines[1], rule);
    EXPECT_EQ(lines[2], "----- HalvernUpdater Started -----");
    EXPECT_EQ(lines[4], "bundleId: org.halvern.HalvernUpdater");
    // The expected values come from the same helpers, so the test holds on any machine.
    EXPECT_EQ(lines[5], "os: " + hv::osReleaseFrom("/etc/os-release").name);
    EXPECT_EQ(lines[6], "appVersionBuild: 2.3.0 (41)");
    EXPECT_EQ(lines[7], "osVersion: " + hv::osReleaseFrom("/etc/os-release").version);
    EXPECT_EQ(lines[8], "hardware: " + hv::hardwareName());
    EXPECT_EQ(lines[9], rule);
    EXPECT_EQ(lines[10], " ");
    // The banner ends with its blank line but no newline after it.
    EXPECT_FALSE(hv::kit::environmentInfoWithoutUserDetails(full).ends_with("\n"));

    // An empty BundleInfo falls back to the name Halvern, a fixed bundle id and "Unknown (?)" for
    // version and build.
    const std::string empty = hv::kit::environmentInfoWithoutUserDetails(hv::BundleInfo{});
    EXPECT_NE(empty.find("----- Halvern Started -----"), std::string::npos);
    EXPECT_NE(empty.find("bundleId: com.halvern.apple\n"), std::string::npos);
    EXPECT_NE(empty.find("appVersionBuild: Unknown (?)\n"), std::string::npos);
}

TEST(HVEnvironment, CurrentNameFromBundleAndStoredValue) {
    using Name = hv::HVEnvironment::EnvironmentName;
    struct Case {
        const char* bundled; // "" = the bundle has none
        const char* stored;  // nullptr = nothing stored
        Name expected;
    } cases[] = {
        {"", "production", Name::development},           {"production", nullptr, Name::production},
        {"simulator", nullptr, Name::simulator},         {"production", "simulator", Name::simulator},
        {"production", "Production", Name::development}, {"staging", nullptr, Name::development},
    };
    for (const auto& c : cases) {
        TempDir dir;
        // A fresh settings file per case, so a value stored for one case never reaches the next.
        hv::SettingsStore settings(dir.path / "settings.json");
        if (c.stored)
            settings.set("environment", c.stored);
        hv::BundleInfo info;
        info.environment = c.bundled;
        EXPECT_EQ(hv::HVEnvironment::currentEnvironmentName(settings, info), c.expected)
            << c.bundled << " / " << (c.stored ? c.stored : "-");
    }
}

TEST(HVEnvironment, ChangeWritesOnlyWhenTheNameDiffers) {
    using Name = hv::HVEnvironment::EnvironmentName;
    TempDir dir;
    hv::SettingsStore settings(dir.path / "settings.json");
    hv::BundleInfo info;
    info.environment = "production";
    // The bundle says production, so development differs: the call writes it and returns true.
    EXPECT_TRUE(hv::HVEnvironment::changeEnvironment(Name::development, settings, info));
    EXPECT_EQ(settings.text("environment"), "development");
    settings.remove("environment");
    info.environment = ""; // no bundle environment: already development
    // With no bundle value the current name is already development, so nothing is written and the
    // key stays absent.
    EXPECT_FALSE(hv::HVEnvironment::changeEnvironment(Name::development, settings, info));
    EXPECT_FALSE(settings.contains("environment"));

    info.environment = "development";
    EXPECT_EQ(hv::HVEnvironment::description(settings, info),
              "Name: DEVELOPMENT, Server: BASE URL: " + hv::HVEnvironment::apiHost(Name::development) +
                  ", Web: " + hv::HVEnvironment::development.webHost +
                  ", Support: " + hv::HVEnvironment::development.supportHost);
    // The simulator has no API host, shown as N/A.
    EXPECT_EQ(hv::HVEnvironment::simulator.description().substr(0, 15), "BASE URL: N/A, ");
}
