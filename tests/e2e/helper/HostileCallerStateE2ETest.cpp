// A member of the helper's group against what HalvernHelper reads and owns as root: files it cannot
// read, a tunnel root started itself, another member's tunnel and an administrator's own policy
// rules. Each run is the setuid helper as it ships, in private namespaces.
#include "SetuidHelperFixture.h"
#include "common/Base64.h"
#include "tools/kit/HelperAnswer.h"

#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace hv;
using namespace hv::e2e;

namespace {

// The resolver the fixture gives the namespace, and the member's own DNS server.
constexpr const char* kOriginalResolver = "nameserver 192.0.2.53\n";
constexpr const char* kMembersServer = "10.77.0.53";
const std::string kMembersResolver = std::string("nameserver ") + kMembersServer + "\n";

class HostileCallerStateE2ETest : public SetuidHelperFixture {
protected:
    void SetUp() override {
        SetuidHelperFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        installShippedTools();
    }

    HVShellResult asRoot(const std::vector<std::string>& argv) { return keeper_.run(argv); }
    HVShellResult asRootShell(const std::string& script) { return keeper_.run({"/bin/sh", "-ec", script}); }
    bool linkThere() { return asRoot({"ip", "link", "show", "dev", "hv0"}).exitStatus == 0; }
    std::string wgQuick() const { return (libexec_ / "wg-quick").string(); }
    std::string rules() {
        return asRoot({"ip", "-4", "rule", "show"}).output + asRoot({"ip", "-6", "rule", "show"}).output;
    }

    // The caller's tunnel up with her DNS server in the resolver.
    void connectCaller() {
        auto up = asCaller({"up", "-"}, base64Encode(validConfig()));
        ASSERT_EQ(up.exitStatus, 0) << up.output;
        auto dns = asCaller({"dnssetup", kMembersServer});
        ASSERT_EQ(dns.exitStatus, 0) << dns.output;
        ASSERT_EQ(readFile(resolvConf()), kMembersResolver);
    }
};

// A state file, the resolver's backup, the tunnel's own text or the resolver itself that is there
// but cannot be read (a folder or a pipe at its name, a file larger than any of ours) is never taken
// for absent: the step fails, the tunnel stays up as long as the resolver holds the member's server,
// and once the file reads again her `down` gives every user's resolver back.
TEST_F(HostileCallerStateE2ETest, AFileThatCannotBeReadFailsTheStepAndTheResolverComesBack) {
    const std::string pipe = (dir_ / "resolver-pipe").string();
    const struct {
        const char* name;
        std::string spoil, mend;
        bool dnssetupReadsIt; // a second dnssetup keeps the backup without reading it
    } cases[] = {
        {"a folder at the state's name", "cd /var/lib/halvern; mv hv0.dns hv0.dns.aside; mkdir hv0.dns",
         "cd /var/lib/halvern; rmdir hv0.dns; mv hv0.dns.aside hv0.dns", true},
        {"a pipe at the backup's name",
         "cd /var/lib/halvern; mv hv0.resolv.conf aside; mkfifo hv0.resolv.conf",
         "cd /var/lib/halvern; rm hv0.resolv.conf; mv aside hv0.resolv.conf", false},
        {"the tunnel's own text larger than any of ours",
         "cd /var/lib/halvern; cp hv0.ours aside; head -c 2000000 /dev/zero >> hv0.ours",
         "cd /var/lib/halvern; mv aside hv0.ours", true},
        {"a pipe over the resolver", "mkfifo '" + pipe + "'; mount --bind '" + pipe + "' /etc/resolv.conf",
         "umount /etc/resolv.conf; rm '" + pipe + "'", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        connectCaller();
        auto spoiled = asRootShell(c.spoil);
        ASSERT_EQ(spoiled.exitStatus, 0) << spoiled.output;

        auto again = asCaller({"dnssetup", kMembersServer});
        if (c.dnssetupReadsIt) {
            EXPECT_EQ(again.exitStatus, 1) << again.output;
        }
        auto down = asCaller({"down"});
        EXPECT_EQ(down.exitStatus, 1) << down.output;
        EXPECT_TRUE(linkThere()) << "the tunnel went while the resolver still holds the member's server";

        auto mended = asRootShell(c.mend);
        ASSERT_EQ(mended.exitStatus, 0) << mended.output;
        EXPECT_EQ(readFile(resolvConf()), kMembersResolver);
        down = asCaller({"down"});
        EXPECT_EQ(down.exitStatus, 0) << down.output;
        EXPECT_FALSE(linkThere());
        EXPECT_EQ(readFile(resolvConf()), kOriginalResolver);
    }
}

// The resolver on a file system a member can fill (one that keeps no room for root: tmpfs, btrfs,
// XFS), and the machine's own text longer than the tunnel's by more than a page. A put-back that the
// full file system cuts short leaves the resolver as the tunnel left it, never truncated: the next
// `down` would take a cut text for one written since, drop the backup, and every user's resolver
// would be lost. With room again, the member's `down` gives it back whole.
TEST_F(HostileCallerStateE2ETest, AFullFileSystemNeverTruncatesTheResolver) {
    const fs::path small = dir_ / "small";
    fs::create_directories(small);
    auto mounted = asRootShell("mount -t tmpfs -o size=16k,mode=1777 hv-e2e '" + small.string() +
                               "'\ntouch '" + small.string() + "/resolv.conf'\nmount --bind '" +
                               small.string() + "/resolv.conf' /etc/resolv.conf");
    ASSERT_EQ(mounted.exitStatus, 0) << mounted.output;
    std::string machines = "# the machine's own resolver\n";
    while (machines.size() < 6000) {
        machines += "# " + std::string(70, '-') + "\n";
    }
    machines += kOriginalResolver;
    std::ofstream(inside("/etc/resolv.conf")) << machines;
    auto resolver = [&] { return readFile(inside("/etc/resolv.conf")); };

    ASSERT_EQ(asCaller({"up", "-"}, base64Encode(validConfig())).exitStatus, 0);
    ASSERT_EQ(asCaller({"dnssetup", kMembersServer}).exitStatus, 0);
    ASSERT_EQ(resolver(), kMembersResolver);
    auto filled =
        asUserRunning(kOtherUid, "/bin/sh",
                      {"-c", "dd if=/dev/zero of=\"$0/filler\" bs=4096 2>/dev/null; true", small.string()});
    ASSERT_EQ(filled.exitStatus, 0) << filled.output;

    auto down = asCaller({"down"});
    EXPECT_EQ(down.exitStatus, 1) << down.output;
    EXPECT_EQ(resolver(), kMembersResolver);
    EXPECT_TRUE(linkThere()) << "the tunnel went while the resolver still holds the member's server";

    ASSERT_EQ(asRoot({"rm", (small / "filler").string()}).exitStatus, 0);
    down = asCaller({"down"});
    EXPECT_EQ(down.exitStatus, 0) << down.output;
    EXPECT_EQ(resolver(), machines);
    EXPECT_FALSE(linkThere());
}

// The wg-quick program is root's own and keeps its caller's limits, so every lookup and read of its
// `dnssetup` and `down` can run out of descriptors as HalvernHelper's could. Whatever number runs
// out, a live link keeps its owner record and control socket (its owner can still take it down),
// and a link that is gone took the member's server out of the resolver with it.
TEST_F(HostileCallerStateE2ETest, NoDescriptorLeftNeverTakesALiveLinkForGone) {
    for (int files = 3; files <= 12; ++files) {
        SCOPED_TRACE("at most " + std::to_string(files) + " descriptors");
        connectCaller();
        const std::string limit = "--nofile=" + std::to_string(files);
        const bool userspace = fs::exists(inside("/var/run/wireguard/hv0.sock"));
        asRoot({"prlimit", limit, wgQuick(), "dnssetup", kMembersServer});
        asRoot({"prlimit", limit, wgQuick(), "down", "hv0"});
        if (linkThere()) {
            EXPECT_TRUE(fs::exists(inside("/var/run/wireguard/hv0.owner")));
            EXPECT_TRUE(fs::exists(inside("/var/run/wireguard/hv0.name")));
            EXPECT_EQ(fs::exists(inside("/var/run/wireguard/hv0.sock")), userspace);
        } else {
            EXPECT_EQ(readFile(resolvConf()), kOriginalResolver);
        }

        auto down = asCaller({"down"});
        EXPECT_EQ(down.exitStatus, 0) << down.output;
        EXPECT_FALSE(linkThere());
        EXPECT_EQ(readFile(resolvConf()), kOriginalResolver);
        EXPECT_EQ(asRoot({"ls", "/var/run/wireguard"}).output, "hv0.lock\n");
    }
}

// A tunnel root brought up itself with the wg-quick program has no owner record: no member may
// replace, change, ask about or take it away, and root's key stays as root wrote it.
TEST_F(HostileCallerStateE2ETest, ATunnelRootStartedItselfIsNoMembersToTakeOver) {
    const std::string rootsConfig =
        std::regex_replace(validConfig(), std::regex("PrivateKey = .*"),
                           "PrivateKey = cm9vdCBzdGFydGVkIHRoaXMgdHVubmVsIGl0c2VsZiE=");
    std::ofstream(inside("/etc/halvern/hv0.conf")) << rootsConfig;
    auto up = asRoot({wgQuick(), "up", "/etc/halvern/hv0.conf"});
    ASSERT_EQ(up.exitStatus, 0) << up.output;
    const std::string before = tunnelState();
    ASSERT_NE(before.find("hv0:"), std::string::npos) << before;

    for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
             {"up", "-"}, {"down"}, {"statistics"}, {"dnssetup", kMembersServer}, {"removeFiles"}}) {
        auto refused =
            asCaller(words, words[0] == "up" ? std::optional(base64Encode(validConfig())) : std::nullopt);
        EXPECT_EQ(refused.exitStatus, HelperAnswer::ExitStatus::anotherUsersTunnel)
            << words[0] << ": " << refused.output;
        EXPECT_NE(refused.output.find("only root may"), std::string::npos)
            << words[0] << ": " << refused.output;
        EXPECT_EQ(tunnelState(), before) << words[0];
    }
    EXPECT_EQ(readFile(inside("/etc/halvern/hv0.conf")), rootsConfig);
    EXPECT_FALSE(fs::exists(inside("/var/run/wireguard/hv0.owner")));

    auto down = asRoot({wgQuick(), "down", "hv0"});
    EXPECT_EQ(down.exitStatus, 0) << down.output;
    EXPECT_FALSE(linkThere());
}

// Another member asking for the statistics of the caller's tunnel is refused with the status her
// `down` gets, in words of reading it, not of changing it; nothing of the tunnel reaches her.
TEST_F(HostileCallerStateE2ETest, AnotherMembersStatisticsAreRefusedAsHerDownIs) {
    connectCaller();
    auto down = asUser(kOtherUid, {"down"});
    auto statistics = asUser(kOtherUid, {"statistics"});
    EXPECT_EQ(down.exitStatus, HelperAnswer::ExitStatus::anotherUsersTunnel) << down.output;
    EXPECT_EQ(statistics.exitStatus, down.exitStatus) << statistics.output;
    EXPECT_NE(down.output.find("only that user or root may change it"), std::string::npos) << down.output;
    EXPECT_NE(statistics.output.find("only that user or root may read it"), std::string::npos)
        << statistics.output;
    EXPECT_EQ(statistics.output.find("handshake"), std::string::npos) << statistics.output;
    EXPECT_TRUE(linkThere());
    EXPECT_EQ(asCaller({"down"}).exitStatus, 0);
}

// The files that make a live tunnel its owner's stay while it is up, whoever asks to remove them:
// without them only root could take it down.
TEST_F(HostileCallerStateE2ETest, ALiveTunnelKeepsTheFilesThatMakeItItsOwners) {
    connectCaller();
    const std::string owner = readFile(inside("/var/run/wireguard/hv0.owner"));
    for (const bool byRoot : {false, true}) {
        auto removal = byRoot ? asRoot({helper().string(), "removeFiles"}) : asCaller({"removeFiles"});
        EXPECT_EQ(removal.exitStatus, HelperAnswer::ExitStatus::failure) << removal.output;
        EXPECT_EQ(readFile(inside("/var/run/wireguard/hv0.owner")), owner) << (byRoot ? "root" : "owner");
        EXPECT_TRUE(fs::exists(inside("/var/run/wireguard/hv0.name")));
    }
    auto down = asCaller({"down"});
    EXPECT_EQ(down.exitStatus, 0) << down.output;
    EXPECT_FALSE(linkThere());
    EXPECT_EQ(asCaller({"removeFiles"}).exitStatus, 0);
    EXPECT_FALSE(fs::exists(inside("/var/run/wireguard/hv0.name")));
}

// An administrator's own `table main suppress_prefixlength 0` rules (her own full tunnel's), at a
// priority of her choosing or where the kernel puts one, outlive the member's tunnel: `down` takes
// away only the rules its `up` added.
TEST_F(HostileCallerStateE2ETest, AnAdministratorsOwnSuppressorOutlivesTheMembersTunnel) {
    for (const std::string priority : {"pref 1000", ""}) {
        SCOPED_TRACE(priority.empty() ? "where the kernel puts it" : priority);
        for (const char* family : {"-4", "-6"}) {
            auto added = asRootShell(std::string("ip ") + family +
                                     " rule add table main suppress_prefixlength 0 " + priority);
            ASSERT_EQ(added.exitStatus, 0) << added.output;
        }
        const std::string before = rules();
        auto up = asCaller({"up", "-"}, base64Encode(validConfig()));
        ASSERT_EQ(up.exitStatus, 0) << up.output;
        EXPECT_NE(rules(), before);
        auto down = asCaller({"down"});
        EXPECT_EQ(down.exitStatus, 0) << down.output;
        EXPECT_EQ(rules(), before);
        for (const char* family : {"-4", "-6"}) {
            asRootShell(std::string("ip ") + family + " rule del table main suppress_prefixlength 0");
        }
    }
}

} // namespace
