#include "foundation/HVAppVersion.h"

#include "common/HVAppIdentity.h"
#include "common/SystemInfo.h"

#include <gtest/gtest.h>

using hv::HVAppChannel;
using hv::HVAppVersion;

TEST(HVAppVersion, XPCStringJoinsVersionUrlAndChecksum) {
    const std::string sep = "\xC2\xA4";
    struct Case {
        HVAppVersion version;
        std::string expected;
    } cases[] = {
        {{"Debian GNU/Linux 12", "2.3.0", std::nullopt, "https://dl.example/H.pkg", "abc123"},
         "2.3.0" + sep + "https://dl.example/H.pkg" + sep + "abc123"},
        {{"Debian GNU/Linux 12", "2.3.0", std::nullopt, std::nullopt, std::nullopt},
         "2.3.0" + sep + HVAppVersion::defaultPackageUrl() + sep + "-1"},
        {{"Debian GNU/Linux 12", "2.3.0", std::nullopt, "", ""}, "2.3.0" + sep + sep}, // empty stays empty
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.version.asXPCString(), c.expected);
    EXPECT_TRUE(HVAppVersion::defaultPackageUrl().starts_with("https://"));
    EXPECT_TRUE(HVAppVersion::defaultPackageUrl().ends_with("/downloads/linux/Halvern.deb"));
}

TEST(HVAppVersion, EqualByVersionOnly) {
    HVAppVersion a{"Debian GNU/Linux 12", "2.3.0", HVAppChannel::fromText("BETA"), "https://a", "x"};
    HVAppVersion b{"other", "2.3.0", std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(a, b);
    b.version = "2.3.1";
    EXPECT_NE(a, b);
}

TEST(HVAppChannel, OnlyExactUpperCaseNamesAreKnown) {
    using K = HVAppChannel::Kind;
    struct Case {
        const char* text;
        K kind;
    } cases[] = {{"ALPHA", K::alpha},    {"BETA", K::beta}, {"STABLE", K::stable},  {"stable", K::unknown},
                 {"Stable", K::unknown}, {"", K::unknown},  {"NIGHTLY", K::unknown}};
    for (const auto& c : cases) {
        const auto channel = HVAppChannel::fromText(c.text);
        EXPECT_EQ(channel.kind, c.kind) << c.text;
        EXPECT_EQ(channel.rawValue(), c.text);
        EXPECT_EQ(channel.unknownText, c.kind == K::unknown ? c.text : "");
    }
}

TEST(AppIdentity, FallbacksForEmptyBundleFields) {
    const hv::BundleInfo empty{};
    EXPECT_EQ(hv::AppIdentity::appName(empty), "Halvern");
    EXPECT_EQ(hv::AppIdentity::appCurrentVersion(empty), "Unknown");
    EXPECT_EQ(hv::AppIdentity::appBuild(empty), "?");
    EXPECT_EQ(hv::AppIdentity::bundleIdentifier(empty), "com.halvern.apple");
    hv::BundleInfo noVersion{"Halvern", "org.halvern.Halvern", "", "41", ""};
    EXPECT_EQ(hv::AppIdentity::appVersionBuild(noVersion), "Unknown (41)");
    EXPECT_EQ(HVAppVersion::current(noVersion).version, "Unknown");
    // The system it runs on, as os-release names it, not the platform of another system.
    EXPECT_EQ(HVAppVersion::current(noVersion).name, hv::systemName());
    EXPECT_EQ(HVAppVersion::current().version, hv::BundleInfo::main().version);
}
