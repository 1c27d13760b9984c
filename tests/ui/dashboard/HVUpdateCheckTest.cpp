/*
 * Tests the version order and the update check built on it. HVVersionOrder::compare runs over a
 * table of version pairs in both directions. newerVersion receives a server answer built by
 * answer() together with the running version. The three update sheet texts are checked word for
 * word.
 */
#include "ui/dashboard/HVUpdateCheck.h"

#include "foundation/HVVersionOrder.h"

#include <gtest/gtest.h>

using hv::HVAppVersion;
using hv::HVVersionOrder;
using hv::ui::HVUpdateCheck;

namespace {

TEST(VersionOrder, ComparesDottedNumbers) {
    struct Case {
        const char* a;
        const char* b;
        int order;
    };
    // Each row gives the expected sign of compare(a, b), covering zero padding, missing trailing
    // parts, a suffix, a non-numeric version and a part too long for any integer.
    const Case cases[] = {
        {"1.10.0", "1.9.0", 1}, // numbers, not text order
        {"1.2.3", "1.2.4", -1},   {"1.2.3", "1.2.3", 0},
        {"1.2", "1.2.0", 0},      {"2.0", "1.99.99", 1},
        {"01.2", "1.2", 0},       {"1.2.3-beta", "1.2.3", 1},
        {"Unknown", "0.0.1", -1}, {"99999999999999999999.0", "9.0", 1}, // longer than any integer type
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HVVersionOrder::compare(c.a, c.b), c.order) << c.a << " vs " << c.b;
        // Swapping the arguments must negate the result, so 1.10.0 against 1.9.0 gives 1 one way
        // and -1 the other.
        EXPECT_EQ(HVVersionOrder::compare(c.b, c.a), -c.order) << c.b << " vs " << c.a;
    }
}

hv::AppVersionQuery::Data answer(const std::string& version) {
    return hv::AppVersionQuery::Data(hv::AppVersionQuery::Data::App(
        "app-1", "Halvern", version, std::string("abc123"), std::string("https://dl/download.pkg"),
        std::string("https://dl/update.pkg")));
}

TEST(VerifyUpdate, OffersOnlyANewerVersionWithItsUpdateUrl) {
    EXPECT_FALSE(HVUpdateCheck::newerVersion(std::nullopt, "1.2.3"));
    EXPECT_FALSE(HVUpdateCheck::newerVersion(answer("1.2.3"), "1.2.3"));
    // The answer 1.9.0 is older than the running 1.10.0 by number, so nothing is offered even
    // though text order would rank it higher.
    EXPECT_FALSE(HVUpdateCheck::newerVersion(answer("1.9.0"), "1.10.0"));
    const auto newer = HVUpdateCheck::newerVersion(answer("1.10.0"), "1.9.0");
    ASSERT_TRUE(newer);
    EXPECT_EQ(newer->version, "1.10.0");
    EXPECT_EQ(newer->name, "Halvern");
    // The offer takes the answer's last URL, the update package, not the download URL passed just
    // before it.
    EXPECT_EQ(newer->downloadUrl, "https://dl/update.pkg");
    EXPECT_EQ(newer->checksum, "abc123");
}

TEST(UpdateSheetTexts, NameBothVersions) {
    EXPECT_EQ(HVUpdateCheck::latestMessage("1.2.3"), "App Version 1.2.3");
    EXPECT_EQ(HVUpdateCheck::currentVersionText("Halvern", "1.2.3"), "You are using Halvern 1.2.3.");
    EXPECT_EQ(HVUpdateCheck::newVersionText("Halvern", "1.3.0"), "Halvern 1.3.0 is now available.");
}

} // namespace
