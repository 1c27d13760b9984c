// A member of the helper's group who means harm to the others runs HalvernHelper, installed setuid as
// it ships, from a session of its own making: its resource limits, priority, OOM score, cgroup,
// standard streams, a `wg` beside the helper and a home of its choice. None of them may decide what
// runs as root, hold the tunnel lock, or put the tunnel's steps where another user reads them.
#include "SetuidHelperFixture.h"
#include "common/Base64.h"
#include "tools/kit/HelperAnswer.h"
#include "tools/kit/HelperDeadlines.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace hv;
using namespace hv::e2e;

namespace {

bool waitUntil(const std::function<bool()>& condition,
               std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

constexpr uid_t kSharedHomeUid = 64127; // a member whose home in the password database is root's

constexpr const char* kDaemonCgroup = "/sys/fs/cgroup/halvern-tunnel";

class HostileCallerProcessE2ETest : public SetuidHelperFixture {
protected:
    void TearDown() override {
        // The cgroups are the machine's (one v2 hierarchy for all mounts of it): none may stay.
        if (!cgroups_.empty()) {
            std::istringstream list(sys({"ip", "netns", "pids", netns_}).output);
            for (pid_t pid; list >> pid;) {
                if (pid != keeper_.pid()) {
                    ::kill(pid, SIGKILL);
                }
            }
            for (const std::string& group : cgroups_) {
                const bool gone = waitUntil(
                    [&] {
                        return keeper_.run({"rmdir", group}).exitStatus == 0 ||
                               keeper_.run({"test", "-d", group}).exitStatus != 0;
                    },
                    std::chrono::seconds(30));
                // The daemons' cgroup may hold the tunnel of another run on this machine; that run
                // removes it.
                if (group != kDaemonCgroup) {
                    EXPECT_TRUE(gone) << "the cgroup " << group << " stays";
                }
            }
        }
        SetuidHelperFixture::TearDown();
    }

    // HalvernHelper run by the caller after the shell lines `prelude`, which change the caller's own
    // process as its session could.
    HVShellResult asCallerAfter(const std::string& prelude, const std::vector<std::string>& words,
                                std::optional<std::string> input = std::nullopt) {
        std::vector<std::string> script = {"-c", prelude + "\nexec \"$0\" \"$@\"", helper().string()};
        script.insert(script.end(), words.begin(), words.end());
        return asUserRunning(kCallerUid, "/bin/sh", script, std::move(input));
    }

    // What the caller could have set of wireguard-go's run: its limits, nice value, OOM score and
    // timer slack.
    // Nothing when the tunnel's link is the kernel's.
    std::optional<std::string> daemonState() const {
        const auto daemon = processNamed("wireguard-go");
        if (!daemon) {
            return std::nullopt;
        }
        const std::string stat = readFile(*daemon / "stat");
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string field, nice;
        for (int i = 3; i <= 19 && fields >> field; ++i) {
            nice = field; // field 19
        }
        return readFile(*daemon / "limits") + "nice " + nice + "\noom_score_adj " +
               readFile(*daemon / "oom_score_adj") + "timer slack " + readFile(*daemon / "timerslack_ns");
    }

    // Whether a HalvernHelper of this folder running `task` (with any argument) waits to write into
    // a pipe nobody reads.
    bool stuckWriting(const std::string& task) const {
        const std::string words = helper().string() + '\0' + task + '\0';
        for (const auto& entry : fs::directory_iterator("/proc")) {
            if (readFile(entry.path() / "cmdline").starts_with(words) &&
                readFile(entry.path() / "wchan").find("pipe_write") != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    bool linkThere() const { return keeper_.run({"ip", "link", "show", "dev", "hv0"}).exitStatus == 0; }

    // The machine's cgroup v2 hierarchy at /sys/fs/cgroup in the kept namespace, and a cgroup of the
    // caller's session in it: its path, or nothing where the kernel mounts none.
    std::optional<std::string> callersCgroup() {
        if (keeper_.run({"mount", "-t", "cgroup2", "hv-e2e", "/sys/fs/cgroup"}).exitStatus != 0) {
            return std::nullopt;
        }
        const std::string callers = "/sys/fs/cgroup/hv-e2e-caller-" + std::to_string(::getpid());
        EXPECT_EQ(keeper_.run({"mkdir", callers}).exitStatus, 0);
        cgroups_ = {callers, kDaemonCgroup};
        return callers;
    }

    // HalvernHelper run by the caller, started in `cgroup` (root moves it there, as systemd would).
    HVShellResult asCallerIn(const std::string& cgroup, const std::vector<std::string>& words,
                             std::optional<std::string> input = std::nullopt) {
        std::vector<std::string> argv = {"/bin/sh",
                                         "-c",
                                         "echo $$ > \"$0/cgroup.procs\" && exec \"$@\"",
                                         cgroup,
                                         "setpriv",
                                         "--reuid=" + std::to_string(kCallerUid),
                                         "--regid=" + std::to_string(kHelperGroup),
                                         "--groups=" + std::to_string(kHelperGroup),
                                         "--",
                                         helper().string()};
        argv.insert(argv.end(), words.begin(), words.end());
        return keeper_.run(argv, systemOptions(std::move(input)));
    }

    // HalvernHelper run by the caller and given up on after `deadline`, as the application does.
    HVShellResult asCallerWithin(std::chrono::milliseconds deadline, const std::vector<std::string>& words,
                                 std::optional<std::string> input = std::nullopt) {
        std::vector<std::string> argv = {"setpriv",
                                         "--reuid=" + std::to_string(kCallerUid),
                                         "--regid=" + std::to_string(kHelperGroup),
                                         "--groups=" + std::to_string(kHelperGroup),
                                         "--",
                                         helper().string()};
        argv.insert(argv.end(), words.begin(), words.end());
        HVShellOptions options = systemOptions(std::move(input));
        options.timeout = deadline;
        return keeper_.run(argv, options);
    }

    std::vector<std::string> cgroups_; // made in the kept namespaces' view of the hierarchy
};

// Each of the caller's limits, its nice value, its OOM score and its timer slack, one at a time: the
// helper still brings the tunnel up and takes it down, and wireguard-go, which carries every user's
// traffic long after the caller's run, runs as it does for a caller who changed nothing. (A CPU limit
// killed it after seconds of traffic, leaving every user's traffic to go out in clear; a small stack
// crashed the helper's firewall thread halfway through `up`; a long timer slack kept it from
// answering its control socket in time.) A hard limit is lifted where root may raise
// it; where it cannot be (a container without CAP_SYS_RESOURCE) the run is refused before it
// changes anything, and says which limit.
TEST_F(HostileCallerProcessE2ETest, TheCallersLimitsAndPriorityReachNeitherTheHelperNorTheTunnel) {
    ASSERT_EQ(asCallerAfter(":", {"up", "-"}, base64Encode(validConfig())).exitStatus, 0);
    const auto plain = daemonState();
    ASSERT_EQ(asCallerAfter(":", {"down"}).exitStatus, 0);
    ASSERT_TRUE(waitUntil([&] { return !processNamed("wireguard-go"); }));

    for (const char* prelude : {
             "prlimit --pid $$ --cpu=1:",
             "prlimit --pid $$ --stack=65536:",
             "prlimit --pid $$ --data=8388608:",
             "prlimit --pid $$ --as=268435456:",
             "prlimit --pid $$ --nofile=6:",
             "prlimit --pid $$ --nproc=1:",
             "prlimit --pid $$ --memlock=0:",
             "renice -n 15 -p $$ >/dev/null",
             "echo 1000 > /proc/$$/oom_score_adj",
             "echo 20000000000 > /proc/$$/timerslack_ns",
             // Hard limits as well.
             "prlimit --pid $$ --cpu=1:2",
             "prlimit --pid $$ --stack=65536",
             "prlimit --pid $$ --nofile=6",
         }) {
        SCOPED_TRACE(prelude);
        const auto up = asCallerAfter(prelude, {"up", "-"}, base64Encode(validConfig()));
        if (up.exitStatus != 0 && up.output.find(" limit (ulimit ") != std::string::npos) {
            EXPECT_NE(up.output.find("cannot be lifted"), std::string::npos) << up.output;
            EXPECT_FALSE(linkThere());
            continue;
        }
        EXPECT_EQ(up.exitStatus, 0) << up.output;
        EXPECT_TRUE(linkThere());
        EXPECT_EQ(daemonState(), plain);
        const auto down = asCallerAfter(prelude, {"down"});
        EXPECT_EQ(down.exitStatus, 0) << down.output;
        EXPECT_FALSE(linkThere());
        if (linkThere()) {
            asCaller({"down"});
        }
        EXPECT_TRUE(waitUntil([&] { return !processNamed("wireguard-go"); }));
    }
}

// Where the machine has a cgroup v2 hierarchy (mounted here in the kept namespace; this one is the
// machine's own), the caller's session may freeze, kill or limit its own cgroup: wireguard-go is
// born in a cgroup of its own instead, root's.
TEST_F(HostileCallerProcessE2ETest, TheTunnelsDaemonLivesOutsideTheCallersCgroup) {
    const auto callers = callersCgroup();
    if (!callers) {
        GTEST_SKIP() << "this kernel mounts no cgroup v2 hierarchy";
    }
    auto up = asCallerIn(*callers, {"up", "-"}, base64Encode(validConfig()));
    ASSERT_EQ(up.exitStatus, 0) << up.output;
    const auto daemon = processNamed("wireguard-go");
    if (!daemon) {
        asCaller({"down"});
        GTEST_SKIP() << "the tunnel's link is the kernel's: no daemon to place";
    }
    // Its line of the v2 hierarchy (the v1 controllers' hierarchies list it where they did).
    const std::string groups = "\n" + readFile(*daemon / "cgroup");
    EXPECT_NE(groups.find("\n0::/halvern-tunnel\n"), std::string::npos) << groups;
    EXPECT_EQ(asCaller({"down"}).exitStatus, 0);
}

// The caller's session may freeze or kill its own cgroup (systemd hands it to the user) with a run of
// the helper in it, at a moment of its choosing: frozen, the run would hold the tunnel lock from
// every other user; killed, it would leave the tunnel half built. Each run below waits at the tunnel
// lock, which the test holds (another step under way), while the caller's session acts: once the
// lock is free the run takes the member's tunnel and resolver away and lets the lock go for everyone
// else. What is left of it then (telling its caller) is back in the caller's cgroup, and ends once
// that is thawed.
TEST_F(HostileCallerProcessE2ETest, TheCallersCgroupNeitherFreezesNorKillsTheTunnelsSteps) {
    const auto callers = callersCgroup();
    if (!callers) {
        GTEST_SKIP() << "this kernel mounts no cgroup v2 hierarchy";
    }
    installShippedTools();
    // Delegated to the caller, as systemd delegates a user's cgroups.
    ASSERT_EQ(keeper_.run({"chown", "-R", std::to_string(kCallerUid), *callers}).exitStatus, 0);
    const std::string resolver = readFile(resolvConf());
    // Out of the caller's cgroup with the lock file open: it waits for the lock or holds it.
    auto atTheTunnelLock = [&](const fs::path& process) {
        if (("\n" + readFile(process / "cgroup")).find("\n0::/halvern-tunnel\n") == std::string::npos) {
            return false;
        }
        std::error_code ec;
        for (const auto& fd : fs::directory_iterator(process / "fd", ec)) {
            if (fs::read_symlink(fd.path(), ec).filename() == "hv0.lock") {
                return true;
            }
        }
        return false;
    };

    for (const char* control : {"cgroup.freeze", "cgroup.kill"}) {
        SCOPED_TRACE(control);
        ASSERT_EQ(asCaller({"up", "-"}, base64Encode(validConfig())).exitStatus, 0);
        ASSERT_EQ(asCaller({"dnssetup", "10.77.0.53"}).exitStatus, 0);
        const int lock =
            ::open(inside("/var/run/wireguard/hv0.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(lock, 0);
        ASSERT_EQ(::flock(lock, LOCK_EX), 0);

        auto down = std::async(std::launch::async, [&] { return asCallerIn(*callers, {"down"}); });
        EXPECT_TRUE(waitUntil([&] {
            const auto process = helperProcess("down");
            return process && atTheTunnelLock(*process);
        })) << "the down never came to the tunnel lock";
        const auto told =
            asUserRunning(kCallerUid, "/bin/sh", {"-c", "echo 1 > \"$0\"", *callers + "/" + control});
        EXPECT_EQ(told.exitStatus, 0) << told.output;
        ::close(lock);

        EXPECT_TRUE(waitUntil([&] { return !linkThere() && readFile(resolvConf()) == resolver; },
                              std::chrono::seconds(30)))
            << "the tunnel's steps stopped with the caller's cgroup";
        const auto other = asUser(kOtherUid, {"down"});
        EXPECT_EQ(other.exitStatus, HelperAnswer::ExitStatus::success) << other.output;

        keeper_.run({"/bin/sh", "-c", "echo 0 > \"$0/cgroup.freeze\"", *callers});
        EXPECT_TRUE(
            waitUntil([&] { return down.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                      std::chrono::seconds(30)))
            << "the run does not end";
        const auto result = down.get();
        EXPECT_EQ(result.exitStatus, 0) << result.output;
        if (linkThere()) {
            asCaller({"down"});
        }
    }
}

// A member starts runs of `up -` on a pipe she never writes, nor ends. Each waits for her input, or
// for its turn to read it, one at a time, as hers: her real user id (her process limit counts it) and
// her cgroup. Each ends on its own soon after, having changed nothing, though she keeps the pipe open.
TEST_F(HostileCallerProcessE2ETest, RunsWaitingOnTheCallersInputStayHersAndEndOnTheirOwn) {
    const auto callers = callersCgroup();
    if (!callers) {
        GTEST_SKIP() << "this kernel mounts no cgroup v2 hierarchy";
    }
    const fs::path fifo = hostile_ / "never-written";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    ASSERT_EQ(::chmod(fifo.c_str(), 0666), 0);
    const int writer = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    constexpr int kRuns = 3;
    std::vector<std::future<HVShellResult>> runs;
    for (int i = 0; i < kRuns; ++i) {
        runs.push_back(std::async(std::launch::async, [&] {
            return keeper_.run(
                {"/bin/sh", "-c", "f=$1; shift; echo $$ > \"$0/cgroup.procs\" && exec \"$@\" < \"$f\"",
                 *callers, fifo.string(), "setpriv", "--reuid=" + std::to_string(kCallerUid),
                 "--regid=" + std::to_string(kHelperGroup), "--groups=" + std::to_string(kHelperGroup), "--",
                 helper().string(), "up", "-"});
        }));
    }
    // Every run once all of them are there and one reads: its real user id and its cgroup.
    const std::string words = helper().string() + '\0' + "up" + '\0';
    std::vector<std::string> states;
    EXPECT_TRUE(waitUntil([&] {
        states.clear();
        bool reading = false;
        for (const auto& entry : fs::directory_iterator("/proc")) {
            if (!readFile(entry.path() / "cmdline").starts_with(words)) {
                continue;
            }
            reading = reading || readFile(entry.path() / "wchan").find("poll") != std::string::npos;
            const std::string status = readFile(entry.path() / "status");
            const auto uid = status.find("\nUid:\t");
            states.push_back(status.substr(uid + 6, status.find('\t', uid + 6) - uid - 6) + " in\n" +
                             readFile(entry.path() / "cgroup"));
        }
        // One reads while another waits for its turn (the first may have ended before the last began).
        return reading && states.size() >= 2;
    })) << "the runs never came to wait on the input";
    const std::string group = "\n0::/" + fs::path(*callers).filename().string() + "\n";
    for (const std::string& state : states) {
        EXPECT_TRUE(state.starts_with(std::to_string(kCallerUid) + " in\n")) << state;
        EXPECT_NE(state.find(group), std::string::npos) << state;
    }
    for (auto& run : runs) {
        const auto result = run.get();
        EXPECT_NE(result.exitStatus, 0) << result.output;
        EXPECT_FALSE(result.timedOut);
    }
    ::close(writer);
    EXPECT_FALSE(linkThere());
    EXPECT_EQ(keeper_.run({"ls", "/var/run/wireguard"}).output, "hv0.lock\n");
}

// Runs of one member's waiting for the tunnel lock while another step holds it: one of them waits in
// the tunnel's cgroup, the others in the member's own until its turn, where its limits on processes
// and memory count. Were each to leave as it starts, a member could keep any number of root's runs
// waiting outside those limits, each one freeing its place for the next.
TEST_F(HostileCallerProcessE2ETest, OneRunOfAMemberAtATimeWaitsOutsideItsCgroup) {
    const auto callers = callersCgroup();
    if (!callers) {
        GTEST_SKIP() << "this kernel mounts no cgroup v2 hierarchy";
    }
    const int lock =
        ::open(inside("/var/run/wireguard/hv0.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    constexpr int kRuns = 4;
    std::vector<std::future<HVShellResult>> runs;
    for (int i = 0; i < kRuns; ++i) {
        runs.push_back(std::async(std::launch::async, [&] { return asCallerIn(*callers, {"down"}); }));
    }
    // Each run's cgroup once all of them wait (asleep between two tries), whatever for.
    const std::string words = helper().string() + '\0' + "down" + '\0';
    std::vector<std::string> places;
    EXPECT_TRUE(waitUntil([&] {
        places.clear();
        for (const auto& entry : fs::directory_iterator("/proc")) {
            if (!readFile(entry.path() / "cmdline").starts_with(words)) {
                continue;
            }
            if (readFile(entry.path() / "wchan").find("nanosleep") == std::string::npos) {
                return false;
            }
            places.push_back("\n" + readFile(entry.path() / "cgroup"));
        }
        return places.size() == kRuns;
    })) << "the runs never came to wait";
    const auto outside = std::count_if(places.begin(), places.end(), [](const std::string& groups) {
        return groups.find("\n0::/halvern-tunnel\n") != std::string::npos;
    });
    EXPECT_EQ(outside, 1);
    ::close(lock);
    for (auto& run : runs) {
        const auto result = run.get();
        EXPECT_EQ(result.exitStatus, 0) << result.output;
    }
}

// The caller's standard output and error a pipe filled to the brim that nobody reads, and only five
// descriptors: the owner's run takes no step while it could block on them. Another member's down
// then finds the tunnel's owner, not a run that holds the tunnel lock for as long as its caller
// likes.
TEST_F(HostileCallerProcessE2ETest, AFullPipeOnTheCallersStreamsHoldsNoLock) {
    installShippedTools();
    ASSERT_EQ(asCaller({"up", "-"}, base64Encode(validConfig())).exitStatus, 0);
    ASSERT_EQ(asCaller({"dnssetup", "10.77.0.53"}).exitStatus, 0);
    const fs::path fifo = hostile_ / "never-read";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    ASSERT_EQ(::chmod(fifo.c_str(), 0666), 0);
    const int drain = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(drain, 0);

    for (const std::vector<std::string>& words :
         std::vector<std::vector<std::string>>{{"dnssetup", "10.77.0.53"}, {"down"}}) {
        SCOPED_TRACE(words.front());
        std::vector<std::string> script = {
            "-c",
            "exec 3<>\"$0\"; dd if=/dev/zero of=\"$0\" bs=4096 count=4096 oflag=nonblock 2>/dev/null; "
            "exec prlimit --nofile=5: \"$1\" \"$2\" $3 >\"$0\" 2>&1",
            fifo.string(), helper().string()};
        script.push_back(words[0]);
        script.push_back(words.size() > 1 ? words[1] : "");
        auto owners =
            std::async(std::launch::async, [&] { return asUserRunning(kCallerUid, "/bin/sh", script); });
        EXPECT_TRUE(waitUntil([&] {
            return owners.wait_for(std::chrono::seconds(0)) == std::future_status::ready ||
                   stuckWriting(words[0]);
        }));

        // A down of another member's, while the owner's run has ended or waits on its pipe: it finds
        // the owner's tunnel, or none once the owner's down is done, never a busy lock.
        const auto other = asUser(kOtherUid, {"down"});
        EXPECT_EQ(other.exitStatus, words[0] == "down" ? HelperAnswer::ExitStatus::success
                                                       : HelperAnswer::ExitStatus::anotherUsersTunnel)
            << other.output;

        char buffer[65536];
        for (bool ended = false; !ended;) {
            ended = owners.wait_for(std::chrono::milliseconds(10)) == std::future_status::ready;
            while (::read(drain, buffer, sizeof buffer) > 0) {
            }
        }
        EXPECT_EQ(owners.get().exitStatus, 0);
    }
    ::close(drain);
    EXPECT_FALSE(linkThere());
    EXPECT_EQ(readFile(resolvConf()), "nameserver 192.0.2.53\n");
}

// A personality the caller set (setarch: a 32-bit machine, a false kernel version) reaches neither
// the helper nor wireguard-go, which would otherwise run with it for every user.
TEST_F(HostileCallerProcessE2ETest, TheCallersPersonalityReachesNeitherTheHelperNorTheTunnel) {
    const auto up =
        asUserRunning(kCallerUid, "setarch", {"linux32", "--uname-2.6", helper().string(), "up", "-"},
                      base64Encode(validConfig()));
    if (up.output.starts_with("setarch:")) {
        GTEST_SKIP() << "this machine has no 32-bit personality: " << up.output;
    }
    ASSERT_EQ(up.exitStatus, 0) << up.output;
    if (const auto daemon = processNamed("wireguard-go")) {
        EXPECT_EQ(readFile(*daemon / "personality"), "00000000\n");
    }
    EXPECT_EQ(asCaller({"down"}).exitStatus, 0);
}

// While another step holds the tunnel lock, a task that changes the tunnel answers "busy" before the
// application's deadline for it ends: the application tells its user the tunnel is busy, never that
// the helper did not answer.
TEST_F(HostileCallerProcessE2ETest, ABusyTunnelIsToldAsBusyWithinTheApplicationsDeadline) {
    const int lock =
        ::open(inside("/var/run/wireguard/hv0.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    const struct {
        std::vector<std::string> words;
        std::chrono::milliseconds deadline;
        std::optional<std::string> input;
    } cases[] = {
        {{"down"}, HelperDeadlines::down, std::nullopt},
        {{"dnssetup", "10.77.0.53"}, HelperDeadlines::dnssetup, std::nullopt},
        {{"up", "-"}, HelperDeadlines::up, base64Encode(validConfig())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words.front());
        const auto run = asCallerWithin(c.deadline, c.words, c.input);
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitStatus, HelperAnswer::ExitStatus::tunnelBusy) << run.output;
    }
    ::close(lock);
    EXPECT_FALSE(linkThere());
}

// The tunnel's daemon no longer answers (stopped): a statistics run gives up on its control socket
// and on `wg show` on its own, well before the minutes a hung tool was once allowed, and stays
// nowhere as root.
TEST_F(HostileCallerProcessE2ETest, AStatisticsRunEndsOnItsOwnWhenTheDaemonDoesNotAnswer) {
    ASSERT_EQ(asCaller({"up", "-"}, base64Encode(validConfig())).exitStatus, 0);
    const auto daemon = processNamed("wireguard-go");
    if (!daemon) {
        asCaller({"down"});
        GTEST_SKIP() << "the tunnel's link is the kernel's: no daemon to stop";
    }
    const pid_t pid = std::stoi(daemon->filename().string());
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    const auto statistics = asCallerWithin(std::chrono::seconds(60), {"statistics"});
    ::kill(pid, SIGCONT);
    EXPECT_FALSE(statistics.timedOut);
    EXPECT_EQ(statistics.exitStatus, HelperAnswer::ExitStatus::failure) << statistics.output;
    EXPECT_FALSE(helperRunning("statistics"));
    EXPECT_EQ(asCaller({"down"}).exitStatus, 0);
}

// A daemon of a tunnel that is gone (stopped while its tunnel went down, let go later) would, as it
// ends, remove the socket and the link of the tunnel another member brought up since: that member's
// `up` ends it before it starts its own.
TEST_F(HostileCallerProcessE2ETest, AnOldDaemonCannotTakeANewTunnelAway) {
    ASSERT_EQ(asCaller({"up", "-"}, base64Encode(validConfig())).exitStatus, 0);
    const auto daemon = processNamed("wireguard-go");
    if (!daemon) {
        asCaller({"down"});
        GTEST_SKIP() << "the tunnel's link is the kernel's: no daemon to stop";
    }
    const pid_t old = std::stoi(daemon->filename().string());
    ASSERT_EQ(::kill(old, SIGSTOP), 0);
    ASSERT_EQ(asCaller({"down"}).exitStatus, 0);
    ASSERT_FALSE(linkThere());

    const auto up = asUser(kOtherUid, {"up", "-"}, base64Encode(validConfig()));
    // Whether the old daemon still lives (stopped), before it is let go.
    const std::string stat = readFile(*daemon / "stat");
    const char state = stat.empty() ? 'X' : stat[stat.rfind(')') + 2];
    ::kill(old, SIGCONT);
    ASSERT_EQ(up.exitStatus, 0) << up.output;
    EXPECT_NE(state, 'T') << "the old daemon still lives";
    EXPECT_TRUE(linkThere());
    EXPECT_TRUE(fs::exists(inside("/var/run/wireguard/hv0.sock")));
    EXPECT_EQ(asUser(kOtherUid, {"down"}).exitStatus, 0);
}

// Where the kernel runs the helper without its setuid bit (a caller that may gain no rights, as in a
// sandbox, or a file system mounted nosuid), the caller is told why and what to do, not a bare system
// error, and nothing changes.
TEST_F(HostileCallerProcessE2ETest, ACallerTheSetuidBitGivesNoRightsIsToldWhy) {
    const struct {
        const char* why;
        std::string mount; // run in the namespace before the helper
        std::string program;
        std::vector<std::string> words;
        const char* told;
    } cases[] = {
        {"no_new_privs",
         "",
         "setpriv",
         {"--no-new-privs", helper().string(), "up", "-"},
         "start Halvern outside the sandbox"},
        {"a file system mounted nosuid",
         "mount --bind \"$0\" \"$0\" && mount -o remount,bind,nosuid \"$0\"",
         helper().string(),
         {"up", "-"},
         "mounted nosuid; install Halvern from its package"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        if (!c.mount.empty()) {
            ASSERT_EQ(keeper_.run({"/bin/sh", "-c", c.mount, libexec_.string()}).exitStatus, 0);
        }
        const auto up = asUserRunning(kCallerUid, c.program, c.words, base64Encode(validConfig()));
        EXPECT_EQ(up.exitStatus, HelperAnswer::ExitStatus::failure) << up.output;
        EXPECT_NE(up.output.find("HalvernHelper: no root's rights: "), std::string::npos) << up.output;
        EXPECT_NE(up.output.find(c.told), std::string::npos) << up.output;
        EXPECT_FALSE(linkThere());
    }
}

// Where the machine lets a member link the setuid helper into a folder of its own, a `wg` (or
// `wg-quick`) of the member's lies beside it. What the helper runs as root is the system's.
TEST_F(HostileCallerProcessE2ETest, AWgBesideTheHelperNeverRunsAsRoot) {
    for (const char* tool : {"wg", "wg-quick"}) {
        writeTool(tool, "touch '" + canary(tool).string() + "'\necho 'PEER=\t1\nPEER=\t2\t3'");
    }
    const auto keys = asCaller({"genkey"});
    EXPECT_EQ(keys.exitStatus, 0) << keys.output;
    EXPECT_NE(keys.output.find("\"privateKey\":\""), std::string::npos) << keys.output;
    ASSERT_EQ(asCaller({"up", "-"}, base64Encode(validConfig())).exitStatus, 0);
    EXPECT_EQ(asCaller({"statistics"}).exitStatus, 0);
    EXPECT_EQ(asCaller({"down"}).exitStatus, 0);
    EXPECT_EQ(canaries(), std::vector<std::string>{});
}

// A member with no home of its own: none in the password database (the log folder would be in the
// shared temporary folder), or one of root's that anyone may write. Another user could make the log
// file there first and read the tunnel's steps: the run logs to the system log only.
TEST_F(HostileCallerProcessE2ETest, ACallerWithoutAHomeOfItsOwnGetsNoLogFile) {
    // A temporary folder of the namespace's own (the fixture's folder kept in it).
    ASSERT_EQ(keeper_
                  .run({"/bin/sh", "-c",
                        "exec 9<\"$0\" && mount -t tmpfs -o mode=1777 hv-e2e /tmp && mkdir -p \"$0\" && "
                        "mount --no-canonicalize --bind /proc/self/fd/9 \"$0\"",
                        dir_.string()})
                  .exitStatus,
              0);
    const fs::path shared = dir_ / "shared";
    fs::create_directories(shared);
    fs::permissions(shared, fs::perms::all);
    const std::string logs = ".local/state/Halvern/logs/HalvernHelper";
    struct Case {
        const char* why;
        uid_t uid;
        std::string passwdLine; // added to the namespace's password database
        fs::path wouldLogIn;
    };
    for (const Case& c : std::vector<Case>{
             {"no entry in the password database", kOtherUid, "", "/tmp/" + logs},
             {"a home of root's that anyone may write", kSharedHomeUid,
              "hvshared:x:" + std::to_string(kSharedHomeUid) + ":" + std::to_string(kHelperGroup) +
                  "::" + shared.string() + ":/bin/sh\n",
              (shared / logs).string()},
         }) {
        SCOPED_TRACE(c.why);
        if (!c.passwdLine.empty()) {
            std::ofstream(inside("/etc/passwd"), std::ios::app) << c.passwdLine;
        }
        const auto statistics = asUser(c.uid, {"statistics"});
        EXPECT_EQ(statistics.exitStatus, 1) << statistics.output;
        EXPECT_NE(keeper_.run({"test", "-e", c.wouldLogIn.string()}).exitStatus, 0) << c.wouldLogIn;
    }
}

} // namespace
