/*
 * Tests HVTunnelPortMemory, which keeps a default-port record (a user-selected port string and a
 * last successful port) in SettingsStore under defaultPortKey and turns it into the port a new
 * tunnel uses. The fixture injects a random source that returns nextRandom, so draws from the port
 * list are deterministic. The tests cover how the selected string is parsed, the "Last successful"
 * choice, how loading repairs a stored record (with crash-reporter breadcrumbs), and how working
 * ports are remembered and reset.
 */
#include "vpn/HVTunnelPortMemory.h"

#include "VpnFakes.h"
#include "common/SettingsStore.h"
#include "vpn/HVTunnelConfiguration.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace hv {
namespace {

class PortMemory : public ::testing::Test {
protected:
    // Reads the raw stored bytes back as text, or "(none)" when the key is absent, so tests can
    // compare against the exact JSON written.
    std::string stored() {
        const auto bytes = settings.data(HVTunnelPortMemory::defaultPortKey);
        return bytes ? std::string(bytes->begin(), bytes->end()) : "(none)";
    }
    // Writes raw JSON directly into settings, so the next load sees exactly this text.
    void store(const std::string& json) {
        settings.set(HVTunnelPortMemory::defaultPortKey, SettingsStore::Bytes(json.begin(), json.end()));
    }

    TempDir dir;
    SettingsStore settings{dir.path / "settings.json"};
    test::RecordingCrashReporter reporter;
    std::size_t nextRandom = 0;
    // Declared after settings and reporter because members initialise in declaration order and
    // memory takes both; the lambda ignores its argument and returns whatever nextRandom holds.
    HVTunnelPortMemory memory{settings, reporter, [this](std::size_t) { return nextRandom; }};
};

TEST_F(PortMemory, PortForANewConfiguration) {
    EXPECT_EQ(memory.fetchTunnelDefaultPort(), 51820); // no record yet

    // Each case gives the selected string, the remembered port and the expected port; 51820 comes
    // back for any string that is not a plain decimal in 1-65535.
    const struct {
        std::string selected;
        int last;
        int port;
    } cases[] = {
        {"2049", 0, 2049},
        {"8080", 0, 8080}, // not one of the listed ports, used as it is
        {"65535", 0, 65535},
        {"0", 0, 51820},     // no UDP port
        {"65536", 0, 51820}, // no UDP port
        {"12a", 0, 51820},
        {" 2049", 0, 51820},
        {"-1", 0, 51820},
        {"99999999999999999999", 0, 51820},
        {"\xd9\xa3", 0, 51820}, // a decimal digit outside ASCII
        {"", 0, 51820},
        {"Last successful", 1194, 1194},
        {"Last successful", 70000, 51820}, // a remembered port outside 1-65535
        {"last successful", 1194, 51820},  // exact comparison
    };
    for (const auto& c : cases) {
        // Each case replaces the whole config, so no case carries state into the next.
        memory.setDefaultPortConfig(HVVpnManagerDefaultPortConfig{c.selected, c.last});
        EXPECT_EQ(memory.fetchTunnelDefaultPort(), c.port) << "\"" << c.selected << "\", " << c.last;
    }
}

TEST_F(PortMemory, LastSuccessfulWithoutARememberedPortDrawsFromTheList) {
    memory.setDefaultPortConfig(HVVpnManagerDefaultPortConfig{"Last successful", 0});
    const auto& ports = HVTunnelConfiguration::defaultPorts();
    for (std::size_t i = 0; i < ports.size(); ++i) {
        // With nextRandom set to i, the fetched port must be ports[i], so the random value indexes
        // defaultPorts directly.
        nextRandom = i;
        EXPECT_EQ(memory.fetchTunnelDefaultPort(), ports[i]);
    }
    // The real random source stays within the list.
    HVTunnelPortMemory real(settings, reporter);
    real.setDefaultPortConfig(HVVpnManagerDefaultPortConfig{"Last successful", 0});
    for (int i = 0; i < 50; ++i) {
        EXPECT_NE(std::find(ports.begin(), ports.end(), real.fetchTunnelDefaultPort()), ports.end());
    }
}

TEST_F(PortMemory, LoadingKeepsAGoodRecordAndReplacesAnythingElse) {
    store(R"({"userSelectedPort":"1194","lastSuccessfulPort":2049})");
    memory.loadDefaultTunnelPortConfig();
    EXPECT_EQ(memory.defaultPortConfig(), (HVVpnManagerDefaultPortConfig{"1194", 2049}));
    EXPECT_TRUE(reporter.breadCrumbs.empty());

    // Bad records are a missing lastSuccessfulPort, a numeric userSelectedPort, a string
    // lastSuccessfulPort, and text that is not JSON; each is replaced by {"Last successful", 0}
    // and written back.
    for (const std::string bad :
         {R"({"userSelectedPort":"1194"})", R"({"userSelectedPort":1194,"lastSuccessfulPort":0})",
          R"({"userSelectedPort":"1194","lastSuccessfulPort":"0"})", "not json"}) {
        store(bad);
        memory.loadDefaultTunnelPortConfig();
        EXPECT_EQ(memory.defaultPortConfig(), (HVVpnManagerDefaultPortConfig{"Last successful", 0})) << bad;
        EXPECT_EQ(stored(), R"({"userSelectedPort":"Last successful","lastSuccessfulPort":0})");
    }
    // Stored as text rather than bytes, this value counts as no record at all.
    settings.set(HVTunnelPortMemory::defaultPortKey, "a text, not data");
    // Cleared so that only the breadcrumbs of the next load are counted.
    reporter.breadCrumbs.clear();
    memory.loadDefaultTunnelPortConfig();
    EXPECT_EQ(memory.defaultPortConfig()->userSelectedPort, "Last successful");
    ASSERT_EQ(reporter.breadCrumbs.size(), 2u);
    EXPECT_EQ(reporter.breadCrumbs[0],
              (std::pair<std::string, std::string>{"VPN tunnel Manager",
                                                   "Load DefaultPort Config -> Found no config"}));
    EXPECT_TRUE(reporter.breadCrumbs[1].second.starts_with("Load DefaultPort Config -> Created config: "));
}

TEST_F(PortMemory, RemembersWorkingPortsAndForgetsFailingOnes) {
    HVTunnelConfiguration validated;
    validated.port = 41893;

    // Without a record the choice becomes "Last successful".
    memory.updateDefaultPortConfiguration(validated);
    EXPECT_EQ(memory.defaultPortConfig(), (HVVpnManagerDefaultPortConfig{"Last successful", 41893}));

    memory.setDefaultPortConfig(HVVpnManagerDefaultPortConfig{"2050", 0});
    // An existing record keeps its user choice; only lastSuccessfulPort changes, and it is
    // persisted.
    memory.updateDefaultPortConfiguration(validated);
    EXPECT_EQ(stored(), R"({"userSelectedPort":"2050","lastSuccessfulPort":41893})");

    // A configuration without a port leaves the record alone.
    validated.port.reset();
    memory.updateDefaultPortConfiguration(validated);
    EXPECT_EQ(memory.defaultPortConfig()->lastSuccessfulPort, 41893);

    memory.resetLastSuccessfulPort();
    EXPECT_EQ(stored(), R"({"userSelectedPort":"2050","lastSuccessfulPort":0})");

    // nullopt removes the key, and a reset with no record must not create one.
    memory.setDefaultPortConfig(std::nullopt);
    EXPECT_FALSE(settings.contains(HVTunnelPortMemory::defaultPortKey));
    memory.resetLastSuccessfulPort(); // nothing to reset
    EXPECT_FALSE(settings.contains(HVTunnelPortMemory::defaultPortKey));
}

} // namespace
} // namespace hv
