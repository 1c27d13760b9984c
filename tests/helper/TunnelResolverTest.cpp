// The tunnel's resolver set and restored in a folder of its own: the file backend's exact restore,
// systemd-resolved and resolvconf through recording fake tools, and a set that cannot write its
// files leaving everything as it was.
#include "tools/helper/wgquick/TunnelResolver.h"

#include "TempDir.h"
#include "TestFiles.h"
#include "tools/helper/wgquick/StepTrace.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;
using hv::wgquick::StepFailure;
using hv::wgquick::TunnelResolver;

namespace {

constexpr const char* kUsers = "# the user's own\nnameserver 192.0.2.53\noptions edns0";

// A file that is not there is told apart from an empty one.
std::optional<std::string> contents(const fs::path& file) {
    return fs::exists(file) ? std::optional(hv::testing::readFile(file)) : std::nullopt;
}

class TunnelResolverTest : public ::testing::Test {
protected:
    void SetUp() override {
        places_.resolvConf = dir_.path / "etc/resolv.conf";
        places_.stateDir = dir_.path / "state";
        places_.links = dir_.path / "links";
        places_.resolvedStub = dir_.path / "resolve/stub-resolv.conf";
        places_.resolvedFile = dir_.path / "resolve/resolv.conf";
        places_.searchPath = (dir_.path / "bin").string();
        for (const char* folder : {"etc", "links/hv0", "resolve", "bin"}) {
            fs::create_directories(dir_.path / folder);
        }
        std::ofstream(places_.resolvedStub) << "nameserver 127.0.0.53\n";
        std::ofstream(places_.resolvedFile) << "nameserver 192.0.2.1\n";
    }

    // A fake tool that records its words (and its input, for resolvconf) and ends with `status`.
    void fakeTool(const std::string& name, int status = 0) {
        hv::testing::writeScript(dir_.path / "bin" / name,
                                 "echo \"" + name + " $*" + (name == "resolvconf" ? " <$(/bin/cat)>" : "") +
                                     "\" >> '" + calls().string() + "'\nexit " + std::to_string(status));
    }
    fs::path calls() const { return dir_.path / "calls"; }
    std::string called() const { return contents(calls()).value_or(""); }
    std::optional<std::string> state(const std::string& suffix) const {
        return contents(places_.stateDir / ("hv0." + suffix));
    }
    TunnelResolver resolver() const { return TunnelResolver("hv0", places_); }

    TempDir dir_;
    TunnelResolver::Places places_;
};

// The user's resolver comes back byte for byte (or goes, when there was none), also after a second
// set: the tunnel's own text never becomes the "original".
TEST_F(TunnelResolverTest, TheFileComesBackExactlyAsItWas) {
    for (const std::optional<std::string>& original :
         {std::optional<std::string>(kUsers), std::optional<std::string>("nameserver 10.0.0.1\n"),
          std::optional<std::string>()}) {
        SCOPED_TRACE(original.value_or("no resolver"));
        fs::remove(places_.resolvConf);
        if (original) {
            std::ofstream(places_.resolvConf, std::ios::binary) << *original;
        }
        resolver().set("10.77.0.53");
        EXPECT_EQ(contents(places_.resolvConf), "nameserver 10.77.0.53\n");
        EXPECT_EQ(state("dns"), "file\n");
        resolver().set("fd77::53");
        EXPECT_EQ(contents(places_.resolvConf), "nameserver fd77::53\n");
        if (!original) {
            EXPECT_EQ(fs::status(places_.resolvConf).permissions(),
                      fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                          fs::perms::others_read)
                << "every program reads the resolver";
        }

        EXPECT_TRUE(resolver().restore());
        EXPECT_EQ(contents(places_.resolvConf), original);
        for (const char* file : {"dns", "resolv.conf", "resolv.conf.absent"}) {
            EXPECT_FALSE(fs::exists(places_.stateDir / ("hv0." + std::string(file)))) << file;
        }
        EXPECT_EQ(called(), "") << "no resolver program is there";
        // Nothing left to restore: nothing changes.
        EXPECT_TRUE(resolver().restore());
        EXPECT_EQ(contents(places_.resolvConf), original);
    }
}

// A resolver written since the tunnel set it (a new network, the user) is kept, and the backup of the
// one before is dropped. One that holds the tunnel's text while its backup is gone is never backed up
// as the user's.
TEST_F(TunnelResolverTest, AResolverWrittenSinceIsKeptAndTheTunnelsOwnNeverBecomesTheOriginal) {
    std::ofstream(places_.resolvConf) << kUsers;
    resolver().set("10.77.0.53");
    std::ofstream(places_.resolvConf) << "nameserver 10.254.0.77\n";
    EXPECT_TRUE(resolver().restore());
    EXPECT_EQ(contents(places_.resolvConf), "nameserver 10.254.0.77\n");
    EXPECT_FALSE(state("resolv.conf"));
    EXPECT_FALSE(state("dns"));

    resolver().set("10.77.0.53");
    fs::remove(places_.stateDir / "hv0.dns");
    fs::remove(places_.stateDir / "hv0.resolv.conf");
    resolver().set("10.77.0.54");
    EXPECT_FALSE(state("resolv.conf")) << "the tunnel's text was backed up as the user's";
    EXPECT_TRUE(resolver().restore());
    EXPECT_EQ(contents(places_.resolvConf), "nameserver 10.77.0.54\n");
}

// systemd-resolved owns the resolver (by its link, or by its stub address in the file) only while
// resolvectl is there and the tunnel's link exists: then the link gets the server and every domain,
// the file is not touched, and restore reverts the link.
TEST_F(TunnelResolverTest, SystemdResolvedGetsTheServerOnTheLink) {
    const struct {
        const char* name;
        std::function<void()> arrange;
    } owned[] = {
        {"link to its stub", [&] { fs::create_symlink(places_.resolvedStub, places_.resolvConf); }},
        {"link to its own file", [&] { fs::create_symlink(places_.resolvedFile, places_.resolvConf); }},
        {"its stub address in the file",
         [&] { std::ofstream(places_.resolvConf) << "# managed\nnameserver 127.0.0.53\nsearch .\n"; }},
    };
    fakeTool("resolvectl");
    for (const auto& c : owned) {
        SCOPED_TRACE(c.name);
        fs::remove(places_.resolvConf);
        fs::remove(calls());
        c.arrange();
        const auto before = contents(places_.resolvConf);
        resolver().set("10.77.0.53");
        EXPECT_EQ(called(), "resolvectl dns hv0 10.77.0.53\nresolvectl domain hv0 ~.\n");
        EXPECT_EQ(state("dns"), "resolved\n");
        EXPECT_EQ(contents(places_.resolvConf), before);
        EXPECT_TRUE(resolver().restore());
        EXPECT_EQ(called(),
                  "resolvectl dns hv0 10.77.0.53\nresolvectl domain hv0 ~.\nresolvectl revert hv0\n");
        EXPECT_FALSE(state("dns"));
    }

    // Without the tunnel's link, or without resolvectl, the file is written instead.
    for (const bool withoutLink : {true, false}) {
        SCOPED_TRACE(withoutLink ? "no link" : "no resolvectl");
        fs::remove(places_.resolvConf);
        fs::remove(calls());
        fs::create_symlink(places_.resolvedStub, places_.resolvConf);
        if (withoutLink) {
            fs::remove(places_.links / "hv0");
        } else {
            fs::create_directories(places_.links / "hv0");
            fs::remove(dir_.path / "bin/resolvectl");
        }
        resolver().set("10.77.0.53");
        EXPECT_EQ(state("dns"), "file\n");
        EXPECT_EQ(contents(places_.resolvedStub), "nameserver 10.77.0.53\n") << "written through the link";
        EXPECT_TRUE(resolver().restore());
        EXPECT_EQ(contents(places_.resolvedStub), "nameserver 127.0.0.53\n");
        EXPECT_EQ(called(), "");
    }
}

// Without systemd-resolved, resolvconf gets the server as the interface's own record; one that
// refuses leaves the file backend to do it.
TEST_F(TunnelResolverTest, ResolvconfGetsTheInterfacesRecordAndARefusalFallsBackToTheFile) {
    std::ofstream(places_.resolvConf) << kUsers;
    fakeTool("resolvconf");
    resolver().set("10.77.0.53");
    EXPECT_EQ(called(), "resolvconf -a hv0 -m 0 -x <nameserver 10.77.0.53>\n");
    EXPECT_EQ(state("dns"), "resolvconf\n");
    EXPECT_EQ(contents(places_.resolvConf), kUsers);
    EXPECT_TRUE(resolver().restore());
    EXPECT_EQ(called(), "resolvconf -a hv0 -m 0 -x <nameserver 10.77.0.53>\nresolvconf -d hv0 -f <>\n");
    EXPECT_FALSE(state("dns"));

    fs::remove(calls());
    fakeTool("resolvconf", 1);
    resolver().set("10.77.0.53");
    EXPECT_EQ(state("dns"), "file\n");
    EXPECT_EQ(contents(places_.resolvConf), "nameserver 10.77.0.53\n");
    EXPECT_TRUE(resolver().restore());
    EXPECT_EQ(called(), "resolvconf -a hv0 -m 0 -x <nameserver 10.77.0.53>\n");
    EXPECT_EQ(contents(places_.resolvConf), kUsers);
}

// A set that cannot write its files (a file-size limit here, a full disk alike) fails and leaves the
// resolver and the state folder as they were: no partial backup is later taken for the user's.
TEST_F(TunnelResolverTest, ASetThatCannotWriteItsFilesChangesNothing) {
    const struct {
        const char* name;
        rlim_t limit;
        bool oursThere; // the tunnel's text already recorded: only the resolver's own write fails
    } cases[] = {{"the backup", 0, false}, {"the resolver itself", 8, true}};
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(places_.stateDir);
        fs::create_directories(places_.stateDir);
        std::ofstream(places_.resolvConf) << "x\n";
        if (c.oursThere) {
            std::ofstream(places_.stateDir / "hv0.ours") << "nameserver 10.77.0.53\n";
        }
        rlimit old{};
        ::getrlimit(RLIMIT_FSIZE, &old);
        rlimit limited = old;
        limited.rlim_cur = c.limit;
        ::setrlimit(RLIMIT_FSIZE, &limited);
        bool failed = false;
        try {
            resolver().set("10.77.0.53");
        } catch (const StepFailure&) {
            failed = true;
        }
        ::setrlimit(RLIMIT_FSIZE, &old);
        EXPECT_TRUE(failed);
        EXPECT_EQ(contents(places_.resolvConf), "x\n");
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(places_.stateDir)) {
            left.push_back(entry.path().filename().string());
        }
        EXPECT_EQ(left, c.oursThere ? std::vector<std::string>{"hv0.ours"} : std::vector<std::string>{});
    }
    std::signal(SIGXFSZ, previousHandler);
}

} // namespace
