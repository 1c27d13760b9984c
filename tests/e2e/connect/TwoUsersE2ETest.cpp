// Two members of the group halvern on one machine. A (the connect driver as root) is connected
// through a real tunnel; B is a second uid with HalvernHelper installed as it ships (setuid root,
// for the group). B's login clean-up, B's start and sign-in and B's Connect leave A's tunnel, its
// resolver and A's window as they were, and B is told why it cannot connect.
#include "ClientNamespaceTest.h"
#include "InstalledTools.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

namespace hv::e2e {
namespace {

constexpr uid_t kOtherUid = 64126;
constexpr gid_t kHelperGroup = 64127;

class TwoUsersE2E : public ClientNamespaceTest {
protected:
    void TearDown() override {
        if (other_)
            other_->stop();
        ClientNamespaceTest::TearDown();
    }

    // B's files: the tools as installed and a home of B's own.
    void makeOtherUsersWorld() {
        tools_.make(kHelperGroup, net.caFile());
        ASSERT_FALSE(HasFatalFailure());
        fs::create_directories(otherHome());
        ASSERT_EQ(::chown(otherHome().c_str(), kOtherUid, kHelperGroup), 0);
    }
    fs::path libexec() const { return tools_.libexec(); }
    fs::path otherHome() const { return tools_.folder() / "home"; }

    std::string tunnelState() const { return e2e::tunnelState(keeper, net.clientResolvConf()); }

    InstalledTools tools_;
    std::unique_ptr<ConnectDriverProcess> other_;
};

TEST_F(TwoUsersE2E, AnotherMembersLoginStartAndConnectLeaveTheTunnelAlone) {
    startDriverSignedIn();
    ASSERT_FALSE(HasFatalFailure());
    driver->send("choose CA");
    driver->send("connect");
    ASSERT_TRUE(driver->waitForEvent("status", "active", 120s)) << driver->describeEvents();
    const std::string before = tunnelState();
    ASSERT_NE(before.find("hv0:"), std::string::npos) << before;
    ASSERT_NE(resolver(), originalResolver);
    const std::size_t eventsOfA = driver->events().size();
    makeOtherUsersWorld();
    ASSERT_FALSE(HasFatalFailure());

    // B logs in: the desktop starts HalvernDNSHelper (with a reset script of B's waiting).
    const fs::path script = otherHome() / ".local/share/Halvern/reset_ipv6.sh";
    fs::create_directories(script.parent_path());
    std::ofstream(script) << "touch '" << (tools_.folder() / "reset-script-ran").string() << "'\n";
    fs::permissions(script, fs::perms::owner_all);
    keeper.run({"chown", "-R", std::to_string(kOtherUid) + ":" + std::to_string(kHelperGroup),
                otherHome().string()});
    HVShellOptions options = systemOptions();
    options.environment = {{"HOME", otherHome().string()}, {"HALVERN_LIBEXEC_DIR", libexec().string()}};
    const std::string group = std::to_string(kHelperGroup);
    auto login = keeper.run({"setpriv", "--reuid=" + std::to_string(kOtherUid), "--regid=" + group,
                             "--groups=" + group, "--", (libexec() / "HalvernDNSHelper").string()},
                            options);
    EXPECT_EQ(login.exitStatus, 0) << login.output;
    EXPECT_EQ(tunnelState(), before);
    EXPECT_FALSE(fs::exists(tools_.folder() / "reset-script-ran"));

    // B starts Halvern and signs in, then presses Connect.
    other_ = std::make_unique<ConnectDriverProcess>();
    other_->runAs(kOtherUid, kHelperGroup, libexec());
    std::string failure;
    ASSERT_TRUE(other_->start(keeper, otherHome(), net.graphqlUrl(), tools_.caFile().string(),
                              net.folder() / "driver-other.log", failure))
        << failure;
    other_->send("signin ada@example.org correct horse battery staple");
    const auto signedIn = other_->waitForEvent("signedIn", "", 60s);
    ASSERT_TRUE(signedIn && (*signedIn)["ok"] == true) << other_->describeEvents();
    EXPECT_EQ(tunnelState(), before);
    other_->send("connect");
    const auto alert = other_->waitForEvent("alert", "", 60s);
    ASSERT_TRUE(alert) << other_->describeEvents();
    EXPECT_EQ((*alert)["title"], "VPN Connection");
    EXPECT_NE((*alert)["message"].get<std::string>().find("Another user of this computer is connected"),
              std::string::npos)
        << alert->dump();
    for (const auto& event : other_->events())
        EXPECT_FALSE(event["event"] == "status" && event["value"] == "active") << event.dump();
    EXPECT_EQ(tunnelState(), before);

    // A's window never heard of any of it, and A's traffic still goes through the tunnel.
    for (std::size_t i = eventsOfA; i < driver->events().size(); ++i)
        EXPECT_NE(driver->events()[i]["event"], "status") << driver->events()[i].dump();
    driver->send("currentip");
    const auto ip = driver->waitForEvent("currentIp", "", 60s);
    ASSERT_TRUE(ip) << driver->describeEvents();
    EXPECT_TRUE(ip->contains("address")) << ip->dump();

    driver->send("disconnect");
    ASSERT_TRUE(driver->waitForEvent("status", "inactive", 60s)) << driver->describeEvents();
    EXPECT_EQ(resolver(), originalResolver);
}

} // namespace
} // namespace hv::e2e
