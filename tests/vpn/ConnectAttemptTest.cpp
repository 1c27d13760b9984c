// A connect to the chosen location, from the key check to the tunnel's candidates, the chosen
// location in the settings, and the automatic choice. The service is a fake data layer that answers
// when the test says so.
#include "vpn/ConnectAttempt.h"

#include "TunnelWorld.h"
#include "api/HVFavoritesStore.h"
#include "vpn/HVServerDatalayer.h"
#include "vpn/HVServerManager.h"
#include "vpn/HVServerManagerError.h"
#include "vpn/HVTunnelCandidates.h"
#include "vpn/HVVPNManager.h"
#include "vpn/HVVpnManagerError.h"

#include <gtest/gtest.h>
#include <map>
#include <unistd.h>

namespace hv {
namespace {

using namespace std::chrono_literals;
using Server = ServersQuery::Data::Server;
using Datacenter = Server::Datacenter;
using Details = RequestDetailsMutation::Data;
using Strings = std::vector<std::string>;

Server server(const std::string& id, const std::string& endpoint, std::optional<std::string> code,
              std::optional<double> distance = std::nullopt, std::string dcName = {}) {
    std::optional<Datacenter> datacenter;
    if (code) {
        datacenter = Datacenter(dcName.empty() ? "dc-" + *code : dcName, *code, "Country " + *code,
                                std::optional<std::string>("ST"), "city", distance);
    }
    return Server(id, "key", endpoint, Json(), "online", datacenter);
}

// A grant as the service gives it; the fields can be spoiled one by one.
Details grant(std::string publicKey = test::serverPublicKey, std::string tunnelIp = "10.100.1.2/32",
              std::string dns = R"({"default":"10.53.1.1","ad_blocking":"10.53.1.2"})") {
    return Details(Details::RequestDetail(
        std::move(tunnelIp),
        Details::RequestDetail::Server("198.18.1.1", std::move(publicKey), Json::fromText(std::move(dns)))));
}

class ConnectToChoice : public ::testing::Test {
public:
    ConnectToChoice() {
        datalayer.list = ServersQuery::Data(std::vector<Server>{
            server("us-1", "198.18.1.1", "US", 12.5), server("at-1", "198.18.1.4", "AT", 3.0),
            server("at-2", "198.18.1.5", "AT", 3.0), server("ca-1", "198.18.1.6", "CA"),
            server("at-3", "198.18.1.7", "AT", 3.0)});
        for (const char* id : {"us-1", "at-1", "at-2", "at-3", "ca-1"}) {
            datalayer.grants.emplace(id, grant());
        }
    }

    void connect() {
        connection.connect([this](const std::optional<ApiErrors>& errors) { answers.push_back(errors); });
    }
    std::vector<std::string> endpoints() const {
        std::vector<std::string> list;
        for (const auto& c : world.tunnels->tunnelConfigurations()) {
            list.push_back(c.endpoint);
        }
        return list;
    }

    test::TunnelWorld world;
    test::FakeServerDatalayer& datalayer = world.datalayer;
    HVServerManager& catalogue = world.catalogue;
    HVTunnelCandidates& candidates = world.candidates;
    HVVPNManager& vpn = world.choice;
    ConnectionController& connection = *world.connection;
    std::vector<std::optional<ApiErrors>> answers;
};

TEST_F(ConnectToChoice, ChosenCountryBecomesTheCandidateListAndTheTunnelManagerTakesOver) {
    vpn.setConfig(HVVPNManagerConfig("AT", "Austria", std::nullopt, false));
    datalayer.grants.erase("at-2"); // one server of the country does not answer usefully
    connect();
    EXPECT_EQ(datalayer.detailsAsked, (Strings{"at-1", "at-2", "at-3"}));
    EXPECT_EQ(endpoints(), (Strings{"198.18.1.4", "198.18.1.7"}));
    EXPECT_EQ(world.connection->tunnelStatus.get(), TunnelStatus::activating);
    EXPECT_EQ(world.connection->tunnelConnectionStage.get(), TunnelConnectionStage::launchingHelper);
    EXPECT_EQ(world.helper.pendingTasks(), (Strings{"down"}));
    world.liveEndpoints = {"198.18.1.4"};
    world.run(10s);
    EXPECT_EQ(world.connection->tunnelStatus.get(), TunnelStatus::active);
    EXPECT_TRUE(answers.empty());
}

// A connect made while the key check after sign-in still waits for its genkey used to run a genkey of
// its own. The one answering last replaced the pair whose public key the connect had just registered
// with the service, so the tunnel came up with a private key the server did not know: no handshake,
// and the attempt ended with "Selected VPN Serves are not available" (seen on loaded machines).
TEST_F(ConnectToChoice, AConnectDuringTheKeyCheckAfterSignInComesUpWithThePairItRegistered) {
    const std::string otherKey = "aGVsbG8gd29ybGQgaGVsbG8gd29ybGQgaGVsbG8gd28=";
    auto genkeyAnswer = [](const std::string& privateKey, const std::string& publicKey) {
        return "{\"privateKey\":\"" + privateKey + "\",\"publicKey\":\"" + publicKey + "\"}";
    };
    world.settings.remove(HVKeyManager::generatedDateKey); // first sign-in: no fresh pair yet
    world.keys.checkAndUpdatePublicKey(nullptr);           // the coordinator's check after sign-in
    vpn.setConfig(HVVPNManagerConfig("CA", "Canada", std::nullopt, false));
    datalayer.hold = true;
    connect();

    // The newest genkey answers first.
    ASSERT_FALSE(world.helper.calls.empty());
    auto newest = std::move(world.helper.calls.back());
    world.helper.calls.pop_back();
    ASSERT_EQ(newest.words.front(), "genkey");
    newest.completion(std::nullopt, genkeyAnswer(test::clientPrivateKey, test::clientPublicKey));
    datalayer.release(); // the server list; the details are asked for next
    ASSERT_EQ(datalayer.keysSent, (Strings{test::clientPublicKey}));
    // Any other genkey answers while the details are on their way.
    while (!world.helper.calls.empty() && world.helper.pendingTasks().front() == "genkey") {
        world.helper.answer(genkeyAnswer(otherKey, otherKey));
    }
    datalayer.release();
    ASSERT_EQ(world.helper.pendingTasks(), (Strings{"down"}));
    world.helper.answer("");
    world.scheduler.runDue();
    ASSERT_EQ(world.helper.pendingTasks(), (Strings{"up"}));
    EXPECT_NE(world.helper.calls.front().words[1].find(std::string("PrivateKey = ") + test::clientPrivateKey),
              std::string::npos)
        << "the tunnel's private key is not the one whose public key the service got";
    EXPECT_EQ(world.keys.getPublicKey(), test::clientPublicKey);
}

// Connect over another user's live tunnel: nothing is asked of the service or the helper, and the
// answer says why. A user who may not use HalvernHelper at all hears that instead: waiting for the
// other user would not let them connect.
TEST_F(ConnectToChoice, AnotherUsersTunnelIsNeitherReplacedNorTornDown) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "the owner record must be root's";
    }
    vpn.setConfig(HVVPNManagerConfig("AT", "Austria", std::nullopt, false));
    world.setLiveOwner(::getuid() + 1);
    connect();
    EXPECT_TRUE(world.helper.calls.empty());
    EXPECT_TRUE(datalayer.detailsAsked.empty());
    EXPECT_EQ(world.connection->tunnelStatus.get(), TunnelStatus::inactive);
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_TRUE(answers[0] && !answers[0]->empty());
    EXPECT_TRUE(isError(answers[0]->front(), HVVpnManagerError::anotherUsersTunnel));

    const HVError notInGroup =
        HVError::create(HelperAnswer::helperNotUsableCode, "join the group halvern", "", "");
    world.helper.access = notInGroup;
    connect();
    EXPECT_TRUE(world.helper.calls.empty());
    EXPECT_EQ(world.connection->tunnelStatus.get(), TunnelStatus::inactive);
    ASSERT_EQ(answers.size(), 2u);
    ASSERT_TRUE(answers[1] && !answers[1]->empty());
    ASSERT_NE(answers[1]->front().errorObject(), nullptr);
    EXPECT_EQ(*answers[1]->front().errorObject(), notInGroup);
}

// Two users press Connect in the same second and the other's tunnel comes up while this pipeline
// still waits for the service: its answer is lost with the traffic. The user used to read "The
// service did not answer in time"; what happened is another user's connection.
TEST_F(ConnectToChoice, AServiceFailureWhileAnotherUsersTunnelCameUpSaysSo) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "the owner record must be root's";
    }
    vpn.setConfig(HVVPNManagerConfig("AT", "Austria", std::nullopt, false));
    datalayer.serversFailure = textErrors("The service did not answer in time");
    datalayer.hold = true;
    connect();
    world.setLiveOwner(::getuid() + 1);
    datalayer.release();
    world.scheduler.runDue();
    EXPECT_TRUE(world.helper.calls.empty()) << "the other user's tunnel is left alone";
    EXPECT_EQ(world.connection->tunnelStatus.get(), TunnelStatus::inactive);
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_TRUE(answers[0] && !answers[0]->empty());
    EXPECT_TRUE(isError(answers[0]->front(), HVVpnManagerError::anotherUsersTunnel))
        << test::firstDescription(*answers[0]);
}

TEST_F(ConnectToChoice, AutomaticLocationTakesTheWholeCountryOfTheNearestDataCentre) {
    vpn.setConfig(HVVPNManagerConfig::automatic());
    datalayer.grants.erase("at-3");
    connect();
    EXPECT_EQ(datalayer.detailsAsked, (Strings{"at-1", "at-2", "at-3"}));
    EXPECT_EQ(endpoints(), (Strings{"198.18.1.4", "198.18.1.5"}));
    const auto chosen = catalogue.automaticServer.get();
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(chosen->countryCode, "AT");
    ASSERT_TRUE(catalogue.loadLastConnectedAutomaticServer().has_value());
    EXPECT_EQ(catalogue.loadLastConnectedAutomaticServer()->countryCode, "AT");
    EXPECT_TRUE(answers.empty());
}

TEST_F(ConnectToChoice, FailuresBeforeTheTunnelManagerEndInactiveWithTheirErrors) {
    const struct {
        const char* name;
        std::function<void(ConnectToChoice&)> arrange;
        std::string error;
        std::optional<int> crashCode;
    } cases[] = {
        {"key cannot be made",
         [](ConnectToChoice& t) { t.world.settings.remove(HVKeyManager::generatedDateKey); },
         "Unable to generate keys", std::nullopt},
        {"server list fails",
         [](ConnectToChoice& t) {
             t.datalayer.serversFailure = textErrors("Response status code was unacceptable: 500");
         },
         "Response status code was unacceptable: 500", std::nullopt},
        {"no location chosen", [](ConnectToChoice&) {}, "configNotFound", 1027},
        {"country without servers",
         [](ConnectToChoice& t) {
             t.vpn.setConfig(HVVPNManagerConfig("DE", "Germany", std::nullopt, false));
         },
         "missingServers", 1029},
        {"no server of the country answers",
         [](ConnectToChoice& t) {
             t.vpn.setConfig(HVVPNManagerConfig("CA", "Canada", std::nullopt, false));
             t.datalayer.grants.insert_or_assign(
                 "ca-1", grant(test::serverPublicKey, "10.100.1.2/32", R"({"default": 53})"));
         },
         "configNotFound", 1029},
        {"automatic, nothing answers",
         [](ConnectToChoice& t) {
             t.vpn.setConfig(HVVPNManagerConfig::automatic());
             t.datalayer.grants.clear();
         },
         "server at-1 is full", 1028},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectToChoice& t = *this;
        t.world.reporter.errors.clear();
        t.world.helper.calls.clear();
        t.answers.clear();
        c.arrange(t);
        t.connect();
        if (!t.world.helper.calls.empty() && t.world.helper.pendingTasks().front() == "genkey") {
            t.world.helper.answer("");
        }
        ASSERT_EQ(t.answers.size(), 1u);
        ASSERT_TRUE(t.answers[0].has_value());
        EXPECT_EQ(test::firstDescription(*t.answers[0]), c.error);
        EXPECT_EQ(t.world.connection->tunnelStatus.get(), TunnelStatus::inactive);
        // The disconnect runs on the main loop after the failure.
        EXPECT_TRUE(t.world.helper.calls.empty());
        t.world.scheduler.runDue();
        EXPECT_EQ(t.world.helper.pendingTasks(), (Strings{"down"}));
        EXPECT_EQ(t.world.connection->tunnelStatus.get(), TunnelStatus::waiting);
        t.world.helper.answer("");
        EXPECT_EQ(t.world.connection->tunnelStatus.get(), TunnelStatus::inactive);
        if (c.crashCode) {
            ASSERT_FALSE(t.world.reporter.errors.empty());
            EXPECT_EQ(t.world.reporter.errors.back().code, *c.crashCode);
        }
        // Restore the defaults for the next case.
        t.datalayer.serversFailure.reset();
        t.world.settings.set(HVKeyManager::generatedDateKey, t.world.scheduler.clock().now());
        t.vpn.config.set(std::nullopt);
        for (const char* id : {"us-1", "at-1", "at-2", "at-3", "ca-1"}) {
            t.datalayer.grants.insert_or_assign(id, grant());
        }
    }
}

TEST_F(ConnectToChoice, ExpiredSubscriptionStopsBeforeAnythingRuns) {
    int handedOver = 0;
    connection.setSubscriptionGate({[] { return true; }, [&] { ++handedOver; }});
    vpn.setConfig(HVVPNManagerConfig("AT", "Austria", std::nullopt, false));
    connect();
    EXPECT_EQ(handedOver, 1);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0].has_value());
    EXPECT_TRUE(datalayer.detailsAsked.empty());
    EXPECT_TRUE(world.helper.calls.empty());
}

TEST_F(ConnectToChoice, AnOvertakenPipelineStopsAtItsNextStep) {
    vpn.setConfig(HVVPNManagerConfig("AT", "Austria", std::nullopt, false));
    datalayer.hold = true;
    connect();
    // Another location is chosen while the first pipeline waits for the server list.
    connection.connectTo(HVVPNManagerConfig("US", "United States", std::nullopt, false), {});
    datalayer.release(); // both server lists
    datalayer.release(); // the tunnel details of the second pipeline only
    EXPECT_EQ(datalayer.detailsAsked, (Strings{"us-1"}));
    EXPECT_EQ(endpoints(), (Strings{"198.18.1.1"}));
    EXPECT_EQ(world.helper.pendingTasks(), (Strings{"down"}));
    EXPECT_TRUE(answers.empty());
}

TEST_F(ConnectToChoice, ChoosingALocationReconnectsOnlyAnActiveTunnel) {
    for (const TunnelStatus before : {TunnelStatus::active, TunnelStatus::activating}) {
        SCOPED_TRACE(toString(before));
        world.helper.calls.clear();
        world.connection->setStatusForTesting(before);
        const auto same = HVVPNManagerConfig("AT", "Austria", std::nullopt, false);
        vpn.setConfig(same);
        connection.connectTo(same, {});
        if (before == TunnelStatus::active) {
            // Disconnect first (on the main loop), then the new pipeline.
            EXPECT_TRUE(world.helper.calls.empty());
            world.scheduler.runDue();
            EXPECT_EQ(world.connection->tunnelStatus.get(), TunnelStatus::waiting);
            world.helper.answer("");
        }
        EXPECT_EQ(world.connection->tunnelStatus.get(), TunnelStatus::activating);
        EXPECT_EQ(world.helper.pendingTasks(), (Strings{"down"}));
    }
}

// A new location while connected whose "down" leaves this user's tunnel up: the new location is
// not built on top of it (two tunnels' worth of routes, the old one still carrying the traffic);
// the picker hears why, and the tunnel stays watched as connected.
TEST_F(ConnectToChoice, ANewLocationIsNotBuiltOverATunnelThatCouldNotBeTakenDown) {
    world.connectTo("198.18.1.1");
    ASSERT_EQ(world.connection->tunnelStatus.get(), TunnelStatus::active);
    world.events.clear();
    connection.connectTo(HVVPNManagerConfig("AT", "Austria", std::nullopt, false),
                         [this](const std::optional<ApiErrors>& errors) { answers.push_back(errors); });
    world.scheduler.runDue();
    ASSERT_EQ(world.helper.pendingTasks(), (Strings{"down"}));
    // HalvernHelper's step failed; hv0, recorded as this user's, is still there.
    world.helper.answer(
        "", HVError::create(HelperAnswer::failedStepCode, "HalvernHelper down failed with status 1", "", ""));
    world.run(10s);
    EXPECT_EQ(world.connection->tunnelStatus.get(), TunnelStatus::active);
    EXPECT_TRUE(datalayer.detailsAsked.empty());
    for (const auto& task : world.tasks()) {
        EXPECT_FALSE(task.starts_with("up")) << "a tunnel was brought up over the one still there";
    }
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_TRUE(answers[0] && !answers[0]->empty());
    // Told in words: the VPN is still connected, never a bare exit status.
    const std::string told = test::firstDescription(*answers[0]);
    EXPECT_TRUE(told.starts_with("Your VPN is still connected")) << told;
    EXPECT_EQ(told.find("status 1"), std::string::npos) << told;
}

TEST_F(ConnectToChoice, ChosenLocationIsStoredAndRestored) {
    const auto austria = HVVPNManagerConfig("AT", "Austria", std::string("Vienna"), false);
    connection.connectTo(austria, {});
    const auto bytes = world.settings.data(HVVPNManager::configKey);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(nlohmann::json::parse(std::string(bytes->begin(), bytes->end())),
              nlohmann::json::parse(
                  R"({"countryCode":"AT","countryName":"Austria","state":"Vienna","isAutomatic":false})"));

    HVVPNManager next{catalogue, world.settings};
    std::optional<ApiErrors> loaded{ApiErrors{}};
    next.loadLastSelectedServer([&](const std::optional<ApiErrors>& e) { loaded = e; });
    EXPECT_EQ(next.config.get(), austria);
    EXPECT_FALSE(loaded.has_value());

    // Missing, not data, or undecodable (no "isAutomatic"): the automatic record, written back.
    const std::function<void()> spoil[] = {
        [&] { world.settings.remove(HVVPNManager::configKey); },
        [&] { world.settings.set(HVVPNManager::configKey, std::string(R"({"isAutomatic":false})")); },
        [&] {
            const std::string json = R"({"countryCode":"AT"})";
            world.settings.set(HVVPNManager::configKey, SettingsStore::Bytes(json.begin(), json.end()));
        },
    };
    for (const auto& s : spoil) {
        s();
        std::optional<ApiErrors> errors;
        next.loadLastSelectedServer([&](const std::optional<ApiErrors>& e) { errors = e; });
        EXPECT_EQ(next.config.get(), HVVPNManagerConfig::automatic());
        ASSERT_TRUE(errors.has_value());
        EXPECT_TRUE(isError(errors->front(), HVServerManagerError::configNotFound));
        const auto stored = world.settings.data(HVVPNManager::configKey);
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(HVVPNManagerConfig::decode(std::string(stored->begin(), stored->end())),
                  HVVPNManagerConfig::automatic());
    }

    // No record chosen: the automatic location, stored, and a connect.
    world.helper.calls.clear();
    connection.connectTo(std::nullopt, {});
    EXPECT_EQ(vpn.config.get(), HVVPNManagerConfig::automatic());
    EXPECT_EQ(world.connection->tunnelStatus.get(), TunnelStatus::activating);

    // Logout: the automatic record stays stored, "vpn-not-now" goes.
    world.settings.set(HVVPNManager::notNowKey, true);
    vpn.clear();
    EXPECT_FALSE(world.settings.contains(HVVPNManager::notNowKey));
    const auto stored = world.settings.data(HVVPNManager::configKey);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(std::string(stored->begin(), stored->end()), R"({"isAutomatic":true})");
}

// A shared computer: the account signing in next meets none of the previous one's favourites, nor its
// state-level choice (which a live picker hears at once).
TEST_F(ConnectToChoice, LogoutForgetsTheAccountsFavouritesAndStateLevelChoice) {
    HVFavoritesStore(world.settings).toggleFavoriteServer(datalayer.list->servers()->at(3));
    catalogue.setIsStateSelection(true);
    std::vector<bool> heard;
    auto watch =
        catalogue.isStateSelectionPublisher.subscribe(nullptr, [&](bool on) { heard.push_back(on); });

    vpn.clear();
    EXPECT_TRUE(HVFavoritesStore(world.settings).favorites().empty());
    EXPECT_FALSE(catalogue.isStateSelection());
    ASSERT_FALSE(heard.empty());
    EXPECT_FALSE(heard.back());
}

// Values from the service go into the configuration file: a grant that fails the checks is skipped
// like a server that does not answer.
TEST_F(ConnectToChoice, GrantsWithBadValuesAreSkipped) {
    const struct {
        const char* name;
        Details details;
        bool accepted;
    } cases[] = {
        {"good", grant(), true},
        {"line break in the key", grant(std::string(test::serverPublicKey) + "\nPostUp = sh"), false},
        {"address not an IP", grant(test::serverPublicKey, "10.0.0.2/32\n[Peer]"), false},
        {"address a whole range, not one host", grant(test::serverPublicKey, "0.0.0.0/0"), false},
        {"DNS server not an IP",
         grant(test::serverPublicKey, "10.100.1.2/32", R"({"default":"1.1.1.1; rm"})"), false},
        {"DNS value a number", grant(test::serverPublicKey, "10.100.1.2/32", R"({"default":53})"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        catalogue.setServers({server("ca-1", "198.18.1.6", "CA")});
        datalayer.grants.insert_or_assign("ca-1", c.details);
        std::optional<std::vector<HVTunnelConfiguration>> got;
        std::optional<ApiErrors> errors;
        candidates.fetchTunnelConfigurations("CA", [&](auto list, auto e) {
            got = std::move(list);
            errors = std::move(e);
        });
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(got->size(), c.accepted ? 1u : 0u);
        if (!c.accepted) {
            ASSERT_TRUE(errors.has_value());
            EXPECT_TRUE(isError(errors->front(), HVServerManagerError::configNotFound));
        } else {
            EXPECT_EQ(got->front().endpoint, "198.18.1.6"); // the catalogue's endpoint, not the grant's
            EXPECT_EQ(got->front().allowedIPs, "0.0.0.0/0");
        }
    }
}

TEST_F(ConnectToChoice, AutomaticChoiceByDistance) {
    // Distances 12.5, none and 3.0; a server without data centre counts as infinitely far.
    catalogue.setServers({server("far", "198.18.1.1", "US", 12.5), server("unknown", "198.18.1.2", "CA"),
                          server("loose", "198.18.1.3", std::nullopt),
                          server("near", "198.18.1.4", "AT", 3.0)});
    const auto groups = candidates.serversGroupedByDataCenter();
    ASSERT_EQ(groups.size(), 4u);
    EXPECT_EQ(groups[2].name, "");
    std::optional<std::string> chosen;
    candidates.findServerAutomatically([&](std::optional<Server> s, auto) { chosen = s ? s->id() : "none"; });
    EXPECT_EQ(chosen, "near");

    // An empty catalogue: missingServers is passed on, not tunnelNotFound; the old choice stays.
    catalogue.automaticServer.set(HVAutomaticSelectedServer{"Austria", "AT", std::nullopt});
    catalogue.setServers({});
    std::optional<ApiErrors> errors;
    candidates.findTunnelAutomatically([&](auto list, auto code, auto e) {
        EXPECT_TRUE(list.empty());
        EXPECT_FALSE(code.has_value());
        errors = std::move(e);
    });
    ASSERT_TRUE(errors.has_value());
    EXPECT_TRUE(isError(errors->front(), HVServerManagerError::missingServers));
    EXPECT_EQ(catalogue.automaticServer.get()->countryCode, "AT");
    EXPECT_EQ(world.reporter.errors.back().code, 1019);
}

} // namespace
} // namespace hv
