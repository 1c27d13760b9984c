/*
 * Tests the HVServerManager catalogue over a fake datalayer that stores each servers() completion
 * for the test to answer later. It covers country grouping, defaultSorting, lookups by id, country
 * and state, and picking the nearest server by distance. It also covers refreshes: a failed
 * answer, an answer without a list, and empty lists, which lead to a retry and then either an
 * error or a key renewal depending on tunnel status. The automatic server choice and the
 * state-selection flag are checked to survive in SettingsStore across new managers. The fixture
 * gets settings, reporter, keys and helper from test::KeyManagerOnFakes.
 */
#include "vpn/HVServerManager.h"

#include "VpnFakes.h"
#include "common/ManualScheduler.h"
#include "common/SettingsStore.h"
#include "platform/SecretStoreFake.h"
#include "vpn/HVKeyManager.h"
#include "vpn/HVServerDatalayer.h"
#include "vpn/HVServerManagerError.h"

#include <gtest/gtest.h>

namespace hv {
namespace {

using Server = ServersQuery::Data::Server;
using Datacenter = Server::Datacenter;

// A server whose data centre id is "dc-" plus its id; state and distance are left out unless
// given.
Server server(const std::string& id, const std::string& code, const std::string& name,
              std::optional<std::string> state = std::nullopt,
              std::optional<double> distance = std::nullopt) {
    return Server(id, "key", "198.51.100.1", Json(), "online",
                  Datacenter("dc-" + id, code, name, std::move(state), "city", distance));
}

// A server with no data centre at all, so it has no country, state or distance.
Server withoutDatacenter(const std::string& id) {
    return Server(id, "key", "198.51.100.1", Json(), "online", std::nullopt);
}

std::vector<std::string> ids(const std::vector<Server>& servers) {
    std::vector<std::string> result;
    for (const auto& s : servers) {
        result.push_back(s.id());
    }
    return result;
}

std::vector<std::string> ids(const std::vector<const Server*>& servers) {
    std::vector<std::string> result;
    for (const auto* s : servers) {
        result.push_back(s->id());
    }
    return result;
}

std::string describeCountries(const std::vector<HVLocationCountryModel>& countries) {
    std::string text;
    for (const auto& country : countries) {
        text += country.code + "(" + country.name;
        for (const auto& state : country.states) {
            text += " " + state.code;
        }
        text += ") ";
    }
    return text;
}

// servers() only stores the completion, so a refresh stays pending until the test calls it;
// serverDetails is never answered.
struct FakeDatalayer final : HVServerDatalayer {
    std::vector<Completion<std::optional<ServersQuery::Data>>> serverCalls;
    void servers(Completion<std::optional<ServersQuery::Data>> completion) override {
        serverCalls.push_back(std::move(completion));
    }
    void serverDetails(const std::string&, const std::string&,
                       Completion<std::optional<RequestDetailsMutation::Data>>) override {}
};

class Catalogue : public ::testing::Test, protected test::KeyManagerOnFakes {
protected:
    FakeDatalayer datalayer;
    TunnelStatus status = TunnelStatus::inactive;
    // The status lambda reads the fixture field, so assigning status changes the tunnel state the
    // catalogue sees.
    HVServerManager catalogue{datalayer, settings, reporter, keys, [this] { return status; }};
};

TEST_F(Catalogue, GroupsCountriesWithUsFirstAndStatesInFirstSeenOrder) {
    // Each grouping lists countries as code(name states...). US comes first only when its code is
    // exactly "US"; the rest follow by name. A country's states are distinct, in the order first
    // seen.
    const struct {
        const char* name;
        std::vector<Server> servers;
        std::string grouping;
    } cases[] = {
        {"US on top",
         {server("1", "CA", "Canada"), server("2", "US", "United States", "NY"), server("3", "AT", "Austria"),
          server("4", "US", "United States", "CA")},
         "US(United States NY CA) AT(Austria) CA(Canada) "},
        {"name order without US",
         {server("1", "CA", "Canada"), server("2", "AT", "Austria")},
         "AT(Austria) CA(Canada) "},
        {"lower-case us is not US",
         {server("1", "CA", "Canada"), server("2", "us", "United States")},
         "CA(Canada) us(United States) "},
        {"states distinct, stateless servers add none",
         {server("1", "US", "United States", "CA"), server("2", "US", "United States", "NY"),
          server("3", "US", "United States", "CA"), server("4", "US", "United States")},
         "US(United States CA NY) "},
        {"no data centre, no country",
         {withoutDatacenter("1"), server("2", "DE", "Germany")},
         "DE(Germany) "},
        {"a country is named after its first server",
         {server("1", "GB", "United Kingdom"), server("2", "GB", "Britain")},
         "GB(Britain) "},
        {"empty", {}, ""},
    };
    // setServers replaces the whole list, so each case starts fresh on the same catalogue.
    for (const auto& c : cases) {
        catalogue.setServers(c.servers);
        EXPECT_EQ(describeCountries(catalogue.serversGroupedByCountry()), c.grouping) << c.name;
    }
}

// Traced for "US": sorting by country name gives 3 (no data centre, "-"), 5 Austria, 2 and 6
// Canada, 1 and 4 United States. Then only server 1, the first US one, moves to the front, giving
// 1,3,5,2,6,4. With "XX" nothing matches, so the sorted order stands.
TEST(HVServerManagerSorting, StableByCountryNameWithOneServerMovedToTheFront) {
    const std::vector<Server> servers{
        server("1", "US", "United States"), server("2", "CA", "Canada"),  withoutDatacenter("3"),
        server("4", "US", "United States"), server("5", "AT", "Austria"), server("6", "CA", "Canada")};
    // "-" sorts before letters; equal names keep catalogue order; only the first US server moves.
    EXPECT_EQ(ids(defaultSorting(servers, "US")), (std::vector<std::string>{"1", "3", "5", "2", "6", "4"}));
    EXPECT_EQ(ids(defaultSorting(servers, "XX")), (std::vector<std::string>{"3", "5", "2", "6", "1", "4"}));
}

TEST_F(Catalogue, FindersAndTheNearestServer) {
    catalogue.setServers({server("a", "US", "United States", "CA", 30.0),
                          server("b", "US", "United States", "NY", 12.5),
                          server("c", "CA", "Canada", "CA", 3.0), server("d", "US", "United States", "CA"),
                          server("e", "US", "United States", "CA", 12.5), withoutDatacenter("f"),
                          server("a", "DE", "Germany")});
    // Two servers share id "a"; the search returns the first in catalogue order.
    EXPECT_EQ(catalogue.findServer("a")->datacenter()->country(), "US"); // the first with that id
    EXPECT_EQ(catalogue.findServer("zz"), std::nullopt);
    // Country codes match exactly: "d" has no distance and is still listed, while "us" finds
    // nothing.
    EXPECT_EQ(ids(catalogue.findServers("US")), (std::vector<std::string>{"a", "b", "d", "e"}));
    EXPECT_EQ(ids(catalogue.findServers("us")), std::vector<std::string>{});
    // A state lookup compares only the state code, so Canada's "c" with state "CA" is found
    // alongside the US servers.
    EXPECT_EQ(ids(catalogue.findServersByState("CA")), (std::vector<std::string>{"a", "c", "d", "e"}));

    // Expected nearest ids: b and e both have 12.5, and b wins by coming first. Germany's only
    // server has no distance and is still chosen. An unknown country gives nothing.
    const struct {
        std::optional<Server> found;
        std::optional<std::string> id;
    } nearest[] = {
        {catalogue.findFastestServerByCountry("US"), "b"}, // 12.5 twice: catalogue order wins
        {catalogue.findFastestServerByState("CA"), "c"},
        {catalogue.findFastestServerByState("NY"), "b"},
        {catalogue.findFastestServerByCountry("DE"), "a"}, // no distance at all: still the one server
        {catalogue.findFastestServerByCountry("FR"), std::nullopt},
    };
    for (const auto& n : nearest) {
        EXPECT_EQ(n.found ? std::optional<std::string>(n.found->id()) : std::nullopt, n.id);
    }
    catalogue.setServers(
        {server("x", "US", "United States"), server("y", "US", "United States", std::nullopt, 99.0)});
    // x has no distance and y has 99, so y is nearer.
    EXPECT_EQ(catalogue.findFastestServerByCountry("US")->id(), "y"); // unknown distance is infinitely far
}

TEST_F(Catalogue, RefreshKeepsTheOldListOnFailureAndRetriesAnEmptyOne) {
    std::vector<std::optional<ApiErrors>> answers;
    auto refresh = [&] {
        catalogue.refreshServers([&](const std::optional<ApiErrors>& errors) { answers.push_back(errors); });
    };
    // Takes the oldest pending completion off the queue and answers it with a success carrying the
    // given list, or no list.
    auto answerList = [&](std::optional<std::vector<Server>> list) {
        auto call = std::move(datalayer.serverCalls.front());
        datalayer.serverCalls.erase(datalayer.serverCalls.begin());
        call(HVDatalayerResult<std::optional<ServersQuery::Data>>::success(
            ServersQuery::Data(std::move(list))));
    };

    refresh();
    answerList(std::vector<Server>{server("1", "US", "United States")});
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], std::nullopt);

    // A failure keeps the list and reports 1014.
    refresh();
    // The failed completion is called through front() without being erased, so the clear below
    // removes it.
    datalayer.serverCalls.front()(HVDatalayerResult<std::optional<ServersQuery::Data>>::error(
        {ApiError::transport(99, "connection refused")}));
    datalayer.serverCalls.clear();
    ASSERT_EQ(answers.size(), 2u);
    ASSERT_TRUE(answers[1].has_value());
    EXPECT_EQ(catalogue.servers().size(), 1u);
    ASSERT_EQ(reporter.errors.size(), 1u);
    EXPECT_EQ(reporter.errors[0].code, 1014);
    EXPECT_TRUE(
        reporter.errors[0].description.starts_with("Refresh Servers -> Refreshing servers -> Failed: "));

    // An answer without a list keeps the old one and succeeds.
    refresh();
    answerList(std::nullopt);
    EXPECT_EQ(answers.back(), std::nullopt);
    EXPECT_EQ(catalogue.servers().size(), 1u);

    // Empty twice with a tunnel being set up: [missingServers], keys untouched.
    status = TunnelStatus::activating;
    refresh();
    answerList(std::vector<Server>{});
    // The first empty list leads to one more request before any answer reaches the caller.
    ASSERT_EQ(datalayer.serverCalls.size(), 1u); // asked once more
    answerList(std::vector<Server>{});
    ASSERT_TRUE(answers.back().has_value());
    EXPECT_TRUE(isError(answers.back()->front(), HVServerManagerError::missingServers));
    // No helper calls means no key generation was started.
    EXPECT_TRUE(helper.calls.empty());

    // Empty twice with no tunnel: the key pair is renewed and its result is the answer.
    status = TunnelStatus::inactive;
    const auto before = answers.size();
    refresh();
    answerList(std::vector<Server>{});
    answerList(std::vector<Server>{});
    // After the second empty list the caller gets no answer until key generation, done through the
    // helper, completes.
    EXPECT_EQ(answers.size(), before);
    ASSERT_EQ(helper.pendingTasks(), std::vector<std::string>{"genkey"});
    helper.answer("{\"privateKey\":\"yAup8SN+mJEFao15oed8vzBId+xv2aVTQvLJtJ7mBbs=\",\"publicKey\":"
                  "\"xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg=\"}");
    // The caller's answer is success once the helper returns a key pair; the empty list stays and
    // no further request is made.
    EXPECT_EQ(answers.back(), std::nullopt);
    EXPECT_TRUE(catalogue.servers().empty());
    EXPECT_TRUE(datalayer.serverCalls.empty());
}

TEST_F(Catalogue, AutomaticChoiceAndStateSelectionAreStored) {
    // Nothing held: saving keeps whatever is stored.
    settings.set(HVServerManager::automaticServerKey, SettingsStore::Bytes{'{', '}'});
    catalogue.saveLastConnectedAutomaticServer();
    EXPECT_EQ(settings.data(HVServerManager::automaticServerKey), (SettingsStore::Bytes{'{', '}'}));

    catalogue.automaticServer.set(HVAutomaticSelectedServer{"Canada", "CA", std::nullopt});
    catalogue.saveLastConnectedAutomaticServer();
    const auto loaded = catalogue.loadLastConnectedAutomaticServer();
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->countryCode, "CA");
    EXPECT_EQ(loaded->state, std::nullopt);

    // A new catalogue starts with the stored choice; an undecodable one counts as none.
    HVServerManager restarted{datalayer, settings, reporter, keys};
    EXPECT_EQ(restarted.automaticServer.get()->countryName, "Canada");
    // The bytes "[]" do not decode to a choice, so loading returns nothing.
    settings.set(HVServerManager::automaticServerKey, SettingsStore::Bytes{'[', ']'});
    EXPECT_EQ(restarted.loadLastConnectedAutomaticServer(), std::nullopt);

    std::vector<bool> published;
    // The subscriber gets the current value at once and then each change, hence false then true.
    auto subscription =
        catalogue.isStateSelectionPublisher.subscribe(nullptr, [&](bool v) { published.push_back(v); });
    EXPECT_FALSE(catalogue.isStateSelection());
    catalogue.setIsStateSelection(true);
    EXPECT_TRUE(catalogue.isStateSelection());
    EXPECT_EQ(published, (std::vector<bool>{false, true}));
    // The flag is persisted, so a new manager starts with it set.
    HVServerManager again{datalayer, settings, reporter, keys};
    EXPECT_TRUE(again.isStateSelectionPublisher.get());
}

} // namespace
} // namespace hv
