// HalvernDNSHelper as a program, with a recording HalvernHelper in its tools folder, the run file
// under a private root and the reset scripts in a private HOME.
#include "SessionProcess.h"
#include "TempDir.h"
#include "TestFiles.h"
#include "tools/kit/HVShellExecuter.h"
#include "tools/kit/HelperAccess.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace hv {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::readFolder;
using testing::writeFile;

const std::string kDnsHelper = HALVERN_BINARY_DIR "/libexec/halvern/HalvernDNSHelper";

enum class Script { absent, trusted, writableByOthers, writableByGroup, foreignOwner, symlink };

struct Case {
    const char* name;
    bool runFile;
    Script ipv6;
    bool helper;
    std::string record; // what the helper and the script wrote, in order
    bool ipv6Left;      // the script still there afterwards
};

class DnsHelperTest : public ::testing::Test {
protected:
    void TearDown() override {
        EXPECT_FALSE(fs::exists(home_.path / "Library")); // a Linux home keeps its XDG folders only
    }
    fs::path runFile() const { return root_.path / "var/run/wireguard/hv0.name"; }
    fs::path support() const { return home_.path / ".local/share/Halvern"; }
    fs::path ipv6Script() const { return support() / "reset_ipv6.sh"; }
    fs::path record() const { return tools_.path / "record.txt"; }

    void place(const fs::path& path, Script kind, const std::string& word) {
        const std::string text = "echo " + word + " >> '" + record().string() + "'\n";
        switch (kind) {
        case Script::absent:
            return;
        case Script::trusted:
            writeFile(path, text, fs::perms::owner_all);
            return;
        case Script::writableByOthers:
            writeFile(path, text, fs::perms::owner_all | fs::perms::others_write);
            return;
        case Script::writableByGroup:
            writeFile(path, text, fs::perms::owner_all | fs::perms::group_write);
            return;
        case Script::foreignOwner:
            writeFile(path, text, fs::perms::owner_all);
            ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
            return;
        case Script::symlink: {
            const fs::path target = tools_.path / (word + "-target.sh");
            writeFile(target, text, fs::perms::owner_all);
            fs::create_directories(path.parent_path());
            fs::create_symlink(target, path);
            return;
        }
        }
    }

    void placeHelper() {
        // Records its arguments; "removeFiles" removes the run file as the real one does.
        writeFile(tools_.path / "HalvernHelper",
                  "#!/bin/sh\necho \"helper $*\" >> '" + record().string() + "'\n" +
                      "[ \"$1\" = removeFiles ] && rm -f '" + runFile().string() + "'\necho helper output\n",
                  fs::perms::owner_all);
    }

    // `prelude`: shell lines run first in a network namespace of the run's own, where the program
    // and the helper stand-in then run too: a live hv0 made there never touches the machine's links.
    HVShellResult run(std::optional<std::string> prelude = std::nullopt) {
        std::vector<std::string> command = {kDnsHelper};
        if (prelude) {
            command = {"/usr/bin/unshare",           "--net",   "/bin/sh", "-c",
                       *prelude + " && exec \"$0\"", kDnsHelper};
        }
        HVShellOptions options;
        options.environment = {{"HOME", home_.path.string()},
                               {"HALVERN_ROOT_PREFIX", root_.path.string()},
                               {"HALVERN_LIBEXEC_DIR", tools_.path.string()}};
        options.timeout = std::chrono::seconds(30);
        return HVShellExecuter::run(command, options);
    }

    std::string logged() const {
        return readFolder(home_.path / ".local/state/Halvern/logs/HalvernDNSHelper");
    }

    TempDir home_, root_, tools_;
};

TEST_F(DnsHelperTest, BringsTheTunnelDownAndRunsATrustedScriptOnce) {
    const Case cases[] = {
        {"run file and script", true, Script::trusted, true, "helper down\nipv6\nhelper removeFiles\n",
         false},
        {"only the run file", true, Script::absent, true, "helper down\nhelper removeFiles\n", false},
        {"HalvernHelper missing", true, Script::trusted, false, "ipv6\n", false},
        {"script writable by others", true, Script::writableByOthers, true,
         "helper down\nhelper removeFiles\n", true},
        {"script writable by the group", true, Script::writableByGroup, true,
         "helper down\nhelper removeFiles\n", true},
        {"script owned by someone else", true, Script::foreignOwner, true,
         "helper down\nhelper removeFiles\n", true},
        {"script is a symbolic link", true, Script::symlink, true, "helper down\nhelper removeFiles\n", true},
        // IPv6 still off after a crash is left behind too (the start-up clean-up found it so already).
        {"only the script", false, Script::trusted, true, "helper down\nipv6\nhelper removeFiles\n", false},
        {"nothing left: nothing runs", false, Script::absent, true, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& dir : {home_.path, root_.path, tools_.path}) {
            fs::remove_all(dir);
            fs::create_directories(dir);
        }
        if (c.runFile) {
            writeFile(runFile(), "wg0\n", fs::perms::owner_read | fs::perms::owner_write);
        }
        place(ipv6Script(), c.ipv6, "ipv6");
        if (c.helper) {
            placeHelper();
        }

        const HVShellResult result = run();
        EXPECT_TRUE(result.exited);
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.output, ""); // nothing on standard output or error
        EXPECT_EQ(readFile(record()), c.record);
        EXPECT_EQ(fs::exists(fs::symlink_status(ipv6Script())), c.ipv6Left);
        if (c.helper && !c.record.empty()) {
            EXPECT_FALSE(fs::exists(runFile()));
        }
    }
}

// Nothing of this system writes a DNS reset script (the resolver comes back with "down"): one an
// older version or anyone else left is no trace of a tunnel, and is never run.
TEST_F(DnsHelperTest, ADnsResetScriptIsNeitherATraceNorRun) {
    place(support() / "reset_dns.sh", Script::trusted, "dns");
    placeHelper();
    EXPECT_EQ(run().exitStatus, 0);
    EXPECT_EQ(readFile(record()), "");

    writeFile(runFile(), "wg0\n", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(run().exitStatus, 0);
    EXPECT_EQ(readFile(record()), "helper down\nhelper removeFiles\n");
    EXPECT_TRUE(fs::exists(support() / "reset_dns.sh"));
}

// After a reboot /run is empty and no script is left; the resolver's backup under /var/lib is the
// only trace of a tunnel that was up, and the user's resolver is restored from it by "down".
TEST_F(DnsHelperTest, AResolverBackupLeftAfterARebootBringsTheTunnelDown) {
    writeFile(root_.path / "var/lib/halvern/hv0.dns", "file\n",
              fs::perms::owner_read | fs::perms::owner_write);
    placeHelper();
    const HVShellResult result = run();
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(readFile(record()), "helper down\nhelper removeFiles\n");
}

TEST_F(DnsHelperTest, LogsWhatItFoundAndDid) {
    writeFile(runFile(), "wg0\n", fs::perms::owner_read | fs::perms::owner_write);
    place(ipv6Script(), Script::trusted, "ipv6");
    placeHelper();
    ASSERT_EQ(run().exitStatus, 0);
    const std::string log = logged();
    const std::string helper = (tools_.path / "HalvernHelper").string();
    for (const std::string& line : std::vector<std::string>{
             "[VPNHelper] executeHelper at path " + helper + " with arguments: [\"down\"]",
             "[VPNHelper] Got result: helper output",
             "[VPN] -> Disconnect ended",
             ipv6Script().string() + " found, and will be executed",
             ipv6Script().string() + " logs =  nil",
             "Halvern Cleared wireguard connection file and Reset DNS",
             "[VPNHelper] executeHelper at path " + helper + " with arguments: [\"removeFiles\"]",
         }) {
        EXPECT_NE(log.find(line), std::string::npos) << line;
    }
}

TEST_F(DnsHelperTest, AMissingHelperIsLoggedAsAnError) {
    writeFile(runFile(), "wg0\n", fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_EQ(run().exitStatus, 0);
    EXPECT_NE(
        logged().find("[VPNHelper] Got result: " + HelperAccess::message(HelperAccess::Problem::missing)),
        std::string::npos);
    EXPECT_TRUE(fs::exists(runFile())); // nobody removed it
}

// The log says the tunnel and its resolver were cleared only after a "down" that cleared them.
TEST_F(DnsHelperTest, ADownThatFailedIsNotLoggedAsDone) {
    struct Failure {
        const char* why;
        bool helper;
        int downStatus;
        std::string logged;
    };
    for (const Failure& f : std::vector<Failure>{
             {"HalvernHelper missing", false, 0, HelperAccess::message(HelperAccess::Problem::missing)},
             {"down ended with a failure", true, 1, "HalvernHelper down failed with status 1"},
         }) {
        SCOPED_TRACE(f.why);
        for (const auto& dir : {home_.path, root_.path, tools_.path}) {
            fs::remove_all(dir);
            fs::create_directories(dir);
        }
        writeFile(runFile(), "wg0\n", fs::perms::owner_read | fs::perms::owner_write);
        if (f.helper) {
            writeFile(tools_.path / "HalvernHelper",
                      "#!/bin/sh\n[ \"$1\" = down ] && exit " + std::to_string(f.downStatus) + "\nexit 0\n",
                      fs::perms::owner_all);
        }
        ASSERT_EQ(run().exitStatus, 0);
        const std::string log = logged();
        EXPECT_EQ(log.find("Halvern Cleared wireguard connection file and Reset DNS"), std::string::npos)
            << log;
        EXPECT_NE(log.find("The tunnel left behind was not brought down: " + f.logged), std::string::npos)
            << log;
    }
}

// A live tunnel the clean-up may not take down is never called left behind: another user's, one
// without an owner record (only root may take it down), or one that another user brought up
// between the look and the "down". None of them is touched, nor is this user's restore script run
// under them; and a tunnel of the user's own that stays up after a failed "down" keeps the owner
// record that lets the user take it down later.
TEST_F(DnsHelperTest, ATunnelThatIsNotLeftBehindIsToldWhoseItIsAndLeftAlone) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root for a network namespace with a live hv0";
    }
    const std::string makeLink = "/usr/sbin/ip link add hv0 type veth peer name hv0peer";
    const std::string ownerFile = (runFile().parent_path() / "hv0.owner").string();
    const struct {
        const char* name;
        bool liveAtStart;
        std::optional<std::string> owner; // the owner record's text
        std::string down;                 // what the stand-in's "down" does
        std::string said;                 // in the log
        std::string record;               // what the stand-in and the script were asked, in order
        bool ownerInSession = false;      // a process of uid 1001 lives meanwhile
    } cases[] = {
        {"another user's live tunnel", true, "1001\n", "exit 0",
         "The tunnel up belongs to another user of this computer (uid 1001); nothing is changed", "", true},
        // Their session ended with every process killed: nobody else would ever end it.
        {"another user's live tunnel without a process of theirs left", true, "64127\n", "exit 0",
         "Left behind: the tunnel of another user of this computer (uid 64127), who has no process left on "
         "it; taking it down",
         "helper down\nipv6\n"},
        {"a live tunnel without an owner record", true, std::nullopt, "exit 0",
         "The tunnel up belongs to no user of this computer: it has no owner record", ""},
        {"another user's tunnel up before the down", false, std::nullopt,
         makeLink + "; echo 1001 > '" + ownerFile + "'; exit 3",
         "The tunnel up belongs to another user of this computer (uid 1001); nothing is changed",
         "helper down\n"},
        {"the user's own tunnel still up after a failed down", true, std::to_string(::getuid()) + "\n",
         "exit 1", "The tunnel is still up; its files stay with it", "helper down\nipv6\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& dir : {home_.path, root_.path, tools_.path}) {
            fs::remove_all(dir);
            fs::create_directories(dir);
        }
        writeFile(runFile(), "hv0\n", fs::perms::owner_read | fs::perms::owner_write);
        if (c.owner) {
            writeFile(ownerFile, *c.owner, fs::perms::owner_read | fs::perms::owner_write);
        }
        place(ipv6Script(), Script::trusted, "ipv6");
        writeFile(tools_.path / "HalvernHelper",
                  "#!/bin/sh\necho \"helper $*\" >> '" + record().string() +
                      "'\nif [ \"$1\" = down ]; then " + c.down + "; fi\nexit 0\n",
                  fs::perms::owner_all);

        const std::optional<testing::SessionProcess> session =
            c.ownerInSession ? std::optional<testing::SessionProcess>(std::in_place, 1001, 1001)
                             : std::nullopt;
        const HVShellResult result = run(c.liveAtStart ? makeLink : "true");
        ASSERT_EQ(result.exitStatus, 0) << result.output;
        const std::string log = logged();
        EXPECT_NE(log.find(c.said), std::string::npos) << log;
        EXPECT_EQ(readFile(record()), c.record);
        EXPECT_TRUE(fs::exists(ownerFile) || !c.owner);
        if (c.said.find("belongs to") != std::string::npos) {
            EXPECT_EQ(log.find("left behind was not brought down"), std::string::npos) << log;
            if (c.liveAtStart) {
                EXPECT_EQ(log.find("Left behind"), std::string::npos) << log;
            }
        }
    }
}

} // namespace
} // namespace hv
