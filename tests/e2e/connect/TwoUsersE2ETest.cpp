// Two members of the group halvern on one machine. A (the connect driver as root) is connected
// through a real tunnel; B is a second uid with HalvernHelper installed as it ships (setuid root,
// for the group). B's login clean-up, B's start and sign-in and B's Connect leave A's tunnel, its
// resolver and A's window as they were, and B is told why it cannot connect. C, a user outside the
// group, is told to join it: waiting for A would not let C connect.
#include "ClientNamespaceTest.h"
#include "InstalledTools.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <ranges>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

namespace hv::e2e {
namespace {

// The first process, within 30 s, whose command line starts with `words` and whose /proc file `file`
// holds `mark` (0 when none came).
pid_t helperRunWhere(const std::string& words, const char* file, const std::string& mark) {
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < until) {
        for (const auto& entry : fs::directory_iterator("/proc")) {
            if (readFile(entry.path() / "cmdline").starts_with(words) &&
                readFile(entry.path() / file).find(mark) != std::string::npos)
                return static_cast<pid_t>(std::stol(entry.path().filename().string()));
        }
        std::this_thread::sleep_for(20ms);
    }
    return pid_t{0};
}

constexpr uid_t kOtherUid = 64126;
constexpr gid_t kHelperGroup = 64127;
constexpr uid_t kOutsiderUid = 64128;
constexpr uid_t kSecondMemberUid = 64129;

class TwoUsersE2E : public ClientNamespaceTest {
protected:
    void TearDown() override {
        if (other_)
            other_->stop();
        ClientNamespaceTest::TearDown();
    }

    // B's files: the tools as installed and a home of B's own; C's home. The helper's group is named
    // halvern in the namespace's own group file, as the package names it.
    void makeOtherUsersWorld() {
        tools_.make(kHelperGroup, net.caFile());
        ASSERT_FALSE(HasFatalFailure());
        fs::create_directories(otherHome());
        ASSERT_EQ(::chown(otherHome().c_str(), kOtherUid, kHelperGroup), 0);
        fs::create_directories(outsiderHome());
        ASSERT_EQ(::chown(outsiderHome().c_str(), kOutsiderUid, kOutsiderUid), 0);
        const fs::path groups = tools_.folder() / "group";
        fs::copy_file("/etc/group", groups);
        std::ofstream(groups, std::ios::app) << "halvern:x:" << kHelperGroup << ":\n";
        fs::permissions(groups, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                    fs::perms::others_read);
        const auto bound = keeper.run({"mount", "--bind", groups.string(), "/etc/group"});
        ASSERT_EQ(bound.exitStatus, 0) << bound.output;
    }
    // A member of the group with a home of its own, Halvern started and signed in to an account of
    // its own (the service keeps one device key per account).
    std::unique_ptr<ConnectDriverProcess> startSignedInMember(uid_t uid, const std::string& name,
                                                              const std::string& email) {
        const fs::path memberHome = tools_.folder() / name;
        fs::create_directories(memberHome);
        EXPECT_EQ(::chown(memberHome.c_str(), uid, kHelperGroup), 0);
        auto member = std::make_unique<ConnectDriverProcess>();
        member->runAs(uid, kHelperGroup, libexec());
        std::string failure;
        EXPECT_TRUE(member->start(keeper, memberHome, net.graphqlUrl(), tools_.caFile().string(),
                                  net.folder() / ("driver-" + name + ".log"), failure))
            << failure;
        member->send("signin " + email + " correct horse battery staple");
        const auto signedIn = member->waitForEvent("signedIn", "", 60s);
        EXPECT_TRUE(signedIn && (*signedIn)["ok"] == true) << member->describeEvents();
        return member;
    }
    fs::path libexec() const { return tools_.libexec(); }
    fs::path otherHome() const { return tools_.folder() / "home"; }
    fs::path outsiderHome() const { return tools_.folder() / "outsider"; }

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

    // C, outside the group, starts Halvern, signs in and presses Connect.
    auto outsider = std::make_unique<ConnectDriverProcess>();
    outsider->runAs(kOutsiderUid, kOutsiderUid, libexec());
    ASSERT_TRUE(outsider->start(keeper, outsiderHome(), net.graphqlUrl(), tools_.caFile().string(),
                                net.folder() / "driver-outsider.log", failure))
        << failure;
    outsider->send("signin ada@example.org correct horse battery staple");
    ASSERT_TRUE(outsider->waitForEvent("signedIn", "", 60s)) << outsider->describeEvents();
    outsider->send("connect");
    const auto told = outsider->waitFor(
        [](const json& event) { return event["event"] == "alert" && event["title"] == "VPN Connection"; },
        60s);
    ASSERT_TRUE(told) << outsider->describeEvents();
    EXPECT_NE((*told)["message"].get<std::string>().find("Add your user to the group halvern"),
              std::string::npos)
        << told->dump();
    for (const auto& event : outsider->events())
        EXPECT_EQ(event.value("message", "").find("Another user"), std::string::npos) << event.dump();
    outsider->stop();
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

// Two members press Connect in the same second. One tunnel wins; the other member is told that
// another user is connected and never reads "Connected": its refused "down" beside the winner's hv0
// used to make the winner's tunnel its own "active", watched and reconnected as its own.
TEST_F(TwoUsersE2E, TwoMembersConnectingInTheSameSecondLeaveOneConnected) {
    makeOtherUsersWorld();
    ASSERT_FALSE(HasFatalFailure());
    std::unique_ptr<ConnectDriverProcess> members[] = {
        startSignedInMember(kOtherUid, "first", "ada@example.org"),
        startSignedInMember(kSecondMemberUid, "second", "basic@example.org")};
    ASSERT_FALSE(HasFailure());
    for (auto& member : members)
        member->send("connect");

    auto settled = [](const json& event) {
        return (event["event"] == "status" && event["value"] == "active") || event["event"] == "alert";
    };
    std::vector<bool> connected;
    for (auto& member : members) {
        const auto outcome = member->waitFor(settled, 120s);
        ASSERT_TRUE(outcome) << member->describeEvents();
        connected.push_back((*outcome)["event"] == "status");
    }
    ASSERT_NE(connected[0], connected[1]) << "exactly one connects\n"
                                          << members[0]->describeEvents() << members[1]->describeEvents();
    ConnectDriverProcess& winner = *members[connected[0] ? 0 : 1];
    ConnectDriverProcess& loser = *members[connected[0] ? 1 : 0];
    const auto told = std::find_if(loser.events().begin(), loser.events().end(),
                                   [](const json& event) { return event["event"] == "alert"; });
    ASSERT_NE(told, loser.events().end());
    EXPECT_EQ((*told)["title"], "VPN Connection");
    EXPECT_NE((*told)["message"].get<std::string>().find("Another user of this computer is connected"),
              std::string::npos)
        << told->dump();
    // Told after its status settled: the last status the loser published is "Not Connected".
    const auto lastStatus = std::find_if(loser.events().rbegin(), loser.events().rend(),
                                         [](const json& event) { return event["event"] == "status"; });
    ASSERT_NE(lastStatus, loser.events().rend());
    EXPECT_EQ((*lastStatus)["value"], "inactive") << loser.describeEvents();
    const std::string up = tunnelState();
    EXPECT_NE(up.find("hv0:"), std::string::npos) << up;

    // The winner's disconnect is not the loser's to notice: it stays "Not Connected", asks nothing
    // and starts no reconnection.
    const std::size_t loserEvents = loser.events().size();
    winner.send("disconnect");
    ASSERT_TRUE(winner.waitForEvent("status", "inactive", 60s)) << winner.describeEvents();
    EXPECT_EQ(resolver(), originalResolver);
    loser.send("currentip");
    ASSERT_TRUE(loser.waitForEvent("currentIp", "", 60s)) << loser.describeEvents();
    for (std::size_t i = 0; i < loser.events().size(); ++i) {
        const json& event = loser.events()[i];
        EXPECT_FALSE(event["event"] == "status" && event["value"] == "active") << event.dump();
        EXPECT_FALSE(event["event"] == "status" && i >= loserEvents) << event.dump();
    }
    for (auto& member : members)
        member->stop();
}

// A member's Halvern sleeps as soon as it says "Connected" (stopped: nothing of it runs), her
// tunnel's link goes meanwhile (as when its wireguard-go is killed) and another member connects.
// Awake, by itself or at her Disconnect pressed as it wakes, her window reads "Not Connected" and she
// is told that another user is connected; nothing of hers touches his tunnel or his resolver, her
// Connect changes nothing, and his disconnect later is not hers to notice. A stop right after
// "Connected" was told used to leave her window "Connected" over his tunnel for good.
TEST_F(TwoUsersE2E, AMemberAsleepWhileAnotherTakesTheTunnelWakesNotConnected) {
    makeOtherUsersWorld();
    ASSERT_FALSE(HasFatalFailure());
    auto isStatus = [](const json& event, const char* value) {
        return event["event"] == "status" && event["value"] == value;
    };
    int round = 0;
    for (const bool disconnectAtWake : {false, true}) {
        SCOPED_TRACE(disconnectAtWake ? "Disconnect pressed as it wakes" : "woken by itself");
        // Each round on windows of its own: an alert nobody answered would hide the next of its title.
        const std::string n = std::to_string(++round);
        auto sleeper = startSignedInMember(kOtherUid, "sleeper-" + n, "ada@example.org");
        auto other = startSignedInMember(kSecondMemberUid, "other-" + n, "basic@example.org");
        ASSERT_FALSE(HasFailure());
        struct Wake {
            ConnectDriverProcess& driver;
            ~Wake() { driver.signal(SIGCONT); }
        } wakeOnAnyEnd{*sleeper};

        sleeper->send("connect");
        ASSERT_TRUE(sleeper->waitForEvent("status", "active", 120s)) << sleeper->describeEvents();
        sleeper->signal(SIGSTOP);
        const auto removed = keeper.run({"ip", "link", "delete", "dev", "hv0"});
        ASSERT_EQ(removed.exitStatus, 0) << removed.output;
        other->send("connect");
        ASSERT_TRUE(other->waitForEvent("status", "active", 120s)) << other->describeEvents();
        const std::string his = tunnelState();
        const std::string hisResolver = resolver();
        ASSERT_NE(his.find("hv0:"), std::string::npos) << his;

        const std::size_t asleep = sleeper->events().size();
        if (disconnectAtWake)
            sleeper->send("disconnect");
        sleeper->signal(SIGCONT);
        const auto told = sleeper->waitForEvent("alert", "", 60s);
        ASSERT_TRUE(told) << sleeper->describeEvents() << "her log (tail):\n"
                          << testing::readFileTail(net.folder() / ("driver-sleeper-" + n + ".log"), 8000);
        EXPECT_NE((*told)["message"].get<std::string>().find("Another user of this computer is connected"),
                  std::string::npos)
            << told->dump();
        auto expectNeverUpSince = [&](std::size_t since) {
            std::optional<json> lastStatus;
            for (std::size_t i = since; i < sleeper->events().size(); ++i) {
                const json& event = sleeper->events()[i];
                EXPECT_FALSE(isStatus(event, "active")) << event.dump();
                if (event["event"] == "status")
                    lastStatus = event;
            }
            ASSERT_TRUE(lastStatus) << sleeper->describeEvents();
            EXPECT_EQ((*lastStatus)["value"], "inactive") << sleeper->describeEvents();
        };
        expectNeverUpSince(asleep);
        EXPECT_EQ(tunnelState(), his);
        EXPECT_EQ(resolver(), hisResolver);

        const std::size_t beforeConnect = sleeper->events().size();
        sleeper->send("connect");
        sleeper->send("currentip");
        ASSERT_TRUE(sleeper->waitForEvent("currentIp", "", 60s)) << sleeper->describeEvents();
        expectNeverUpSince(beforeConnect);
        EXPECT_EQ(tunnelState(), his);

        const std::size_t beforeHisEnd = sleeper->events().size();
        other->send("disconnect");
        ASSERT_TRUE(other->waitForEvent("status", "inactive", 60s)) << other->describeEvents();
        EXPECT_EQ(resolver(), originalResolver);
        sleeper->send("currentip");
        ASSERT_TRUE(sleeper->waitForEvent("currentIp", "", 60s)) << sleeper->describeEvents();
        for (std::size_t i = beforeHisEnd; i < sleeper->events().size(); ++i)
            EXPECT_NE(sleeper->events()[i]["event"], "status") << sleeper->events()[i].dump();
        sleeper->stop();
        other->stop();
    }
}

// HalvernHelper runs as root: a member cannot stop a run of hers that hangs. Her "up", held past its
// deadline (stopped here while it waits for the tunnel's lock, as a frozen run would be), ends her
// connect "Not Connected" in words that say what to do. Let go, it brings her tunnel up after all:
// that tunnel used to stay up under "Not Connected", watched by nothing. It is taken down within a
// period. Her "up" killed instead (by root, or the kernel out of memory) ends her connect at once,
// with nothing left behind. Either way she never reads "Connected".
TEST_F(TwoUsersE2E, AMembersUpHeldPastItsDeadlineOrKilledLeavesNoTunnelBehind) {
    makeOtherUsersWorld();
    ASSERT_FALSE(HasFatalFailure());
    const std::string words = (libexec() / "HalvernHelper").string() + '\0' + "up" + '\0';
    // Her up, once it waits for the lock (asleep between two tries).
    auto waitingUp = [&] { return helperRunWhere(words, "wchan", "nanosleep"); };
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "killed" : "held past its deadline, then let go");
        // Each round on a window of its own: an alert nobody answered would hide the next of its title.
        auto member = startSignedInMember(kOtherUid, killed ? "killed" : "held", "ada@example.org");
        ASSERT_FALSE(HasFailure());
        const int lock =
            ::open(keeper.inside("/var/run/wireguard/hv0.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(lock, 0);
        ASSERT_EQ(::flock(lock, LOCK_EX), 0);
        member->send("connect");
        const pid_t up = waitingUp();
        ASSERT_NE(up, 0) << "her up never came to wait for the tunnel's lock\n" << member->describeEvents();
        ASSERT_EQ(::kill(up, killed ? SIGKILL : SIGSTOP), 0);
        struct LetGo {
            pid_t pid;
            ~LetGo() {
                if (pid > 0)
                    ::kill(pid, SIGCONT);
            }
        } letGoOnAnyEnd{killed ? 0 : up};
        ::close(lock);

        const auto told = member->waitForEvent("alert", "", 60s);
        ASSERT_TRUE(told) << member->describeEvents();
        EXPECT_EQ((*told)["title"], "VPN Connection");
        if (!killed) {
            EXPECT_NE((*told)["message"].get<std::string>().find("did not answer in time"), std::string::npos)
                << told->dump();
        }
        // Held: her "down"s wait for her own run's turn, in vain. Nothing of hers is up, and she reads so.
        ASSERT_TRUE(member->waitForEvent("status", "inactive", 90s)) << member->describeEvents();
        ASSERT_FALSE(tunnelLeftBehind()) << tunnelState();

        if (!killed) {
            ::kill(up, SIGCONT);
            ASSERT_TRUE(member->waitForEvent("status", "waiting", 60s))
                << "her late tunnel was left up\n"
                << tunnelState() << member->describeEvents();
            ASSERT_TRUE(member->waitForEvent("status", "inactive", 60s)) << member->describeEvents();
        }
        EXPECT_FALSE(tunnelLeftBehind()) << tunnelState();
        EXPECT_EQ(resolver(), originalResolver);
        for (const auto& event : member->events())
            EXPECT_FALSE(event["event"] == "status" && event["value"] == "active") << event.dump();
        member->stop();
    }
}

// Her sign-out while another run holds the tunnel's lock: its "down" waits for the lock and is held
// past the application's deadline (stopped here while it waits, as a frozen run would be). She stays
// at the dashboard, told that the VPN is still connected, and the tunnel stays watched whole: the
// network rewriting her resolver meanwhile is undone. When the held "down" ends later, that is her
// own disconnect: it used to be told as "taken down outside Halvern" and built again seconds later.
TEST_F(TwoUsersE2E, ASignOutWhoseDownIsHeldStaysAtTheDashboardAndEndsAsHerDisconnect) {
    makeOtherUsersWorld();
    ASSERT_FALSE(HasFatalFailure());
    auto member = startSignedInMember(kOtherUid, "held-down", "ada@example.org");
    ASSERT_FALSE(HasFailure());
    member->send("connect");
    ASSERT_TRUE(member->waitForEvent("status", "active", 90s)) << member->describeEvents();
    const std::string tunnelResolver = resolver();
    ASSERT_NE(tunnelResolver, originalResolver);

    const std::string words = (libexec() / "HalvernHelper").string() + '\0' + "down" + '\0';
    // Her down, waiting for the lock the test holds: it cannot have taken it. It waits as root. Until
    // it has made itself root its real user id is still hers, and the application ends it at its
    // deadline (as it may), so a run stopped that early never goes on: the held down is one no
    // signal of hers reaches, as a hung one would be.
    auto waitingDown = [&] { return helperRunWhere(words, "status", "\nUid:\t0\t"); };
    const int lock =
        ::open(keeper.inside("/var/run/wireguard/hv0.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    member->send("signout");
    ASSERT_TRUE(member->waitForEvent("status", "waiting", 30s)) << member->describeEvents();
    const pid_t down = waitingDown();
    ASSERT_NE(down, 0) << "her down never came to wait for the tunnel's lock\n" << member->describeEvents();
    ASSERT_EQ(::kill(down, SIGSTOP), 0);
    struct LetGo {
        pid_t pid;
        ~LetGo() { ::kill(pid, SIGCONT); }
    } letGoOnAnyEnd{down};

    const auto answered = member->waitForEvent("signedOut", "", 120s);
    ASSERT_TRUE(answered) << member->describeEvents();
    EXPECT_EQ((*answered)["ok"], false);
    ::close(lock);
    const auto told = member->waitFor([](const json& e) { return e["event"] == "alert"; }, 30s);
    ASSERT_TRUE(told) << member->describeEvents();
    EXPECT_EQ((*told)["title"], "Still Signed In");
    EXPECT_NE((*told)["message"].get<std::string>().find("still connected"), std::string::npos)
        << told->dump();
    EXPECT_TRUE(tunnelLeftBehind()) << "the tunnel is still up, as she is told";

    // A DHCP renewal rewrites her resolver while the tunnel is still up. Her runs wait for her turn
    // one at a time, and the held down keeps it: the watch's put-back cannot run before that down
    // ends, and must not run after it, into a tunnel that is gone.
    { std::ofstream(net.clientResolvConf()) << "nameserver 192.0.2.53\n"; }

    // The held down goes on: her disconnect is done, and stays done.
    ASSERT_EQ(::kill(down, SIGCONT), 0) << "the held down ended before it was let go\n"
                                        << member->describeEvents();
    const auto ended = member->waitFor(
        [](const json& e) { return e["event"] == "status" && e["value"] == "inactive"; }, 90s);
    ASSERT_TRUE(ended) << tunnelState() << member->describeEvents();
    EXPECT_FALSE(member->waitFor(
        [](const json& e) { return e["event"] == "status" && e["value"] == "activating"; }, 15s))
        << "built again after her disconnect\n"
        << member->describeEvents();
    EXPECT_FALSE(tunnelLeftBehind()) << tunnelState();
    EXPECT_NE(resolver(), tunnelResolver) << "lookups sent into a tunnel that is gone";
    const auto& events = member->events();
    const auto since =
        std::find_if(events.begin(), events.end(), [](const json& e) { return e["event"] == "signedIn"; });
    for (const auto& event : std::ranges::subrange(since, events.end())) {
        EXPECT_FALSE(event["event"] == "screen" && event["value"] == "login") << "signed out over the tunnel";
        if (event["event"] == "alert") {
            EXPECT_EQ(event["message"].get<std::string>().find("outside Halvern"), std::string::npos)
                << event.dump();
        }
    }
    // Once the tunnel is down, signing out works.
    member->send("signout");
    const auto signedOut = member->waitForEvent("signedOut", "", 60s);
    ASSERT_TRUE(signedOut) << member->describeEvents();
    EXPECT_EQ((*signedOut)["ok"], true);
    member->stop();
}

} // namespace
} // namespace hv::e2e
