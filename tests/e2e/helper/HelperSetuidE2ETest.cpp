// The built HalvernHelper installed as it ships (setuid root, group-executable, 4750) in a private
// folder and run by an unprivileged uid of that group, inside a private network and mount namespace,
// from a hostile working directory with umask 000 and a hostile environment: nothing of the caller's
// may reach what runs as root, and what the helper makes has its own modes.
#include "SetuidHelperFixture.h"
#include "common/Base64.h"
#include "tools/kit/HelperAnswer.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <grp.h>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace hv;
using namespace hv::e2e;

namespace {

class HelperSetuidE2ETest : public SetuidHelperFixture {};

// HalvernHelper takes the tunnel's steps in its own process, run by the caller from a hostile folder
// with umask 000, a hostile environment and two descriptors of its own open. What a step starts
// (wireguard-go for a userspace link, else `wg` for a kernel one) finds HalvernHelper as the tool
// found it: root's ids and groups only, umask 077, "/" as working directory, the tools' environment
// and none of the caller's descriptors, nor the tunnel lock. A daemon outlives the helper in a
// session of its own.
TEST_F(HelperSetuidE2ETest, NothingOfTheCallersReachesTheStepsAndTheFilesGetTheirOwnModes) {
    for (const char* program : {"wireguard-go", "wg"}) {
        const std::string note = record_.string() + "/" + program;
        wrapSystemProgram(program, "{ id -u; id -g; id -G; umask; pwd -P; } > '" + note +
                                       "'\nenv | sort > '" + note + ".env'\nls -l /proc/$$/fd/ > '" + note +
                                       ".fds'");
    }
    std::ofstream(hostile_ / "leak") << "the caller's\n";
    fs::permissions(hostile_ / "leak", fs::perms::all);
    auto up = asUserRunning(
        kCallerUid, "/bin/sh",
        {"-c", "exec 7<\"$0\" 8>>\"$0\"; exec \"$1\" up -", (hostile_ / "leak").string(), helper().string()},
        base64Encode(validConfig()));
    ASSERT_EQ(up.exitStatus, 0) << up.output;
    const std::string started = fs::exists(record_ / "wireguard-go") ? "wireguard-go" : "wg";
    const std::string rootState = "0\n0\n0\n0077\n/\n"; // uid, gid, groups, umask, working directory
    EXPECT_EQ(readFile(record_ / started), rootState);
    const std::string env = readFile(record_ / (started + ".env"));
    EXPECT_EQ(env.find(hostile_.string()), std::string::npos) << env;
    EXPECT_EQ(env.find("HV_CALLER_SECRET"), std::string::npos) << env;
    EXPECT_NE(env.find("PATH=/usr/sbin:/usr/bin:/sbin:/bin\n"), std::string::npos) << env;
    const std::string fds = readFile(record_ / (started + ".fds"));
    EXPECT_EQ(fds.find(hostile_.string()), std::string::npos) << fds;
    EXPECT_EQ(fds.find("hv0.lock"), std::string::npos) << fds;
    if (started == "wireguard-go") {
        const auto daemon = processNamed("wireguard-go");
        ASSERT_TRUE(daemon.has_value()) << "wireguard-go did not outlive HalvernHelper";
        const std::string stat = readFile(*daemon / "stat");
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string state, parent, group, session;
        fields >> state >> parent >> group >> session;
        EXPECT_EQ(session, daemon->filename().string()) << "not in a session of its own: " << stat;
        for (const auto& fd : fs::directory_iterator(*daemon / "fd")) {
            std::error_code ec;
            const std::string target = fs::read_symlink(fd.path(), ec).string();
            EXPECT_EQ(target.find(hostile_.string()), std::string::npos) << target;
            EXPECT_EQ(target.find("hv0.lock"), std::string::npos) << target;
        }
    }
    EXPECT_EQ(ownerOf(inside("/etc/halvern")), (Owner{0700, 0, 0}));
    EXPECT_EQ(ownerOf(inside("/etc/halvern/hv0.conf")), (Owner{0600, 0, 0}));
    EXPECT_EQ(readFile(inside("/etc/halvern/hv0.conf")), validConfig());
    EXPECT_EQ(readFile(inside("/var/run/wireguard/hv0.owner")), std::to_string(kCallerUid) + "\n");
    EXPECT_EQ(ownerOf(inside("/var/run/wireguard/hv0.owner")), (Owner{0644, 0, 0}));

    ASSERT_EQ(asCaller({"dnssetup", "::1"}).exitStatus, 0);
    EXPECT_EQ(readFile(resolvConf()), "nameserver ::1\n");
    ASSERT_EQ(asCaller({"down"}).exitStatus, 0);
    EXPECT_NE(keeper_.run({"ip", "link", "show", "dev", "hv0"}).exitStatus, 0) << "hv0 is still there";

    // A folder an earlier version left open is closed again by the next run, whatever its task.
    const fs::path folder = inside("/etc/halvern");
    ASSERT_EQ(::chown(folder.c_str(), kCallerUid, kHelperGroup), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    asCaller({"statistics"});
    EXPECT_EQ(ownerOf(folder), (Owner{0700, 0, 0}));
    EXPECT_EQ(canaries(), std::vector<std::string>{});
}

// With the WireGuard tools that ship beside the helper: the caller's folder holds modules an
// interpreter would load, and the open folder of an earlier version held a hv0.conf with a hook.
TEST_F(HelperSetuidE2ETest, TheCallersFilesAndAPlantedConfigurationNeverRunAsRoot) {
    installShippedTools();

    // A live WireGuard interface hv0 of the caller's and, in a folder left open, a configuration its
    // caller planted.
    ASSERT_EQ(keeper_.run({"wireguard-go", "hv0"}).exitStatus, 0);
    std::ofstream(inside("/var/run/wireguard/hv0.owner")) << kCallerUid << "\n";
    auto dns = asCaller({"dnssetup", "::1"});
    EXPECT_EQ(dns.exitStatus, 0) << dns.output;
    EXPECT_EQ(readFile(resolvConf()), "nameserver ::1\n");

    const fs::path folder = inside("/etc/halvern");
    fs::create_directories(folder);
    ASSERT_EQ(::chown(folder.c_str(), kCallerUid, kHelperGroup), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    std::ofstream(folder / "hv0.conf")
        << validConfig() << "\n[Interface]\nPreDown = touch " << canary("hook").string() << "\n";
    ASSERT_EQ(::chown((folder / "hv0.conf").c_str(), kCallerUid, kHelperGroup), 0);

    auto down = asCaller({"down"});
    EXPECT_EQ(down.exitStatus, 0) << down.output;
    EXPECT_NE(keeper_.run({"ip", "link", "show", "dev", "hv0"}).exitStatus, 0) << "hv0 is still there";
    EXPECT_FALSE(fs::exists(folder / "hv0.conf"));
    EXPECT_EQ(ownerOf(folder), (Owner{0700, 0, 0}));
    EXPECT_EQ(readFile(resolvConf()), "nameserver 192.0.2.53\n");
    EXPECT_EQ(canaries(), std::vector<std::string>{});
}

// The tunnel's steps taken for the caller (umask 000, the hostile folder and environment): what the
// tunnel leaves is root's, writable by root alone, the run file readable by all; `down` takes it all.
TEST_F(HelperSetuidE2ETest, TheShippedToolsGiveTheTunnelsFilesTheirOwnModes) {
    installShippedTools();
    auto up = asCaller({"up", "-"}, base64Encode(validConfig()));
    ASSERT_EQ(up.exitStatus, 0) << up.output;
    ASSERT_EQ(asCaller({"dnssetup", "::1"}).exitStatus, 0);
    EXPECT_EQ(ownerOf(inside("/var/run/wireguard/hv0.name")), (Owner{0644, 0, 0}));
    std::vector<std::string> files;
    for (const char* folder : {"/var/run/wireguard", "/var/lib/halvern"}) {
        for (const auto& entry : fs::directory_iterator(inside(folder))) {
            const Owner owner = ownerOf(entry.path());
            files.push_back(entry.path().filename());
            EXPECT_EQ(owner.uid, 0u) << entry.path();
            EXPECT_EQ(owner.mode & 022, 0u) << entry.path() << " is " << owner;
        }
    }
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"hv0.dns", "hv0.lock", "hv0.name", "hv0.ours", "hv0.owner",
                                               "hv0.resolv.conf", "hv0.server", "hv0.sock", "hv0.table"}));

    auto down = asCaller({"down"});
    EXPECT_EQ(down.exitStatus, 0) << down.output;
    EXPECT_EQ(keeper_.run({"ls", "/var/run/wireguard", "/var/lib/halvern"}).output,
              "/var/lib/halvern:\nhv0.ours\n\n/var/run/wireguard:\nhv0.lock\n");
    EXPECT_EQ(canaries(), std::vector<std::string>{});
}

// Two members of the group: the tunnel the first brought up is theirs. The second's helper calls are
// refused with a message and change nothing, and the second's login clean-up leaves the live tunnel,
// its resolver and the IPv6 reset (the second's own script waits) alone.
TEST_F(HelperSetuidE2ETest, AnotherMemberLeavesTheOwnersLiveTunnelAlone) {
    installShippedTools();
    ASSERT_EQ(asCaller({"up", "-"}, base64Encode(validConfig())).exitStatus, 0);
    ASSERT_EQ(asCaller({"dnssetup", "10.77.0.53"}).exitStatus, 0);
    ASSERT_EQ(readFile(resolvConf()), "nameserver 10.77.0.53\n");
    const std::string before = tunnelState();
    ASSERT_NE(before.find("hv0:"), std::string::npos) << before;

    for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
             {"down"}, {"dnssetup", "192.0.2.66"}, {"removeFiles"}, {"up", "-"}}) {
        auto refused = asUser(kOtherUid, words,
                              words[0] == "up" ? std::optional(base64Encode(validConfig())) : std::nullopt);
        EXPECT_EQ(refused.exitStatus, HelperAnswer::ExitStatus::anotherUsersTunnel) << words[0];
        EXPECT_NE(refused.output.find("belongs to another user of this computer (uid " +
                                      std::to_string(kCallerUid) + ")"),
                  std::string::npos)
            << words[0] << ": " << refused.output;
        EXPECT_EQ(tunnelState(), before) << words[0];
    }

    auto cleanUp = loginCleanUp(kOtherUid);
    EXPECT_EQ(cleanUp.exitStatus, 0) << cleanUp.output;
    EXPECT_EQ(tunnelState(), before);
    EXPECT_FALSE(fs::exists(record_ / "reset-script-ran"));

    // The owner takes it down; then the other member's dnssetup, with no tunnel of its own, changes
    // nothing either.
    ASSERT_EQ(asCaller({"down"}).exitStatus, 0);
    EXPECT_EQ(readFile(resolvConf()), "nameserver 192.0.2.53\n");
    auto dns = asUser(kOtherUid, {"dnssetup", "192.0.2.66"});
    EXPECT_NE(dns.exitStatus, 0);
    EXPECT_NE(dns.output.find("no VPN tunnel of yours is up"), std::string::npos) << dns.output;
    EXPECT_EQ(readFile(resolvConf()), "nameserver 192.0.2.53\n");
    EXPECT_EQ(canaries(), std::vector<std::string>{});
}

// What no live tunnel explains (after a reboot: the resolver still set, its backup on disk) is
// put back by whichever member finds it.
TEST_F(HelperSetuidE2ETest, WhatARebootLeftIsCleanedByAnyMember) {
    installShippedTools();
    ASSERT_EQ(asCaller({"up", "-"}, base64Encode(validConfig())).exitStatus, 0);
    ASSERT_EQ(asCaller({"dnssetup", "10.77.0.53"}).exitStatus, 0);
    ASSERT_EQ(keeper_.run({"/bin/sh", "-c", kRebootScript}).exitStatus, 0);

    auto cleanUp = loginCleanUp(kOtherUid);
    EXPECT_EQ(cleanUp.exitStatus, 0) << cleanUp.output;
    EXPECT_EQ(readFile(resolvConf()), "nameserver 192.0.2.53\n");
    EXPECT_TRUE(fs::exists(record_ / "reset-script-ran")); // the member's own script, no tunnel in the way
}

// A setuid program inherits its caller's resource limits. A file-size limit must not cut the
// resolver's put-back short: /etc/resolv.conf would be left truncated for every user and, as it no
// longer holds the tunnel's text, the next down would drop the backup of the user's own.
TEST_F(HelperSetuidE2ETest, TheCallersFileSizeLimitCannotTruncateTheResolver) {
    installShippedTools();
    // A soft limit under an unlimited hard one is always lifted. A hard limit is lifted where root
    // may raise it; where it cannot be (a container without CAP_SYS_RESOURCE) the down is refused
    // before it changes anything, and says why.
    for (const char* limit : {"--fsize=0:unlimited", "--fsize=0"}) {
        ASSERT_EQ(asCaller({"up", "-"}, base64Encode(validConfig())).exitStatus, 0) << limit;
        ASSERT_EQ(asCaller({"dnssetup", "10.77.0.53"}).exitStatus, 0) << limit;
        ASSERT_EQ(readFile(resolvConf()), "nameserver 10.77.0.53\n");

        auto limited = asUserRunning(kCallerUid, "/usr/bin/prlimit", {limit, helper().string(), "down"});
        if (limited.exitStatus != 0) {
            EXPECT_EQ(std::string(limit), "--fsize=0") << limited.output;
            EXPECT_NE(limited.output.find("file-size limit"), std::string::npos) << limited.output;
            EXPECT_EQ(readFile(resolvConf()), "nameserver 10.77.0.53\n");
            auto down = asCaller({"down"});
            EXPECT_EQ(down.exitStatus, 0) << down.output;
        }
        EXPECT_EQ(readFile(resolvConf()), "nameserver 192.0.2.53\n") << limit;
        EXPECT_NE(keeper_.run({"ip", "link", "show", "dev", "hv0"}).exitStatus, 0) << limit;
    }
}

// A refusal is told on the caller's standard error, which the caller may never read. A second member
// whose refused down waits forever on a full pipe must not keep the tunnel lock: the owner could
// never take the tunnel down again.
TEST_F(HelperSetuidE2ETest, ARefusedCallerThatNeverReadsItsErrorsKeepsNoLock) {
    installShippedTools();
    ASSERT_EQ(asCaller({"up", "-"}, base64Encode(validConfig())).exitStatus, 0);
    const fs::path fifo = hostile_ / "never-read";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    ASSERT_EQ(::chmod(fifo.c_str(), 0666), 0);

    // Standard error a pipe filled to the brim, its reading end held open (by the test: a descriptor of
    // the caller's own does not reach the helper) and not read.
    const int drain = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(drain, 0);
    auto refused = std::async(std::launch::async, [&] {
        return asUserRunning(kOtherUid, "/bin/sh",
                             {"-c",
                              "exec 3<>\"$0\"; dd if=/dev/zero of=\"$0\" bs=4096 count=4096 oflag=nonblock "
                              "2>/dev/null; exec \"$1\" down 2>\"$0\"",
                              fifo.string(), helper().string()});
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!helperStuckWriting("down") && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(helperStuckWriting("down")) << "the refused down never wrote its refusal";

    auto down = asCaller({"down"});
    EXPECT_EQ(down.exitStatus, 0) << down.output;
    EXPECT_NE(keeper_.run({"ip", "link", "show", "dev", "hv0"}).exitStatus, 0) << "hv0 is still there";

    // Drained, the refused run ends with its refusal.
    char buffer[65536];
    std::string told;
    for (bool ended = false; !ended;) {
        ended = refused.wait_for(std::chrono::milliseconds(10)) == std::future_status::ready;
        for (ssize_t got; (got = ::read(drain, buffer, sizeof buffer)) > 0;) {
            told.append(buffer, static_cast<std::size_t>(got));
        }
    }
    ::close(drain);
    EXPECT_EQ(refused.get().exitStatus, HelperAnswer::ExitStatus::anotherUsersTunnel);
    EXPECT_NE(told.find("belongs to another user"), std::string::npos);
}

// HalvernHelper writes its log into the caller's home, as the caller. A member who holds a lease on
// that log file makes an open for writing wait for the lease's break (45 s by default), and a run
// that waits there for its error line holds the tunnel lock: every other user's connect would fail
// as busy, again at each run of that member's.
TEST_F(HelperSetuidE2ETest, ALeaseOnTheCallersLogFileHoldsNoRootStep) {
    installShippedTools();
    const fs::path logs = logFolderOf(kOtherUid);
    ASSERT_EQ(asUser(kOtherUid, {"statistics"}).exitStatus, 1);
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(logs)) {
        files.push_back(entry.path());
    }
    ASSERT_EQ(files.size(), 1u);

    // The lease is root's here (the test's), which the kernel treats as the member's own.
    const auto previousSigio = std::signal(SIGIO, SIG_IGN);
    const int leased = ::open(files.front().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(leased, 0);
    if (::fcntl(leased, F_SETLEASE, F_RDLCK) != 0) {
        const int why = errno;
        ::close(leased);
        std::signal(SIGIO, previousSigio);
        GTEST_SKIP() << "this kernel gives no lease on the log file: " << std::strerror(why);
    }
    auto invalid = std::async(std::launch::async, [&] { return asUser(kOtherUid, {"up", "not-base64!"}); });
    auto leaseBreaking = [] { return readFile("/proc/locks").find("BREAKING") != std::string::npos; };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!leaseBreaking() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(leaseBreaking()) << "the member's run never opened its log";

    auto up = asCaller({"up", "-"}, base64Encode(validConfig()));
    EXPECT_EQ(up.exitStatus, 0) << up.output;
    ::close(leased);
    std::signal(SIGIO, previousSigio);
    EXPECT_EQ(invalid.get().exitStatus, 1);
    EXPECT_EQ(asCaller({"down"}).exitStatus, 0);
}

// A line that says a root step was done follows its success. The folder an earlier version left to
// the caller cannot be given back on a read-only file system: the log says what was tried and why
// it failed, never that it was done.
TEST_F(HelperSetuidE2ETest, AFolderThatCannotBeRepairedIsNotLoggedAsRepaired) {
    const fs::path logs = logFolderOf(kOtherUid);
    const fs::path folder = inside("/etc/halvern");
    ASSERT_EQ(::chown(folder.c_str(), kOtherUid, kHelperGroup), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    ASSERT_EQ(keeper_.run({"mount", "-o", "remount,ro", "/etc/halvern"}).exitStatus, 0);

    asUser(kOtherUid, {"statistics"});
    const std::string log = hv::testing::readFolder(logs);
    EXPECT_NE(log.find("chown root:root /etc/halvern"), std::string::npos) << log;
    EXPECT_NE(log.find("cannot give root /etc/halvern: Read-only file system"), std::string::npos) << log;
    EXPECT_EQ(log.find("given back"), std::string::npos) << log;
    EXPECT_EQ(ownerOf(folder), (Owner{0777, kOtherUid, kHelperGroup}));
}

// The application's `down` arriving while its `up` still runs (a quit during a connect, or the
// clean-up after the quit's bound): the down waits for the up and takes its tunnel away, instead of
// finding nothing and letting the up leave a tunnel behind.
TEST_F(HelperSetuidE2ETest, ADownAskedForDuringAnUpWaitsForItAndLeavesNoTunnel) {
    // The up holds still at its link (the first program it starts, whichever kind of link it makes),
    // until the test lets it go.
    const std::string record = record_.string();
    for (const char* program : {"wireguard-go", "wg"}) {
        wrapSystemProgram(program, "touch '" + record +
                                       "/up-held'; i=0\n"
                                       "while [ ! -e '" +
                                       record +
                                       "/release' ] && [ $i -lt 1200 ]; do sleep 0.05; "
                                       "i=$((i+1)); done");
    }
    auto waitUntil = [](const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    };

    auto up = std::async(std::launch::async, [&] {
        return asCaller({"up", "-"}, base64Encode(validConfig()));
    });
    ASSERT_TRUE(waitUntil([&] { return fs::exists(record_ / "up-held"); }));
    auto down = std::async(std::launch::async, [&] { return asCaller({"down"}); });
    // It waits for the lock the up holds.
    ASSERT_TRUE(waitUntil([&] { return helperRunning("down"); }));
    std::ofstream(record_ / "release");
    const auto upResult = up.get();
    const auto downResult = down.get();
    EXPECT_EQ(upResult.exitStatus, 0) << upResult.output;
    EXPECT_EQ(downResult.exitStatus, 0) << downResult.output;

    EXPECT_NE(keeper_.run({"ip", "link", "show", "dev", "hv0"}).exitStatus, 0) << "a tunnel was left behind";
    EXPECT_EQ(keeper_.run({"ls", "/var/run/wireguard"}).output, "hv0.lock\n");
    EXPECT_EQ(keeper_.run({"ip", "-4", "rule", "show"}).output.find("51820"), std::string::npos);
    EXPECT_EQ(keeper_.run({"nft", "list", "tables"}).output.find("wg-quick-hv0"), std::string::npos);
}

} // namespace
