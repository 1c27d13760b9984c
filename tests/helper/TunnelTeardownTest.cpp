// The order of the teardown on stand-in steps, with the resolver the real TunnelResolver in a folder
// of its own: the machine's resolver comes back only once the link is gone, and a link that stays
// keeps the tunnel's resolver, its IPv6 block and the records a later `down` needs.
#include "tools/helper/wgquick/TunnelTeardown.h"

#include "TempDir.h"
#include "TestFiles.h"
#include "tools/helper/wgquick/TunnelResolver.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using hv::LinkLookup;
using hv::wgquick::TunnelFiles;
using hv::wgquick::TunnelResolver;
using hv::wgquick::TunnelTeardown;

namespace {

constexpr const char* kUsers = "nameserver 192.0.2.53\n";
constexpr const char* kTunnels = "nameserver 10.77.0.53\n";

class TunnelTeardownTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* folder : {"etc", "state", "links", "run", "bin"}) {
            fs::create_directories(dir_.path / folder);
        }
        places_.resolvConf = dir_.path / "etc/resolv.conf";
        places_.stateDir = dir_.path / "state";
        places_.links = dir_.path / "links";
        places_.resolvedStub = dir_.path / "none/stub-resolv.conf";
        places_.resolvedFile = dir_.path / "none/resolv.conf";
        places_.searchPath = (dir_.path / "bin").string();
        files_.name = dir_.path / "run/hv0.name";
        files_.owner = dir_.path / "run/hv0.owner";
        files_.table = dir_.path / "run/hv0.table";
        files_.socket = dir_.path / "run/hv0.sock";
        files_.resolverState = places_.stateDir / "hv0.dns";
        std::ofstream(places_.resolvConf) << kUsers;
        TunnelResolver("hv0", places_).set("10.77.0.53");
        ASSERT_EQ(resolver(), kTunnels);
        std::ofstream(files_.name) << "hv0\n";
        std::ofstream(files_.owner) << "1000\n";
        std::ofstream(files_.table) << "51820 4 -6\n4 32765 32764\n6 32765 32764\n";
    }

    std::string resolver() const { return hv::testing::readFile(places_.resolvConf); }

    // The link stays when `linkGoes` is false; every step notes itself and the resolver it met.
    TunnelTeardown teardown(bool linkGoes) {
        TunnelTeardown::Steps steps;
        steps.lookup = [this](const std::string&) {
            return LinkLookup{linkThere_ ? LinkLookup::State::present : LinkLookup::State::absent, 7, 0};
        };
        steps.removeLink = [this, linkGoes](const LinkLookup& link, const auto& table) {
            EXPECT_TRUE(link.present());
            EXPECT_TRUE(table && table->ipv6Blocked);
            steps_.push_back("link (resolver " + resolver() + ")");
            linkThere_ = !linkGoes;
            return linkGoes;
        };
        steps.liftIpv6Block = [this](const TunnelFiles::TableState& table) {
            EXPECT_EQ(table.table, 51820u);
            steps_.push_back(std::string("IPv6 block (link ") + (linkThere_ ? "there)" : "gone)"));
            return true;
        };
        steps.restoreResolver = [this] {
            steps_.push_back(std::string("resolver (link ") + (linkThere_ ? "there)" : "gone)"));
            return TunnelResolver("hv0", places_).restore();
        };
        return TunnelTeardown("hv0", files_, std::move(steps));
    }

    TempDir dir_;
    TunnelResolver::Places places_;
    TunnelFiles files_{"hv0"};
    bool linkThere_ = true;
    std::vector<std::string> steps_;
};

TEST_F(TunnelTeardownTest, TheResolverAndTheIpv6BlockGoOnlyOnceTheLinkIsGone) {
    EXPECT_TRUE(teardown(true).run());
    EXPECT_EQ(steps_, (std::vector<std::string>{"link (resolver " + std::string(kTunnels) + ")",
                                                "IPv6 block (link gone)", "resolver (link gone)"}));
    EXPECT_EQ(resolver(), kUsers);
    for (const fs::path& file : {files_.name, files_.owner, files_.table, places_.stateDir / "hv0.dns"}) {
        EXPECT_FALSE(fs::exists(file)) << file;
    }
}

// A link that cannot be deleted is a tunnel still up: it keeps the tunnel's resolver (lookups go
// through it, never to the network's server beside it), its IPv6 block and every record, so that
// the next `down` finds all it needs.
TEST_F(TunnelTeardownTest, ALinkThatStaysKeepsTheTunnelsResolverAndEveryRecord) {
    EXPECT_FALSE(teardown(false).run());
    EXPECT_EQ(steps_, std::vector<std::string>{"link (resolver " + std::string(kTunnels) + ")"});
    EXPECT_EQ(resolver(), kTunnels);
    for (const fs::path& file : {files_.name, files_.owner, files_.table, places_.stateDir / "hv0.dns",
                                 places_.stateDir / "hv0.resolv.conf"}) {
        EXPECT_TRUE(fs::exists(file)) << file;
    }

    // The next `down`, once the link can go, puts the user's resolver back.
    steps_.clear();
    EXPECT_TRUE(teardown(true).run());
    EXPECT_EQ(resolver(), kUsers);
}

} // namespace
