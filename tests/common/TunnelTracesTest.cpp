#include "common/TunnelTraces.h"

#include "TempDir.h"

#include <cerrno>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using hv::TunnelTraces;
using Finding = TunnelTraces::Finding;

namespace {

constexpr uid_t kMe = 1000;
constexpr uid_t kOther = 1001;

struct Case {
    const char* name;
    bool interfaceUp = false;
    std::optional<std::string> owner; // the owner record's text
    bool runFile = false;
    bool resolverState = false;
    bool resetScript = false;
    uid_t caller = kMe;
    Finding expected = Finding::nothing;
    std::optional<uid_t> told = kOther; // the owner told, when the tunnel is not the caller's
};

class TunnelTracesTest : public ::testing::TestWithParam<Case> {};

TEST_P(TunnelTracesTest, DecidesWhatIsLeftAndWhoseItIs) {
    const Case& c = GetParam();
    TempDir dir;
    TunnelTraces::Places places;
    places.runFile = dir.path / "run/hv0.name";
    places.ownerFile = dir.path / "run/hv0.owner";
    places.resolverState = dir.path / "lib/hv0.dns";
    places.resetScripts = {dir.path / "home/reset_dns.sh", dir.path / "home/reset_ipv6.sh"};
    places.interfacePresent = [&] { return c.interfaceUp; };
    for (const char* folder : {"run", "lib", "home"}) {
        fs::create_directories(dir.path / folder);
    }
    if (c.owner) {
        std::ofstream(places.ownerFile) << *c.owner;
    }
    if (c.runFile) {
        std::ofstream(places.runFile) << "hv0\n";
    }
    if (c.resolverState) {
        std::ofstream(places.resolverState) << "file\n";
    }
    if (c.resetScript) {
        std::ofstream(places.resetScripts[1]) << "true\n";
    }
    const auto verdict = TunnelTraces::judge(c.caller, places);
    EXPECT_EQ(verdict.finding, c.expected);
    if (c.expected == Finding::anotherUsersTunnel) {
        EXPECT_EQ(verdict.owner, c.told);
        // Whose it is, in the words every log line about it uses: never a tunnel "left behind".
        EXPECT_NE(verdict.whose().find(c.told ? "uid " + std::to_string(*c.told) : "no owner record"),
                  std::string::npos)
            << verdict.whose();
    }
}

const std::string other = std::to_string(kOther) + "\n";
const std::string mine = std::to_string(kMe) + "\n";

INSTANTIATE_TEST_SUITE_P(
    Traces, TunnelTracesTest,
    ::testing::Values(
        Case{"Nothing", false, std::nullopt, false, false, false, kMe, Finding::nothing},
        Case{"RunFileWithoutItsInterface", false, std::nullopt, true, false, false, kMe, Finding::leftBehind},
        Case{"ResolverBackupAfterAReboot", false, std::nullopt, false, true, false, kMe, Finding::leftBehind},
        Case{"OwnResetScript", false, std::nullopt, false, false, true, kMe, Finding::leftBehind},
        Case{"OwnLiveTunnelOfAnEarlierRun", true, mine, true, true, false, kMe, Finding::leftBehind},
        // HalvernHelper records the owner before the link exists: a live link without a valid
        // record is not a user's, and only root may take it down, whoever finds it.
        Case{"LiveTunnelWithoutOwner", true, std::nullopt, true, false, false, kMe,
             Finding::anotherUsersTunnel, std::nullopt},
        Case{"LiveTunnelWithoutOwnerFoundByRoot", true, std::nullopt, true, false, false, 0,
             Finding::anotherUsersTunnel, std::nullopt},
        Case{"AnotherUsersLiveTunnel", true, other, true, true, true, kMe, Finding::anotherUsersTunnel},
        // Root's clean-up and start leave it alone too; only its explicit helper calls may act.
        Case{"AnotherUsersLiveTunnelFoundByRoot", true, other, true, true, false, 0,
             Finding::anotherUsersTunnel},
        // The owner's interface is gone (a reboot, a crash of wireguard-go): anyone cleans up.
        Case{"AnotherUsersDeadTunnel", false, other, true, true, false, kMe, Finding::leftBehind},
        Case{"UnreadableOwnerRecord", true, std::string("10o1\n"), true, false, false, kMe,
             Finding::anotherUsersTunnel, std::nullopt},
        Case{"OwnerRecordTooLarge", true, std::string("99999999999\n"), true, false, false, kMe,
             Finding::anotherUsersTunnel, std::nullopt},
        Case{"EmptyOwnerRecord", true, std::string(""), true, false, false, kMe, Finding::anotherUsersTunnel,
             std::nullopt},
        // A damaged record without a live link is a trace like any other.
        Case{"DamagedOwnerRecordWithoutItsInterface", false, std::string("10o1\n"), false, false, false, kMe,
             Finding::leftBehind}),
    [](const auto& info) { return std::string(info.param.name); });

// A session that ended with every process killed leaves its tunnel with nobody to end it: once its
// owner has no process left, whoever finds it cleans it up and says whose it was. While the owner
// has one, or it cannot be told, the tunnel stays the owner's.
TEST(TunnelTraces, ALiveTunnelWhoseOwnerHasNoProcessLeftIsLeftBehind) {
    using Presence = hv::UserProcesses::Presence;
    TempDir dir;
    TunnelTraces::Places places;
    places.runFile = dir.path / "hv0.name";
    places.ownerFile = dir.path / "hv0.owner";
    places.interfacePresent = [] { return true; };
    std::ofstream(places.runFile) << "hv0\n";
    const struct {
        const char* name;
        std::string owner;
        Presence presence;
        Finding expected;
    } cases[] = {
        {"no process of the owner", other, Presence::none, Finding::leftBehind},
        {"a process of the owner", other, Presence::some, Finding::anotherUsersTunnel},
        {"the owner's processes cannot be told", other, Presence::unknown, Finding::anotherUsersTunnel},
        {"root's own tunnel", "0\n", Presence::none, Finding::anotherUsersTunnel},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(places.ownerFile) << c.owner;
        std::vector<uid_t> asked;
        places.ownerProcesses = [&](uid_t uid) {
            asked.push_back(uid);
            return c.presence;
        };
        const auto verdict = TunnelTraces::judge(kMe, places);
        EXPECT_EQ(verdict.finding, c.expected);
        EXPECT_EQ(verdict.ownerGone, c.expected == Finding::leftBehind);
        if (verdict.ownerGone) {
            EXPECT_EQ(asked, std::vector<uid_t>{kOther});
            EXPECT_NE(
                verdict.abandonedBy().find("(uid " + std::to_string(kOther) + "), who has no process left"),
                std::string::npos)
                << verdict.abandonedBy();
        }
    }
    // The caller's own live tunnel is the caller's, whatever its processes.
    std::ofstream(places.ownerFile) << mine;
    places.ownerProcesses = [](uid_t) { return Presence::none; };
    const auto own = TunnelTraces::judge(kMe, places);
    EXPECT_EQ(own.finding, Finding::leftBehind);
    EXPECT_FALSE(own.ownerGone);
}

TEST(TunnelTraces, AnOwnerRecordNotWrittenByRootIsNoRecord) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to hand the record to another owner";
    }
    TempDir dir;
    const fs::path record = dir.path / "hv0.owner";
    std::ofstream(record) << TunnelTraces::ownerText(kOther);
    EXPECT_EQ(TunnelTraces::readOwner(record), kOther);
    ASSERT_EQ(::chown(record.c_str(), kOther, kOther), 0);
    EXPECT_EQ(TunnelTraces::readOwner(record), std::nullopt);
    const fs::path link = dir.path / "link.owner";
    ASSERT_EQ(::chown(record.c_str(), 0, 0), 0);
    fs::create_symlink(record, link);
    EXPECT_EQ(TunnelTraces::readOwner(link), std::nullopt);
}

// HalvernHelper lets a member at the tunnel only when it knows whose it is: a live link with no valid
// record is nobody's to take over, and a lookup or a record that cannot be read is neither answer.
TEST(TunnelTraces, OwnershipTellsNoRecordFromAnUnknownOne) {
    using State = TunnelTraces::Ownership::State;
    using hv::LinkLookup;
    TempDir dir;
    TunnelTraces::Places places;
    places.runFile = dir.path / "hv0.name";
    places.ownerFile = dir.path / "hv0.owner";
    const LinkLookup present{LinkLookup::State::present, 7, 0};
    const LinkLookup absent{LinkLookup::State::absent, 0, 0};
    const LinkLookup failed{LinkLookup::State::unknown, 0, EMFILE};
    const struct {
        const char* name;
        LinkLookup link;
        std::function<void()> record;
        State expected;
    } cases[] = {
        {"no link", absent, [&] { std::ofstream(places.ownerFile) << other; }, State::noTunnel},
        {"a lookup that failed", failed, [&] { std::ofstream(places.ownerFile) << other; }, State::unknown},
        {"a live link of a user", present, [&] { std::ofstream(places.ownerFile) << other; }, State::owned},
        {"a live link without a record", present, [] {}, State::ownerless},
        {"a live link with a damaged record", present, [&] { std::ofstream(places.ownerFile) << "x\n"; },
         State::ownerless},
        {"a live link with a pipe at the record's name", present,
         [&] { ASSERT_EQ(::mkfifo(places.ownerFile.c_str(), 0600), 0); }, State::ownerless},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(places.ownerFile);
        c.record();
        std::string asked;
        const auto tunnel = TunnelTraces::ownership(places, [&](const std::string& name) {
            asked = name;
            return c.link;
        });
        EXPECT_EQ(asked, "hv0");
        EXPECT_EQ(tunnel.state, c.expected);
        if (c.expected == State::owned) {
            EXPECT_EQ(tunnel.owner, kOther);
        }
        if (c.expected == State::unknown) {
            EXPECT_NE(tunnel.reason.find("Too many open files"), std::string::npos) << tunnel.reason;
        }
    }
}

} // namespace
