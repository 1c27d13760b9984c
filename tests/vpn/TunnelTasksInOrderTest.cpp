// The real bridge and tunnel manager against a stand-in HalvernHelper whose "up" waits at a gate the
// test opens: connect, disconnect and reconnect calls that overlap a slow "up" must leave the
// machine's tunnel as the published status says, with the tunnel tasks never running at once.
#include "QtTestSupport.h"
#include "TestFiles.h"
#include "TunnelWorld.h"
#include "common/Background.h"
#include "vpn/HVVPNHelper.h"
#include "vpn/HVVpnManagerError.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace hv {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using namespace std::chrono_literals;

// The stand-in keeps the "machine's" tunnel in the file `tunnel` ("down" or "up <endpoint>") and
// notes the start and end of every tunnel task in `runs`. An "up" for endpoint E waits while the file
// hold-E exists (telling so by held-E), then creates the interface, or refuses as wg-quick does when
// it exists already; like HalvernHelper's, a tunnel it made leaves the run file that tells the bridge
// a "down" has something to undo. While the file `refuse` exists, "up" is refused as another user's tunnel
// is. A tunnel that is up reports its handshake at the time in `handshake`, set from the test's own clock:
// the validator rightly refuses a stamp far ahead of the clock it judges by.
// clang-format off
constexpr const char* kStandIn = R"SH(#!/bin/bash
cd "$(dirname "$0")"
case "$1" in
up)
	if [ -e refuse ]; then
		echo "HalvernHelper: the VPN tunnel hv0 belongs to another user of this computer" >&2
		exit 3
	fi
	endpoint=$(base64 -d | sed -n 's/^Endpoint = \(.*\):.*/\1/p')
	echo "start up $endpoint" >> runs
	while [ -e "hold-$endpoint" ]; do touch "held-$endpoint"; sleep 0.01; done
	if [ "$(cat tunnel)" != down ]; then
		echo "end up $endpoint refused" >> runs
		echo "hv0 already exists" >&2
		exit 1
	fi
	echo "up $endpoint" > tunnel
	mkdir -p "$HALVERN_ROOT_PREFIX/var/run/wireguard"
	echo hv0 > "$HALVERN_ROOT_PREFIX/var/run/wireguard/hv0.name"
	echo "end up $endpoint" >> runs ;;
down)
	echo "start down" >> runs; echo down > tunnel
	rm -f "$HALVERN_ROOT_PREFIX/var/run/wireguard/hv0.name"
	echo "end down" >> runs ;;
dnssetup)
	echo "start dnssetup" >> runs; echo "end dnssetup" >> runs ;;
statistics)
	if [ "$(cat tunnel)" != down ]; then
		echo "{\"handshake_timestamp\": $(cat handshake), \"rx_bytes\": 1, \"tx_bytes\": 1}"
	else
		echo "{}"
	fi ;;
esac
)SH";
// clang-format on

class TunnelTasksInOrder : public ::testing::Test {
protected:
    TunnelTasksInOrder() {
        if (!QCoreApplication::instance()) {
            testing::testApplication();
        }
        std::ofstream(dir.path / "HalvernHelper") << kStandIn;
        fs::permissions(dir.path / "HalvernHelper", fs::perms::owner_all);
        std::ofstream(dir.path / "tunnel") << "down\n";
        ::setenv("HALVERN_ROOT_PREFIX", (dir.path / "root").c_str(), 1);
        std::ofstream(dir.path / "handshake")
            << std::chrono::duration_cast<std::chrono::seconds>(scheduler.clock().now().time_since_epoch())
                   .count();
        secrets.set(HVKeyManager::privateKeyKey, test::clientPrivateKey);
        settings.set(HVKeyManager::publicKeyKey, std::string(test::clientPublicKey));
        settings.set(HVKeyManager::generatedDateKey, scheduler.clock().now());
        HVVpnTunnelsManager::Options options;
        options.traces.runFile = dir.path / "hv0.name";
        options.networksetup = "/usr/bin/true";
        options.ipv6Script = dir.path / "support" / "reset_ipv6.sh";
        tunnels =
            std::make_unique<HVVpnTunnelsManager>(bridge, services, settings, scheduler, reporter, options);
        connection = std::make_unique<ConnectionController>(choice, *tunnels, catalogue, candidates, keys,
                                                            validator, settings, scheduler, reporter);
    }
    ~TunnelTasksInOrder() override {
        connection.reset();
        tunnels.reset();
        bridge.waitForTasks();
        QThreadPool::globalInstance()->waitForDone();
        ::unsetenv("HALVERN_ROOT_PREFIX");
    }

    void hold(const std::string& endpoint) { std::ofstream(dir.path / ("hold-" + endpoint)); }
    void release(const std::string& endpoint) { fs::remove(dir.path / ("hold-" + endpoint)); }
    ::testing::AssertionResult waitHeld(const std::string& endpoint) {
        if (testing::spinUntil([&] { return fs::exists(dir.path / ("held-" + endpoint)); })) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure()
               << "no up for " << endpoint << " started; tasks:\n"
               << runs() << "status " << toString(status()) << ", " << completions.size() << " completions"
               << (completions.empty() ? std::string() : ": " + test::firstDescription(completions[0]));
    }
    std::string tunnel() const { return readFile(dir.path / "tunnel"); }
    std::string runs() const { return readFile(dir.path / "runs"); }
    TunnelStatus status() const { return connection->tunnelStatus.get(); }

    void connectTo(const std::string& endpoint) {
        tunnels->setTunnelConfigurations({test::candidate(endpoint)});
        tunnels->setTunnelConfigurationIndex(0);
        connection->connectToCandidates([this](const std::optional<ApiErrors>& errors) {
            completions.push_back(errors.value_or(ApiErrors{}));
        });
    }
    // Lets every task asked for so far run, and their answers (and what they ask for) arrive.
    void settle() {
        for (int round = 0; round < 3; ++round) {
            bridge.waitForTasks();
            QThreadPool::globalInstance()->waitForDone();
            QCoreApplication::processEvents();
        }
    }
    // Validates the tunnel that is up: one validator tick, then its answers.
    bool becomeActive() {
        if (!testing::spinUntil([&] {
                return connection->tunnelConnectionStage.get() == TunnelConnectionStage::validating;
            })) {
            return false;
        }
        scheduler.advance(5s);
        return testing::spinUntil([&] {
            settle();
            return status() == TunnelStatus::active;
        });
    }
    // No tunnel task started before the one before it ended.
    void expectOneAtATime() {
        std::istringstream lines(runs());
        std::string line;
        bool running = false;
        while (std::getline(lines, line)) {
            const bool start = line.starts_with("start ");
            EXPECT_NE(start, running) << "overlapping tunnel tasks:\n" << runs();
            running = start;
        }
    }

    TempDir dir;
    ManualScheduler scheduler;
    test::RecordingCrashReporter reporter;
    HVVPNHelper bridge{reporter, dir.path / "HalvernHelper", dir.path / "support" / "reset_ipv6.sh"};
    SettingsStore settings{dir.path / "settings.json"};
    SecretStoreFake secrets;
    NetworkServicesFake services;
    HVKeyManager keys{bridge, settings, secrets, scheduler};
    HVConnetionValidator validator{bridge, scheduler, reporter};
    test::FakeServerDatalayer service;
    HVServerManager catalogue{service, settings, reporter, keys, [this] { return status(); }};
    HVTunnelCandidates candidates{catalogue, service, keys, reporter,
                                  [this] { return tunnels->fetchTunnelDefaultPort(); }};
    HVVPNManager choice{catalogue, settings};
    std::unique_ptr<HVVpnTunnelsManager> tunnels;
    std::unique_ptr<ConnectionController> connection;
    std::vector<ApiErrors> completions;
};

TEST_F(TunnelTasksInOrder, DisconnectWhileUpRunsLeavesTheTunnelDown) {
    hold("198.18.1.1");
    connectTo("198.18.1.1");
    ASSERT_TRUE(waitHeld("198.18.1.1"));
    connection->disconnect(); // logout, a subscription hand-off, a cancel
    scheduler.runDue();
    release("198.18.1.1");
    ASSERT_TRUE(testing::spinUntil([&] { return status() == TunnelStatus::inactive; }));
    settle();
    EXPECT_EQ(status(), TunnelStatus::inactive);
    EXPECT_EQ(tunnel(), "down\n");
    expectOneAtATime();
}

TEST_F(TunnelTasksInOrder, ANewLocationWhileUpRunsEndsOnTheNewServer) {
    hold("198.18.1.1");
    hold("198.18.1.2");
    connectTo("198.18.1.1");
    ASSERT_TRUE(waitHeld("198.18.1.1"));
    connectTo("198.18.1.2"); // another location chosen while connecting
    release("198.18.1.1");
    ASSERT_TRUE(testing::spinUntil([&] { return runs().find("end up 198.18.1.1") != std::string::npos; }));
    ASSERT_TRUE(waitHeld("198.18.1.2"));
    release("198.18.1.2");
    ASSERT_TRUE(testing::spinUntil([&] { return runs().find("end up 198.18.1.2") != std::string::npos; }));
    ASSERT_TRUE(becomeActive()) << runs();
    EXPECT_EQ(tunnel(), "up 198.18.1.2\n") << "active for the new location, with the old server's tunnel";
    EXPECT_TRUE(completions.empty());
    expectOneAtATime();
}

TEST_F(TunnelTasksInOrder, AnUpTheInterfaceRefusesFailsTheAttempt) {
    hold("198.18.1.1");
    connectTo("198.18.1.1");
    ASSERT_TRUE(waitHeld("198.18.1.1"));
    std::ofstream(dir.path / "tunnel") << "up 198.18.9.9\n"; // someone else's interface, after our "down"
    release("198.18.1.1");
    ASSERT_TRUE(testing::spinUntil([&] { return !completions.empty(); }))
        << "a refused up was taken for success";
    settle();
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_EQ(completions[0].front().code(), HelperAnswer::failedStepCode);
    EXPECT_EQ(status(), TunnelStatus::inactive);
    EXPECT_EQ(tunnel(), "down\n"); // the failed attempt takes the tunnel down
    EXPECT_EQ(reporter.errors.back().code, 1022);
}

// Two users of the computer press Connect in the same second: the other user's "up" took the tunnel
// first, and this one's is refused. The attempt ends, telling why, not as a failed "up".
TEST_F(TunnelTasksInOrder, AnUpRefusedForAnotherUsersTunnelSaysSo) {
    std::ofstream(dir.path / "refuse");
    connectTo("198.18.1.1");
    ASSERT_TRUE(testing::spinUntil([&] { return !completions.empty(); }));
    settle();
    ASSERT_EQ(completions.size(), 1u);
    ASSERT_FALSE(completions[0].empty());
    EXPECT_EQ(HelperAnswer::kindOf(*completions[0].front().errorObject()),
              HelperAnswer::Kind::anotherUsersTunnel)
        << test::firstDescription(completions[0]);
    EXPECT_EQ(status(), TunnelStatus::inactive);
}

TEST_F(TunnelTasksInOrder, AReplacedUpWithNothingAfterItIsTakenDown) {
    hold("198.18.1.1");
    connectTo("198.18.1.1");
    ASSERT_TRUE(waitHeld("198.18.1.1"));
    // A newer attempt that asks nothing of the tunnel yet: its server list is still on its way.
    service.hold = true;
    connection->connect({});
    release("198.18.1.1");
    ASSERT_TRUE(testing::spinUntil([&] { return runs().find("end up 198.18.1.1") != std::string::npos; }));
    ASSERT_TRUE(testing::spinUntil([&] {
        settle();
        return tunnel() == "down\n";
    })) << runs();
    EXPECT_EQ(status(), TunnelStatus::activating); // the newer attempt's, still waiting for the service
    expectOneAtATime();
}

TEST_F(TunnelTasksInOrder, DisconnectDuringTheWatchdogsReconnectLeavesTheTunnelDown) {
    connectTo("198.18.1.1");
    ASSERT_TRUE(becomeActive());
    hold("198.18.1.1");
    connection->reconnect(ConnectionController::Reason::tunnelFailed); // down, then 2 s later up again
    settle();
    scheduler.advance(2s);
    ASSERT_TRUE(waitHeld("198.18.1.1"));
    connection->disconnect();
    scheduler.runDue();
    release("198.18.1.1");
    ASSERT_TRUE(testing::spinUntil([&] { return runs().find("end up 198.18.1.1") != std::string::npos; }));
    settle();
    EXPECT_EQ(status(), TunnelStatus::inactive);
    EXPECT_EQ(tunnel(), "down\n");

    // And a connect after all that is up and active.
    connectTo("198.18.1.1");
    ASSERT_TRUE(becomeActive());
    EXPECT_EQ(tunnel(), "up 198.18.1.1\n");
    expectOneAtATime();
}

} // namespace
} // namespace hv
