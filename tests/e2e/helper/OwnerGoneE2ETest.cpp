// A tunnel whose owner has no process left on the machine, run alone: whether a uid has a process is
// asked of the whole machine, which the end-to-end tests running beside it fill with processes of
// their own that come and go.
#include "SetuidHelperFixture.h"
#include "common/Base64.h"
#include "tools/kit/HelperAnswer.h"

#include <gtest/gtest.h>
#include <memory>

namespace fs = std::filesystem;
using namespace hv;
using namespace hv::e2e;

namespace {

class OwnerGoneE2ETest : public SetuidHelperFixture {};

// What HalvernDNSHelper logged for `uid` (the login clean-up's home).
std::string dnsHelperLog(const fs::path& dir, uid_t uid) {
    std::string log;
    const fs::path logs =
        dir / ("home-" + std::to_string(uid)) / ".local/state/Halvern/logs/HalvernDNSHelper";
    if (fs::exists(logs)) {
        for (const auto& entry : fs::recursive_directory_iterator(logs)) {
            if (entry.is_regular_file()) {
                log += readFile(entry.path());
            }
        }
    }
    return log;
}

// The owner's session ends with every process killed (logind's KillUserProcesses): while any process
// of the owner lives, the tunnel is theirs; once none is left, the next member's login clean-up takes
// it down, puts the resolver back from its backup and says whose tunnel it was.
TEST_F(OwnerGoneE2ETest, ATunnelWhoseOwnerHasNoProcessLeftIsTakenDownByTheNextMember) {
    installShippedTools();
    // An owner of its own: the fixture keeps a process of the caller's uid alive for every test.
    constexpr uid_t kOwner = 64139;
    auto ownersSession = std::make_unique<hv::testing::SessionProcess>(kOwner, kHelperGroup);
    ASSERT_TRUE(ownersSession->started());
    ASSERT_EQ(asUser(kOwner, {"up", "-"}, base64Encode(validConfig())).exitStatus, 0);
    ASSERT_EQ(asUser(kOwner, {"dnssetup", "10.77.0.53"}).exitStatus, 0);
    const std::string before = tunnelState();
    ASSERT_NE(before.find("hv0:"), std::string::npos) << before;

    EXPECT_EQ(asUser(kOtherUid, {"down"}).exitStatus, HelperAnswer::ExitStatus::anotherUsersTunnel);
    EXPECT_EQ(loginCleanUp(kOtherUid).exitStatus, 0);
    EXPECT_EQ(tunnelState(), before) << "the live owner's tunnel was changed";

    ownersSession.reset();
    // Only a `down` is let at it: nothing else of the owner's tunnel becomes another member's.
    for (const std::vector<std::string>& words :
         std::vector<std::vector<std::string>>{{"dnssetup", "192.0.2.66"}, {"up", "-"}}) {
        auto refused = asUser(kOtherUid, words,
                              words[0] == "up" ? std::optional(base64Encode(validConfig())) : std::nullopt);
        EXPECT_EQ(refused.exitStatus, HelperAnswer::ExitStatus::anotherUsersTunnel) << words[0];
        EXPECT_EQ(tunnelState(), before) << words[0];
    }
    auto cleanUp = loginCleanUp(kOtherUid);
    EXPECT_EQ(cleanUp.exitStatus, 0) << cleanUp.output;
    EXPECT_EQ(readFile(resolvConf()), "nameserver 192.0.2.53\n");
    EXPECT_NE(keeper_.run({"ip", "link", "show", "dev", "hv0"}).exitStatus, 0) << "the tunnel is still up";
    EXPECT_FALSE(fs::exists(inside("/var/run/wireguard/hv0.owner")));
    EXPECT_FALSE(fs::exists(inside("/etc/halvern/hv0.conf"))) << "the owner's key stayed";
    const std::string log = dnsHelperLog(dir_, kOtherUid);
    EXPECT_NE(log.find("Took down the tunnel of another user of this computer (uid " +
                       std::to_string(kOwner) + "), who has no process left on it"),
              std::string::npos)
        << log;
}

} // namespace
