// The order of the teardown on stand-in steps for the kernel's part, with the resolver the real
// TunnelResolver in a folder of its own: the tunnel never stays up with the machine's resolver (a
// link that stays after the resolver was put back gets the tunnel's server again), the resolver
// never points at the tunnel's server without it, and the IPv6 block goes only with the link.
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
    std::string link() const { return linkThere_ ? "link there" : "link gone"; }

    // Each step notes itself and what it met. The link goes when `linkGoes`.
    TunnelTeardown teardown(bool linkGoes, bool resolverComesBack = true) {
        TunnelTeardown::Steps steps;
        steps.lookup = [this](const std::string&) {
            return LinkLookup{linkThere_ ? LinkLookup::State::present : LinkLookup::State::absent, 7, 0};
        };
        steps.removeLink = [this, linkGoes](const LinkLookup& found, const auto& table) {
            EXPECT_TRUE(found.present());
            EXPECT_TRUE(table && table->ipv6Blocked);
            steps_.push_back("link removed over " + resolver());
            linkThere_ = !linkGoes;
            return linkGoes;
        };
        steps.liftIpv6Block = [this](const TunnelFiles::TableState& table) {
            EXPECT_EQ(table.table, 51820u);
            steps_.push_back("IPv6 block lifted, " + link());
            return true;
        };
        steps.tunnelServer = [this] { return TunnelResolver("hv0", places_).server(); };
        steps.restoreResolver = [this, resolverComesBack] {
            steps_.push_back("resolver put back, " + link());
            return resolverComesBack && TunnelResolver("hv0", places_).restore();
        };
        steps.setResolver = [this](const std::string& server) {
            steps_.push_back("resolver set to " + server + ", " + link());
            TunnelResolver("hv0", places_).set(server);
            return true;
        };
        return TunnelTeardown("hv0", files_, std::move(steps));
    }

    void expectRecords(bool kept) {
        for (const fs::path& file : {files_.name, files_.owner, files_.table, files_.resolverState}) {
            EXPECT_EQ(fs::exists(file), kept) << file;
        }
    }

    TempDir dir_;
    TunnelResolver::Places places_;
    TunnelFiles files_{"hv0"};
    bool linkThere_ = true;
    std::vector<std::string> steps_;
};

TEST_F(TunnelTeardownTest, TheResolverComesBackBeforeTheLinkGoesAndTheIpv6BlockAfterIt) {
    EXPECT_TRUE(teardown(true).run());
    EXPECT_EQ(steps_, (std::vector<std::string>{"resolver put back, link there",
                                                "link removed over " + std::string(kUsers),
                                                "IPv6 block lifted, link gone"}));
    EXPECT_EQ(resolver(), kUsers);
    expectRecords(false);
}

// A link that cannot be deleted is a tunnel still up: with the machine's resolver every lookup would
// leave beside it, so the tunnel's server is set again; its IPv6 block and every record stay for the
// next `down`, which puts the user's resolver back once the link can go.
TEST_F(TunnelTeardownTest, ALinkThatStaysGetsTheTunnelsResolverBackAndKeepsItsRecords) {
    EXPECT_FALSE(teardown(false).run());
    EXPECT_EQ(steps_, (std::vector<std::string>{"resolver put back, link there",
                                                "link removed over " + std::string(kUsers),
                                                "resolver set to 10.77.0.53, link there"}));
    EXPECT_EQ(resolver(), kTunnels);
    expectRecords(true);

    steps_.clear();
    EXPECT_TRUE(teardown(true).run());
    EXPECT_EQ(resolver(), kUsers);
    expectRecords(false);
}

// The resolver that cannot be put back still points at the tunnel's server: the tunnel stays up
// untouched, rather than those lookups leaving in the clear.
TEST_F(TunnelTeardownTest, AResolverThatCannotBePutBackKeepsTheTunnelUp) {
    EXPECT_FALSE(teardown(true, false).run());
    EXPECT_EQ(steps_, std::vector<std::string>{"resolver put back, link there"});
    EXPECT_EQ(resolver(), kTunnels);
    EXPECT_TRUE(linkThere_);
    expectRecords(true);
}

} // namespace
