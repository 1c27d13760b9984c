#include "vpn/ConnectionController.h"

#include "LogCapture.h"
#include "TestFiles.h"
#include "TunnelWorld.h"
#include "vpn/HVVpnManagerError.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

namespace hv {
namespace {

using namespace std::chrono_literals;
using test::TunnelWorld;
using Strings = std::vector<std::string>;

constexpr const char* unavailableText =
    "Selected VPN Serves are not available at the moment. Please try a different location";

// An error of a HalvernHelper run of `task`.
HVError helperError(std::int64_t code, const std::string& text, const std::string& task = "") {
    return HVError::create(code, text, task, "");
}

TEST(ConnectionController, ConnectsFailsOverAndGivesUpByTheTable) {
    const struct {
        const char* name;
        Strings endpoints;
        std::set<std::string> live;
        Strings tasks; // bridge calls, in order
        TunnelStatus status;
        std::string error; // first error of the completion, "" when it is not called
    } cases[] = {
        {"first validates",
         {"198.18.1.1", "198.18.1.2"},
         {"198.18.1.1"},
         {"down", "up 198.18.1.1", "statistics", "dnssetup 10.53.1.1"},
         TunnelStatus::active,
         ""},
        {"first dead, second validates",
         {"198.18.1.1", "198.18.1.2"},
         {"198.18.1.2"},
         {"down", "up 198.18.1.1", "statistics", "statistics", "statistics", "statistics", "down", "down",
          "up 198.18.1.2", "statistics", "dnssetup 10.53.1.1"},
         TunnelStatus::active,
         ""},
        {"none validates",
         {"198.18.1.1"},
         {},
         {"down", "up 198.18.1.1", "statistics", "statistics", "statistics", "statistics", "down"},
         TunnelStatus::inactive,
         unavailableText},
        {"no candidates", {}, {}, {}, TunnelStatus::inactive, "noMoreTunnels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TunnelWorld world;
        std::vector<HVTunnelConfiguration> list;
        for (const auto& endpoint : c.endpoints) {
            list.push_back(test::candidate(endpoint));
        }
        world.useCandidates(list);
        world.liveEndpoints = c.live;
        world.connect();
        world.run(120s);
        EXPECT_EQ(world.tasks(), c.tasks);
        EXPECT_EQ(world.connection->tunnelStatus.get(), c.status);
        if (c.error.empty()) {
            EXPECT_TRUE(world.completions.empty());
        } else {
            ASSERT_EQ(world.completions.size(), 1u);
            EXPECT_EQ(test::firstDescription(world.completions[0]), c.error);
        }
        if (c.status == TunnelStatus::active) {
            EXPECT_EQ(world.connection->tunnelConnectionStage.get(), TunnelConnectionStage::validated);
            EXPECT_TRUE(std::filesystem::exists(world.dir.path / "support" / "reset_ipv6.sh"));
            ASSERT_TRUE(world.tunnels->defaultPortConfig().has_value());
            EXPECT_EQ(world.tunnels->defaultPortConfig()->lastSuccessfulPort, 51820);
        }
    }
}

// The way back is written before anything changes: a connect that cannot write it (a full disk, a
// folder that cannot be made) used to go up and show "Connected" with nothing to restore with.
TEST(ConnectionController, AConnectWhoseRestoreScriptCannotBeWrittenChangesNothing) {
    TunnelWorld world;
    NetworkService wifi;
    wifi.name = "Wi-Fi";
    wifi.ipv6 = NetworkServiceIPv6{"Automatic", {}, {}, std::nullopt};
    world.services.list = std::vector<NetworkService>{wifi};
    std::ofstream(world.dir.path / "support") << "a file where the script's folder belongs";
    world.connectTo("198.18.1.1");

    EXPECT_EQ(world.tasks(), (Strings{"down"})); // the clearing "down" only: no tunnel, no DNS
    EXPECT_EQ(world.connection->tunnelStatus.get(), TunnelStatus::inactive);
    ASSERT_EQ(world.completions.size(), 1u);
    const std::string text = test::firstDescription(world.completions[0]);
    EXPECT_TRUE(text.starts_with("The VPN was not connected: Halvern could not save what it needs to restore "
                                 "your network settings afterwards ("))
        << text;
    EXPECT_NE(text.find("Not a directory"), std::string::npos) << text; // the system's reason

    // Once the folder can be made, the same connect goes through, the script in place before "up".
    std::filesystem::remove(world.dir.path / "support");
    world.completions.clear();
    world.connect();
    world.answerOne(); // the clearing "down"
    EXPECT_EQ(world.helper.pendingTasks(), (Strings{"up"}));
    EXPECT_TRUE(std::filesystem::exists(world.dir.path / "support" / "reset_ipv6.sh"));
    world.run(6s);
    EXPECT_EQ(world.connection->tunnelStatus.get(), TunnelStatus::active);
}

TEST(ConnectionController, EachCandidateGetsItsAllowanceThenAPause) {
    TunnelWorld world;
    world.useCandidates(
        {test::candidate("198.18.1.1"), test::candidate("198.18.1.2"), test::candidate("198.18.1.3")});
    world.connect();
    world.run(200s);
    std::vector<std::chrono::seconds> ups;
    for (const auto& e : world.events) {
        if (e.task == "up") {
            ups.push_back(e.at);
        }
    }
    // Candidate k polls for 15 + 5k s (the first negative answer after that fails it), then a
    // "down" and a 2 s pause.
    ASSERT_EQ(ups.size(), 3u);
    EXPECT_EQ(ups[1] - ups[0], 20s + 2s);
    EXPECT_EQ(ups[2] - ups[1], 25s + 2s);
    ASSERT_EQ(world.completions.size(), 1u);
    EXPECT_EQ(test::firstDescription(world.completions[0]), unavailableText);
    ASSERT_EQ(world.reporter.errors.size(), 4u); // three failed validations, then "no more servers"
    EXPECT_EQ(world.reporter.errors.back().code, 1026);
}

TEST(ConnectionController, DnsServerFollowsTheFilteringChoiceAndIsSkippedWithoutOne) {
    const struct {
        const char* choice;
        std::string dnssetup; // "" = no dnssetup run
    } cases[] = {{"ads", "10.53.1.2"}, {"off", "10.53.1.1"}, {"malware", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.choice);
        TunnelWorld world;
        world.settings.set("HVVPNPlusSettings", std::string(c.choice));
        world.useCandidates({test::candidate("198.18.1.1")});
        world.liveEndpoints = {"198.18.1.1"};
        world.connect();
        world.run(10s);
        EXPECT_EQ(world.connection->tunnelStatus.get(), TunnelStatus::active);
        const Strings expected =
            c.dnssetup.empty() ? Strings{"down", "up 198.18.1.1", "statistics"}
                               : Strings{"down", "up 198.18.1.1", "statistics", "dnssetup " + c.dnssetup};
        EXPECT_EQ(world.tasks(), expected);
    }
}

// A cancel ends the attempt at the step it reached: at once before anything of the machine was
// touched, after HalvernHelper's answer while it runs, by taking the tunnel down once one may be up.
TEST(ConnectionController, CancelEndsTheAttemptAtItsStep) {
    enum class When { beforeTheTunnel, duringDown, duringUp, duringValidation, duringFailoverPause };
    const struct {
        const char* name;
        When when;
        TunnelStatus atOnce; // right after the cancel, before any answer or tick
        Strings tasks;
        std::string error; // what the connect's completion hears; empty: nothing
        TunnelConnectionStage stage;
    } cases[] = {
        {"while the server list is asked for",
         When::beforeTheTunnel,
         TunnelStatus::inactive,
         {},
         "cancelled",
         TunnelConnectionStage::preparing},
        {"while the old tunnel goes down",
         When::duringDown,
         TunnelStatus::deactivating,
         {"down"},
         "cancelled",
         TunnelConnectionStage::launchingHelper},
        {"while the tunnel comes up",
         When::duringUp,
         TunnelStatus::deactivating,
         {"down", "up 198.18.1.1", "down"},
         "",
         TunnelConnectionStage::validating},
        {"while validating",
         When::duringValidation,
         TunnelStatus::deactivating,
         {"down", "up 198.18.1.1", "down"},
         "",
         TunnelConnectionStage::validating},
        {"during the fail-over pause",
         When::duringFailoverPause,
         TunnelStatus::deactivating,
         {"down", "up 198.18.1.1", "statistics", "statistics", "statistics", "statistics", "down", "down"},
         "",
         TunnelConnectionStage::validated},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TunnelWorld world;
        world.useCandidates({test::candidate("198.18.1.1"), test::candidate("198.18.1.2")});
        world.liveEndpoints = {"198.18.1.2"};
        switch (c.when) {
        case When::beforeTheTunnel:
            world.datalayer.hold = true; // the server list is on its way
            world.connection->connect([&](const std::optional<ApiErrors>& e) {
                world.completions.push_back(e.value_or(ApiErrors{}));
            });
            ASSERT_EQ(world.connection->tunnelStatus.get(), TunnelStatus::activating);
            break;
        case When::duringDown:
            world.connect();
            break;
        case When::duringUp:
        case When::duringValidation:
            world.connect();
            world.answerOne(); // down
            if (c.when == When::duringValidation) {
                world.answerOne(); // up
                ASSERT_EQ(world.connection->tunnelConnectionStage.get(), TunnelConnectionStage::validating);
            }
            break;
        case When::duringFailoverPause:
            world.connect();
            world.run(20s);
            world.pump(); // the "down" between candidates
            world.scheduler.advance(1s);
            break;
        }
        world.connection->cancel();
        EXPECT_EQ(world.connection->tunnelStatus.get(), c.atOnce);
        world.datalayer.release();
        world.run(60s);
        EXPECT_EQ(world.tasks(), c.tasks);
        EXPECT_EQ(world.connection->tunnelStatus.get(), TunnelStatus::inactive);
        EXPECT_EQ(world.connection->tunnelConnectionStage.get(), c.stage);
        if (c.error.empty()) {
            EXPECT_TRUE(world.completions.empty());
        } else {
            ASSERT_EQ(world.completions.size(), 1u);
            EXPECT_EQ(test::firstDescription(world.completions[0]), c.error);
        }
        EXPECT_FALSE(world.connection->isWatchdogRunning());
    }
}

TEST(ConnectionController, AnswersOfAnEarlierAttemptDoNothing) {
    TunnelWorld world;
    world.useCandidates({test::candidate("198.18.1.1")});
    world.liveEndpoints = {"198.18.1.1", "198.18.1.2"};
    world.connect();
    world.answerOne(); // down
    // The first attempt's "up" is still running when a new connect (another location) starts.
    world.useCandidates({test::candidate("198.18.1.2")});
    world.connect();
    ASSERT_EQ(world.helper.pendingTasks(), (Strings{"up", "down"}));
    world.answerOne(); // the late "up" of the first attempt: no validation starts for it
    EXPECT_EQ(world.connection->tunnelConnectionStage.get(), TunnelConnectionStage::launchingHelper);
    world.scheduler.advance(30s);
    EXPECT_EQ(world.helper.pendingTasks(), (Strings{"down"}));
    world.run(10s);
    EXPECT_EQ(world.connection->tunnelStatus.get(), TunnelStatus::active);
    EXPECT_EQ(world.upEndpoint, "198.18.1.2");
    EXPECT_TRUE(world.completions.empty());

    // A validator verdict that arrives after a newer attempt began is ignored as well.
    TunnelWorld late;
    late.useCandidates({test::candidate("198.18.1.1")});
    late.liveEndpoints = {"198.18.1.1"};
    late.connect();
    late.answerOne(); // down
    late.answerOne(); // up: validating
    late.scheduler.advance(5s);
    ASSERT_EQ(late.helper.pendingTasks(), (Strings{"statistics"}));
    late.connect();   // a second attempt; its "down" is queued behind the statistics
    late.answerOne(); // fresh handshake for the first attempt
    EXPECT_NE(late.connection->tunnelStatus.get(), TunnelStatus::active);
    EXPECT_EQ(late.helper.pendingTasks(), (Strings{"down"}));
}

// The bridge and the validator outlive the manager (the application ends in the middle of a
// connect or a disconnect): what they answer afterwards finds nothing to act on, not even the
// take-down of a late "up" or a disconnect's completion.
TEST(ConnectionController, AnswersAfterTheManagerIsGoneDoNothing) {
    struct Case {
        const char* name;
        std::function<void(TunnelWorld&)> leadIn; // ends with a bridge call or a validation pending
    };
    const Case cases[] = {
        {"the connect's down", [](TunnelWorld& w) { w.connect(); }},
        {"the connect's up",
         [](TunnelWorld& w) {
             w.connect();
             w.answerOne();
         }},
        {"the validation",
         [](TunnelWorld& w) {
             w.connect();
             w.answerOne();
             w.answerOne();
         }},
        {"the disconnect's down",
         [](TunnelWorld& w) {
             w.connectTo("198.18.1.1");
             w.disconnect([&w](const std::optional<ApiErrors>&) { w.completions.push_back({}); });
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TunnelWorld world;
        world.useCandidates({test::candidate("198.18.1.1")});
        world.liveEndpoints = {"198.18.1.1"};
        c.leadIn(world);
        // What was asked before the manager went is answered; nothing may be asked after.
        const std::size_t before = world.events.size() + world.helper.pendingTasks().size();
        world.connection.reset();
        world.run(40s);
        for (std::size_t i = before; i < world.events.size(); ++i) {
            EXPECT_EQ(world.events[i].task, "statistics") << "asked of the bridge afterwards";
        }
        EXPECT_TRUE(world.completions.empty());
        EXPECT_TRUE(world.alerts.empty());
    }
}

// A failed "up" ends the attempt with the bridge's error and takes down whatever it may have left.
// The next server is not tried: HalvernHelper that cannot start, finds the tunnel busy, fails or does
// not answer would do the same for every server of the location, a storm of runs and pauses.
TEST(ConnectionController, FailedUpReportsTheBridgeErrorAndTakesTheTunnelDown) {
    const HVError errors[] = {
        helperError(HelperAnswer::launchFailedCode, "cannot start"),
        helperError(HelperAnswer::busyCode, "HalvernHelper up did nothing: the VPN tunnel is busy"),
        helperError(HelperAnswer::failedStepCode, "HalvernHelper up failed with status 1"),
        helperError(HelperAnswer::stoppedCode,
                    "HalvernHelper up was stopped by signal 9 (SIGKILL) before it finished"),
        helperError(HelperAnswer::timedOutCode, "HalvernHelper up did not answer within 15 s"),
    };
    for (const auto& error : errors) {
        SCOPED_TRACE(error.description);
        TunnelWorld world;
        std::vector<TunnelStatus> statuses;
        auto subscription =
            world.connection->tunnelStatus.subscribe(nullptr, [&](TunnelStatus s) { statuses.push_back(s); });
        world.useCandidates({test::candidate("198.18.1.1"), test::candidate("198.18.1.2")});
        world.upError = error;
        world.connect();
        world.run(30s);
        EXPECT_EQ(world.tasks(), (Strings{"down", "up 198.18.1.1", "down"}));
        ASSERT_EQ(world.completions.size(), 1u);
        EXPECT_EQ(test::firstDescription(world.completions[0]), error.description);
        EXPECT_EQ(statuses, (std::vector<TunnelStatus>{TunnelStatus::inactive, TunnelStatus::activating,
                                                       TunnelStatus::waiting, TunnelStatus::inactive}));
        EXPECT_EQ(world.reporter.errors.back().code, 1022);
        EXPECT_TRUE(world.alerts.empty()) << "told once, by the connect's own error";
    }
}

// HalvernHelper is root: an "up" it does not answer within its deadline goes on out of this user's
// reach, and may bring the tunnel up after the attempt ended "Not Connected" (a run stopped while it
// waited for the tunnel's lock, then let go). That tunnel used to stay up, watched by nothing, under
// "Not Connected"; within a period it is taken down. Another user's tunnel in its place, or none, is
// left alone. The look ends once that run cannot be going any more: an up that never made a tunnel
// used to keep it going for as long as the application ran.
TEST(ConnectionController, ATunnelAnUpGivenUpOnBringsUpLateIsTakenDown) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "the owner record must be root's";
    }
    using namespace std::chrono;
    const HVError timedOut =
        helperError(HelperAnswer::timedOutCode, "HalvernHelper up did not answer within 15 s");
    constexpr auto window = ConnectionController::lateUpWindow;
    constexpr auto period = ConnectionController::watchdogInterval;
    enum class Late { ownTunnel, anotherUsersTunnel, nothing };
    const struct {
        const char* name;
        Late late;
        seconds after;      // since the attempt ended
        Strings tasksAfter; // asked of the bridge once the attempt ended
    } cases[] = {
        {"this user's tunnel comes up late", Late::ownTunnel, 0s, {"down"}},
        {"another user's tunnel comes up instead", Late::anotherUsersTunnel, 0s, {}},
        {"nothing comes of it", Late::nothing, 0s, {}},
        {"this user's tunnel comes up in the look's last period", Late::ownTunnel, window - period, {"down"}},
        // No run given up on is still going: a tunnel now is this user's own doing (a wg-quick of
        // theirs), not the late up's.
        {"this user's tunnel comes up once the look ended", Late::ownTunnel, window + period, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TunnelWorld world;
        std::vector<TunnelStatus> statuses;
        auto subscription =
            world.connection->tunnelStatus.subscribe(nullptr, [&](TunnelStatus s) { statuses.push_back(s); });
        world.useCandidates({test::candidate("198.18.1.1"), test::candidate("198.18.1.2")});
        world.liveEndpoints = {"198.18.1.1"};
        world.upError = timedOut;
        world.connect();
        world.run(2s);
        ASSERT_EQ(world.connection->tunnelStatus.get(), TunnelStatus::inactive);
        world.events.clear();
        statuses.clear();

        LogCapture log;
        auto logged = [&](const std::string& text) {
            const auto lines = log.lines();
            return std::any_of(lines.begin(), lines.end(),
                               [&](const auto& line) { return line.text.find(text) != std::string::npos; });
        };
        world.run(c.after);
        EXPECT_EQ(logged("no longer looking"), c.after > window);
        if (c.late == Late::ownTunnel) {
            world.setLiveOwner(::getuid());
        } else if (c.late == Late::anotherUsersTunnel) {
            world.setLiveOwner(::getuid() + 1);
        }
        world.scheduler.advance(period);
        const bool takenDown = c.tasksAfter == Strings{"down"};
        if (takenDown) {
            ASSERT_EQ(world.helper.pendingTasks(), Strings{"down"});
            EXPECT_EQ(world.connection->tunnelStatus.get(), TunnelStatus::waiting);
            EXPECT_FALSE(logged("is down")) << "said before the down answered";
        }
        world.run(30s);
        EXPECT_EQ(world.tasks(), c.tasksAfter);
        EXPECT_EQ(std::count(statuses.begin(), statuses.end(), TunnelStatus::active), 0);
        EXPECT_EQ(world.connection->tunnelStatus.get(), TunnelStatus::inactive);
        if (takenDown) {
            EXPECT_FALSE(world.tunnels->ownTunnelUp());
            EXPECT_TRUE(logged("the tunnel the late up brought up is down"));
        }
        if (c.late == Late::nothing) {
            // The look does not run for as long as the application does.
            world.run(window);
            EXPECT_TRUE(logged("no longer looking"));
        }
        EXPECT_TRUE(world.alerts.empty());
    }
}

TEST(ConnectionController, MissingKeyThatCannotBeRegeneratedEndsTheAttempt) {
    TunnelWorld world;
    world.secrets.remove(HVKeyManager::privateKeyKey);
    world.useCandidates({test::candidate("198.18.1.1")});
    world.connect();
    world.answerOne(); // down
    ASSERT_EQ(world.helper.pendingTasks(), (Strings{"genkey"}));
    world.helper.answer("not json\n");
    EXPECT_EQ(world.connection->tunnelStatus.get(), TunnelStatus::inactive);
    ASSERT_EQ(world.completions.size(), 1u);
    EXPECT_EQ(test::firstDescription(world.completions[0]), "Unable to generate keys");
    ASSERT_EQ(world.alerts.size(), 1u);
    EXPECT_EQ(world.alerts[0].first, "Public Key Generation Error");
    EXPECT_EQ(world.reporter.errors.back().code, 10030);
    EXPECT_TRUE(world.helper.calls.empty());
}

// Only a tunnel that stopped working is rebuilt: an unreachable API with a fresh handshake used to
// tear the tunnel down every 19 s for as long as the outage lasted.
TEST(ConnectionController, WatchdogRebuildsOnlyATunnelWhoseHandshakeIsStale) {
    const struct {
        const char* name;
        std::vector<bool> answers;
        bool handshakeFresh;
        int queriesBeforeReconnect; // 0: never
    } cases[] = {
        {"four in a row", {false, false, false, false}, false, 4},
        {"successes do not reset the count", {false, false, false, true, true, false}, false, 6},
        {"the API unreachable, the tunnel working", std::vector<bool>(8, false), true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TunnelWorld world;
        world.useCandidates({test::candidate("198.18.1.1"), test::candidate("198.18.1.2")});
        world.liveEndpoints = {"198.18.1.1", "198.18.1.2"};
        world.connect();
        world.run(6s);
        ASSERT_EQ(world.connection->tunnelStatus.get(), TunnelStatus::active);
        world.events.clear();
        world.ipAnswers = c.answers;
        if (!c.handshakeFresh)
            world.liveEndpoints.clear();
        std::vector<TunnelStatus> statuses;
        auto subscription =
            world.connection->tunnelStatus.subscribe(nullptr, [&](TunnelStatus s) { statuses.push_back(s); });
        const std::size_t ticks = c.queriesBeforeReconnect ? c.queriesBeforeReconnect : c.answers.size();
        for (std::size_t i = 0; i < ticks; ++i) {
            world.scheduler.advance(3s);
            world.pump(); // the handshake asked for after a failed query
        }
        EXPECT_EQ(world.ipQueries, static_cast<int>(ticks));
        if (!c.queriesBeforeReconnect) {
            EXPECT_EQ(world.connection->tunnelStatus.get(), TunnelStatus::active);
            EXPECT_EQ(world.connection->networkFailureCount(), 0);
            EXPECT_TRUE(world.connection->isWatchdogRunning());
            const auto tasks = world.tasks();
            EXPECT_EQ(std::count(tasks.begin(), tasks.end(), "down"), 0);
            continue;
        }
        EXPECT_EQ(world.connection->tunnelStatus.get(), TunnelStatus::inactive);
        world.liveEndpoints = {"198.18.1.1", "198.18.1.2"};
        world.events.clear();
        world.scheduler.advance(2s);
        world.run(6s);
        EXPECT_EQ(statuses, (std::vector<TunnelStatus>{TunnelStatus::active, TunnelStatus::waiting,
                                                       TunnelStatus::inactive, TunnelStatus::activating,
                                                       TunnelStatus::active}));
        // Rebuilt from the first candidate of the same list.
        EXPECT_EQ(world.tasks(), (Strings{"down", "up 198.18.1.1", "statistics", "dnssetup 10.53.1.1"}));
        EXPECT_EQ(world.connection->networkFailureCount(), 0);
        EXPECT_TRUE(world.alerts.empty());
    }
}

// A tunnel whose interface vanished (its wireguard-go killed) used to stay "active" while traffic
// left outside it: the public-address query still succeeds.
TEST(ConnectionController, WatchdogReconnectsAtOnceWhenTheInterfaceIsGone) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "the owner record must be root's";
    }
    TunnelWorld world;
    world.connectTo("198.18.1.1");
    ASSERT_EQ(world.connection->tunnelStatus.get(), TunnelStatus::active);
    world.ipAnswers = {true, true};
    world.scheduler.advance(3s);
    ASSERT_EQ(world.ipQueries, 1);
    ASSERT_EQ(world.connection->tunnelStatus.get(), TunnelStatus::active);

    world.events.clear();
    world.interfacePresent = false;
    world.scheduler.advance(3s);
    EXPECT_EQ(world.ipQueries, 1); // no query: the verdict needs none
    EXPECT_EQ(world.connection->tunnelStatus.get(), TunnelStatus::waiting);
    world.pump();
    world.scheduler.advance(2s);
    world.run(6s);
    EXPECT_EQ(world.connection->tunnelStatus.get(), TunnelStatus::active);
    EXPECT_EQ(world.tasks(), (Strings{"down", "down", "up 198.18.1.1", "statistics", "dnssetup 10.53.1.1"}));
    EXPECT_TRUE(world.connection->isWatchdogRunning());
    ASSERT_EQ(world.alerts.size(), 1u);
    EXPECT_EQ(test::firstDescription(world.alerts[0].second),
              "Your VPN tunnel was taken down outside Halvern. Halvern is connecting again.");
}

// The tunnel taken down by another hand puts the resolver back with it. The user used to read "your
// network changed your DNS settings" after the package's removal: they are told what happened, and
// nothing that cannot work (a reconnect without HalvernHelper) or is not theirs (another user's
// tunnel) is tried. Noticed within a period also when no resolver of the tunnel's is watched and the
// public-address query hangs (a network change): another user's whole tunnel, which the watch of the
// pieces finds complete, used to stay "Connected" for as long as the query did not answer.
TEST(ConnectionController, ATunnelTakenAwayIsToldAsWhatHappened) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "the owner record must be root's";
    }
    const struct {
        const char* name;
        bool helperRemoved;
        bool anotherUsersTunnel;
        bool resolverWatched; // else the candidate has no DNS server of its own
        Strings tasks;
        std::string told;
    } cases[] = {
        {"the package was removed",
         true,
         false,
         true,
         {"down"},
         "Your VPN tunnel was taken down outside Halvern. Halvern cannot connect again: Halvern is not "
         "installed"},
        {"another user's tunnel took its place",
         false,
         true,
         true,
         {},
         "Your VPN tunnel was taken down outside Halvern. Another user of this computer is connected to the "
         "VPN now."},
        {"another user's whole tunnel took its place, no resolver watched",
         false,
         true,
         false,
         {},
         "Your VPN tunnel was taken down outside Halvern. Another user of this computer is connected to the "
         "VPN now."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TunnelWorld world;
        world.routingWhenUp = test::routingAsUpMakesIt();
        auto only = test::candidate("198.18.1.1");
        if (!c.resolverWatched) {
            only.dnsServers.clear();
        }
        world.useCandidates({only});
        world.liveEndpoints = {"198.18.1.1"};
        world.connect();
        world.run(6s);
        ASSERT_EQ(world.connection->tunnelStatus.get(), TunnelStatus::active);
        ASSERT_EQ(world.tunnels->dns().watching(), c.resolverWatched);
        // The watchdog's public-address query is on its way, and stays so.
        world.run(3s);
        ASSERT_EQ(world.pendingIpQueries.size(), 1u);
        world.events.clear();
        // What the package's removal does: its "down" restores the resolver, then the helper goes.
        std::ofstream(world.resolverFile()) << "nameserver 192.0.2.53\n";
        std::filesystem::remove(world.dir.path / "run" / "hv0.owner");
        world.interfacePresent = false;
        if (c.helperRemoved) {
            world.helper.access = helperError(HelperAnswer::helperMissingCode, "Halvern is not installed");
        }
        if (c.anotherUsersTunnel) {
            world.setLiveOwner(::getuid() + 1);
        }
        world.run(10s);
        EXPECT_EQ(world.connection->tunnelStatus.get(), TunnelStatus::inactive);
        EXPECT_EQ(world.tasks(), c.tasks);
        ASSERT_EQ(world.alerts.size(), 1u);
        EXPECT_EQ(test::firstDescription(world.alerts[0].second), c.told);
        EXPECT_FALSE(world.connection->isWatchdogRunning());
    }
}

// A suspend right as "Connected" is told (the process stopped between telling it and what follows),
// and on waking another user's tunnel in this one's place: the tunnel looked at was seen as this
// user's, so its going is noticed within a period. The look used to come after the telling, found
// the other user's link, and left the check off for good: "Connected" over their tunnel.
TEST(ConnectionController, AnotherUsersTunnelInPlaceAsConnectedIsToldIsNoticed) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "the owner record must be root's";
    }
    TunnelWorld world;
    bool replaced = false;
    auto subscription = world.connection->tunnelStatus.subscribe(nullptr, [&](TunnelStatus status) {
        if (status == TunnelStatus::active && !replaced) {
            replaced = true;
            world.setLiveOwner(::getuid() + 1);
        }
    });
    world.connectTo("198.18.1.1");
    ASSERT_TRUE(replaced);
    world.run(6s);
    EXPECT_EQ(world.connection->tunnelStatus.get(), TunnelStatus::inactive);
    EXPECT_EQ(world.tasks(), (Strings{"down", "up 198.18.1.1", "statistics", "dnssetup 10.53.1.1"}))
        << "nothing asked of the other user's tunnel";
    ASSERT_EQ(world.alerts.size(), 1u);
    EXPECT_NE(
        test::firstDescription(world.alerts[0].second).find("Another user of this computer is connected"),
        std::string::npos);
}

// A network manager that cleans up "foreign" policy rules while connected used to send everything
// out in the clear under "Connected": the link, its handshakes and the public-address query all went
// on working. Within one watchdog period the tunnel stops being "active" and is built again whole,
// which the log says only once it is.
TEST(ConnectionController, ATunnelThatLostItsRulesIsBuiltAgainWithinOnePeriod) {
    TunnelWorld world;
    world.routingWhenUp = test::routingAsUpMakesIt();
    world.connectTo("198.18.1.1");
    ASSERT_EQ(world.connection->tunnelStatus.get(), TunnelStatus::active);
    world.ipAnswers = std::vector<bool>(30, true);
    world.events.clear();
    LogCapture log;
    auto logged = [&](const std::string& text) {
        for (const auto& line : log.lines())
            if (line.text.find(text) != std::string::npos)
                return true;
        return false;
    };
    const std::string lost =
        "ip -4 rule not fwmark 51820 table 51820, ip -4 rule table main suppress_prefixlength 0";

    std::erase_if(world.routing.rules, [](const TunnelRouting::Rule& rule) {
        return rule.family == AF_INET && (rule.fwmark || rule.suppressPrefixLength);
    });
    world.scheduler.advance(3s);
    EXPECT_EQ(world.connection->tunnelStatus.get(), TunnelStatus::waiting) << "still shown connected";
    EXPECT_TRUE(logged("gone from the connected tunnel: " + lost));
    EXPECT_FALSE(logged("built again"));
    world.pump();
    world.scheduler.advance(2s);
    world.run(6s);
    EXPECT_EQ(world.connection->tunnelStatus.get(), TunnelStatus::active);
    // The last "statistics" is the rebuilt tunnel's look at its firewall before it is shown connected.
    EXPECT_EQ(world.tasks(),
              (Strings{"down", "down", "up 198.18.1.1", "statistics", "dnssetup 10.53.1.1", "statistics"}));
    EXPECT_TRUE(logged("the tunnel was built again (it had lost " + lost + ")"));
    EXPECT_TRUE(world.alerts.empty());
}

// The firewall table, which only HalvernHelper can read, is judged by what its statistics say; a
// piece lost again right after the tunnel was built again ends the tunnel and tells the user, as the
// next rebuild would be undone too, each one a gap in the clear. After a while it is rebuilt again.
TEST(ConnectionController, PiecesLostAgainSoonAfterARebuildEndTheTunnelAndSaySo) {
    const struct {
        const char* name;
        std::chrono::seconds after; // from the rebuild's loss to the next
        bool rebuilt;
    } cases[] = {
        {"again within a minute", 30s, false},
        {"again much later", 90s, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TunnelWorld world;
        world.routingWhenUp = test::routingAsUpMakesIt();
        world.connectTo("198.18.1.1");
        world.ipAnswers = std::vector<bool>(100, true);
        world.firewallMissing = R"(["table ip wg-quick-hv0"])";
        world.run(3s);
        ASSERT_NE(world.connection->tunnelStatus.get(), TunnelStatus::active);
        world.run(10s);
        ASSERT_EQ(world.connection->tunnelStatus.get(), TunnelStatus::active);
        ASSERT_TRUE(world.alerts.empty());
        world.run(c.after - 13s);
        world.events.clear();

        world.firewallMissing = R"(["chain ip wg-quick-hv0 premangle"])";
        world.run(3s);
        if (c.rebuilt) {
            world.run(10s);
            EXPECT_EQ(world.connection->tunnelStatus.get(), TunnelStatus::active);
            EXPECT_TRUE(world.alerts.empty());
            continue;
        }
        EXPECT_EQ(world.connection->tunnelStatus.get(), TunnelStatus::inactive);
        EXPECT_EQ(world.tasks(), (Strings{"statistics", "down"}));
        ASSERT_EQ(world.alerts.size(), 1u);
        EXPECT_EQ(world.alerts[0].first, "VPN Disconnected");
        const std::string told = test::firstDescription(world.alerts[0].second);
        EXPECT_TRUE(told.starts_with("Halvern disconnected the VPN: another program")) << told;
        EXPECT_NE(told.find("chain ip wg-quick-hv0 premangle"), std::string::npos) << told;
        world.run(30s);
        EXPECT_EQ(world.connection->tunnelStatus.get(), TunnelStatus::inactive);
    }
}

// A network manager that cleans up "foreign" rules as soon as a link appears used to leave the
// first "Connected" shown over traffic in the clear until the watch's first look, a period later.
// Whatever `up` made and is already gone by then ends the connect before it is shown, and says what.
TEST(ConnectionController, PiecesGoneBeforeTheFirstConnectedEndTheConnectAndSayWhich) {
    const struct {
        const char* name;
        std::function<void(TunnelWorld&)> remove; // before the connect, what goes as soon as `up` ran
        Strings tasks;
        std::string missing; // empty: the tunnel is whole and shown connected
    } cases[] = {
        {"the tunnel whole",
         [](TunnelWorld&) {},
         {"down", "up 198.18.1.1", "statistics", "dnssetup 10.53.1.1", "statistics"},
         ""},
        {"its IPv4 rules",
         [](TunnelWorld& w) {
             std::erase_if(w.routingWhenUp->rules, [](const TunnelRouting::Rule& rule) {
                 return rule.family == AF_INET && (rule.fwmark || rule.suppressPrefixLength);
             });
         },
         {"down", "up 198.18.1.1", "statistics", "dnssetup 10.53.1.1", "down"},
         "ip -4 rule not fwmark 51820 table 51820, ip -4 rule table main suppress_prefixlength 0"},
        {"its IPv6 default route",
         [](TunnelWorld& w) {
             std::erase_if(w.routingWhenUp->routes, [](const TunnelRouting::Route& route) {
                 return route.family == AF_INET6 && route.outputIndex == test::kTunnel;
             });
         },
         {"down", "up 198.18.1.1", "statistics", "dnssetup 10.53.1.1", "down"},
         "ip -6 route default dev hv0 table <its own>"},
        {"its firewall table",
         [](TunnelWorld& w) { w.firewallMissingAfterUp = R"(["table ip wg-quick-hv0"])"; },
         {"down", "up 198.18.1.1", "statistics", "dnssetup 10.53.1.1", "statistics", "down"},
         "table ip wg-quick-hv0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TunnelWorld world;
        world.routingWhenUp = test::routingAsUpMakesIt();
        c.remove(world);
        std::vector<TunnelStatus> statuses;
        const auto subscription =
            world.connection->tunnelStatus.subscribe(nullptr, [&](TunnelStatus s) { statuses.push_back(s); });
        auto both = test::candidate("198.18.1.1");
        both.allowedIPs = "0.0.0.0/0, ::/0";
        world.useCandidates({both});
        world.liveEndpoints = {"198.18.1.1"};
        world.connect();
        world.run(6s);
        EXPECT_EQ(world.tasks(), c.tasks);
        if (c.missing.empty()) {
            EXPECT_EQ(world.connection->tunnelStatus.get(), TunnelStatus::active);
            EXPECT_TRUE(world.completions.empty());
            continue;
        }
        EXPECT_EQ(std::count(statuses.begin(), statuses.end(), TunnelStatus::active), 0);
        EXPECT_EQ(world.connection->tunnelStatus.get(), TunnelStatus::inactive);
        ASSERT_EQ(world.completions.size(), 1u);
        const std::string told = test::firstDescription(world.completions[0]);
        EXPECT_TRUE(told.starts_with("The VPN was not connected: another program")) << told;
        EXPECT_NE(told.find("(missing: " + c.missing + ")."), std::string::npos) << told;
        world.run(30s);
        EXPECT_EQ(world.tasks().back(), "down") << "connected again by itself";
    }
}

// The link `up` made may go while its firewall is looked at, the last step before "Connected" (its
// wireguard-go killed, the process stopped meanwhile). With no link left to look at, the look found
// nothing missing, and "Connected" was shown over nothing, never watched: the connect now ends
// unshown, says so, and takes down what is left.
TEST(ConnectionController, ALinkGoneAtTheLastLookEndsTheConnectUnshown) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "the owner record must be root's";
    }
    TunnelWorld world;
    world.routingWhenUp = test::routingAsUpMakesIt();
    std::vector<TunnelStatus> statuses;
    const auto subscription =
        world.connection->tunnelStatus.subscribe(nullptr, [&](TunnelStatus s) { statuses.push_back(s); });
    world.useCandidates({test::candidate("198.18.1.1")});
    world.liveEndpoints = {"198.18.1.1"};
    world.connect();
    ASSERT_TRUE(world.runToTheLastLook()) << ::testing::PrintToString(world.tasks());
    std::filesystem::remove(world.dir.path / "run" / "hv0.owner");
    world.interfacePresent = false;
    world.routing = TunnelRouting{};
    world.helper.answer("", helperError(HelperAnswer::failedStepCode, "HalvernHelper statistics failed"));
    world.run(10s);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), TunnelStatus::active), 0);
    EXPECT_EQ(world.connection->tunnelStatus.get(), TunnelStatus::inactive);
    EXPECT_EQ(world.tasks().back(), "down");
    ASSERT_EQ(world.completions.size(), 1u);
    const std::string told = test::firstDescription(world.completions[0]);
    EXPECT_NE(told.find("(missing: ip link add hv0)."), std::string::npos) << told;
}

// A dnssetup that fails used to be only logged: "Connected", with lookups going to the network's
// resolver outside the tunnel and the filtering tier not applied.
TEST(ConnectionController, ADnsServerThatCannotBeSetEndsTheConnectAndSaysWhy) {
    TunnelWorld world;
    world.dnsFails = true;
    world.connectTo("198.18.1.1");
    EXPECT_EQ(world.connection->tunnelStatus.get(), TunnelStatus::inactive);
    EXPECT_EQ(world.tasks(), (Strings{"down", "up 198.18.1.1", "statistics", "dnssetup 10.53.1.1", "down"}));
    ASSERT_EQ(world.completions.size(), 1u);
    const std::string told = test::firstDescription(world.completions[0]);
    EXPECT_TRUE(told.starts_with("The VPN was not connected: Halvern could not point your DNS")) << told;
    EXPECT_NE(told.find("a step of its helper (HalvernHelper) did not work"), std::string::npos) << told;
    EXPECT_EQ(told.find("status 1"), std::string::npos) << told;
    EXPECT_FALSE(world.connection->isWatchdogRunning());
}

// A DHCP renewal while connected rewrites the resolver: lookups then leave in the clear and the
// filtering stops. Within one watchdog period the tunnel's server is set again, and said so only once
// HalvernHelper did it; when it cannot be, the user is told and the tunnel is not left claiming
// protection.
TEST(ConnectionController, ARewrittenResolverIsPutBackOrTheTunnelEnds) {
    for (const bool dnssetupWorks : {true, false}) {
        SCOPED_TRACE(dnssetupWorks ? "put back" : "cannot be put back");
        TunnelWorld world;
        world.connectTo("198.18.1.1");
        ASSERT_EQ(world.connection->tunnelStatus.get(), TunnelStatus::active);
        world.events.clear();
        world.dnsFails = !dnssetupWorks;
        std::ofstream(world.resolverFile()) << "nameserver 10.254.0.1\n";

        LogCapture log;
        world.scheduler.advance(3s);
        ASSERT_EQ(world.helper.pendingTasks(), (Strings{"dnssetup"})) << "not noticed within 3 s";
        auto putBack = [&] {
            for (const auto& line : log.lines())
                if (line.text.find("holds the VPN's DNS server 10.53.1.1 again") != std::string::npos)
                    return true;
            return false;
        };
        EXPECT_FALSE(putBack()) << "logged before HalvernHelper answered";
        world.pump();
        if (dnssetupWorks) {
            EXPECT_TRUE(putBack());
            EXPECT_EQ(world.connection->tunnelStatus.get(), TunnelStatus::active);
            EXPECT_EQ(testing::readFile(world.resolverFile()), "nameserver 10.53.1.1\n");
            EXPECT_TRUE(world.alerts.empty());
            // Put back once: the next periods find nothing to do.
            world.scheduler.advance(9s);
            EXPECT_EQ(world.tasks(), (Strings{"dnssetup 10.53.1.1"}));
        } else {
            EXPECT_FALSE(putBack());
            EXPECT_EQ(world.connection->tunnelStatus.get(), TunnelStatus::inactive);
            EXPECT_EQ(world.tasks(), (Strings{"dnssetup 10.53.1.1", "down"}));
            ASSERT_EQ(world.alerts.size(), 1u);
            EXPECT_EQ(world.alerts[0].first, "VPN Disconnected");
            EXPECT_NE(test::firstDescription(world.alerts[0].second).find("could not point them back"),
                      std::string::npos);
        }
    }
}

// Asleep (a suspend, a stopped process) while the server forgot the client, and the wall clock
// stepped meanwhile: the dead tunnel is noticed as soon after the wake-up as without the step.
TEST(ConnectionController, WatchdogNoticesATunnelThatDiedInASleepWhateverTheClockDid) {
    std::optional<int> withoutAStep;
    for (const std::chrono::seconds step :
         {0s, std::chrono::seconds(-30min), -100s, std::chrono::seconds(30min)}) {
        SCOPED_TRACE(step.count());
        TunnelWorld world;
        world.connectTo("198.18.1.1");
        ASSERT_EQ(world.connection->tunnelStatus.get(), TunnelStatus::active);
        world.liveEndpoints.clear();
        world.peerDropped = true;
        world.scheduler.manualClock().advance(150s);
        world.scheduler.manualClock().set(world.scheduler.clock().now() + step);
        world.ipAnswers = std::vector<bool>(30, false);
        int seconds = 0;
        while (world.connection->tunnelStatus.get() == TunnelStatus::active && seconds < 60) {
            world.scheduler.advance(1s);
            world.pump();
            ++seconds;
        }
        EXPECT_NE(world.connection->tunnelStatus.get(), TunnelStatus::active) << "still shown connected";
        if (!withoutAStep)
            withoutAStep = seconds;
        EXPECT_EQ(seconds, *withoutAStep);
    }
}

// One reconnection, two plans: the watchdog's starts again from the first candidate after 2 s (the
// one in use may be the dead one), the user's keeps the server after 1 s. Either gives way to a
// disconnect asked for during its pause (the user's used to connect regardless).
TEST(ConnectionController, ReconnectFollowsItsPlanAndGivesWayToADisconnect) {
    const struct {
        const char* name;
        ConnectionController::Reason reason;
        std::chrono::seconds pause;
        std::string endpoint;
    } cases[] = {
        {"watchdog", ConnectionController::Reason::tunnelFailed, 2s, "198.18.1.1"},
        {"requested", ConnectionController::Reason::userRequest, 1s, "198.18.1.2"},
    };
    for (const auto& c : cases) {
        for (const bool interrupted : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (interrupted ? ", disconnected in the pause" : ""));
            TunnelWorld world;
            world.useCandidates({test::candidate("198.18.1.1"), test::candidate("198.18.1.2")});
            world.liveEndpoints = {"198.18.1.2"};
            world.connect();
            world.run(60s);
            ASSERT_EQ(world.connection->tunnelStatus.get(), TunnelStatus::active);
            world.liveEndpoints = {"198.18.1.1", "198.18.1.2"};
            world.events.clear();
            world.connection->reconnect(c.reason);
            world.pump();
            ASSERT_EQ(world.connection->tunnelStatus.get(), TunnelStatus::inactive);
            if (interrupted) {
                world.disconnect();
            }
            world.scheduler.advance(c.pause - 1s);
            world.pump();
            EXPECT_EQ(world.connection->tunnelStatus.get(), TunnelStatus::inactive);
            world.run(8s);
            if (interrupted) {
                EXPECT_EQ(world.connection->tunnelStatus.get(), TunnelStatus::inactive);
                EXPECT_EQ(world.tasks(), (Strings{"down", "down"}));
            } else {
                EXPECT_EQ(world.connection->tunnelStatus.get(), TunnelStatus::active);
                EXPECT_EQ(world.tasks(),
                          (Strings{"down", "down", "up " + c.endpoint, "statistics", "dnssetup 10.53.1.1"}));
            }
        }
    }
}

TEST(ConnectionController, WatchdogEndsWhenNotActiveOrWithoutAnswer) {
    // A status other than `active` at the next firing: no query.
    TunnelWorld world;
    world.useCandidates({test::candidate("198.18.1.1")});
    world.liveEndpoints = {"198.18.1.1"};
    world.connect();
    world.run(6s);
    world.connection->setStatusForTesting(TunnelStatus::waiting);
    world.scheduler.advance(10s);
    EXPECT_EQ(world.ipQueries, 0);
    EXPECT_FALSE(world.connection->isWatchdogRunning());

    // A query the data layer never answers (unauthorized) ends it.
    TunnelWorld silent;
    silent.useCandidates({test::candidate("198.18.1.1")});
    silent.liveEndpoints = {"198.18.1.1"};
    silent.connect();
    silent.run(6s);
    silent.scheduler.advance(30s);
    EXPECT_EQ(silent.ipQueries, 1);
    EXPECT_FALSE(silent.connection->isWatchdogRunning());
}

// A tunnel left behind by an earlier run is never shown "Connected" unchecked: it is taken down.
TEST(ConnectionController, LaunchWithATunnelLeftBehindTakesItDown) {
    TunnelWorld world(true);
    EXPECT_EQ(world.connection->tunnelStatus.get(), TunnelStatus::deactivating);
    ASSERT_EQ(world.helper.pendingTasks(), (Strings{"down"}));
    world.helper.answer("");
    EXPECT_EQ(world.connection->tunnelStatus.get(), TunnelStatus::inactive);
    world.scheduler.advance(60s);
    EXPECT_EQ(world.ipQueries, 0);
    EXPECT_FALSE(world.connection->isWatchdogRunning());

    TunnelWorld plain;
    EXPECT_EQ(plain.connection->tunnelStatus.get(), TunnelStatus::inactive);
    EXPECT_TRUE(plain.helper.calls.empty());
}

// Another user's live tunnel carries the machine's traffic: this user's start leaves it as it is.
TEST(ConnectionController, LaunchLeavesAnotherUsersLiveTunnelAlone) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "the owner record must be root's";
    }
    TunnelWorld world(true, ::getuid() + 1);
    EXPECT_EQ(world.connection->tunnelStatus.get(), TunnelStatus::inactive);
    EXPECT_TRUE(world.helper.calls.empty());
    EXPECT_TRUE(world.tunnels->anotherUsersTunnel());

    TunnelWorld own(true, ::getuid());
    EXPECT_EQ(own.connection->tunnelStatus.get(), TunnelStatus::deactivating);
    EXPECT_EQ(own.helper.pendingTasks(), (Strings{"down"}));
}

TEST(ConnectionController, DisconnectGoesThroughWaitingOrKeepsDeactivating) {
    for (const TunnelStatus before : {TunnelStatus::active, TunnelStatus::deactivating}) {
        TunnelWorld world;
        world.connection->setStatusForTesting(before);
        std::optional<std::optional<ApiErrors>> answer;
        world.disconnect([&](const std::optional<ApiErrors>& e) { answer = e; });
        EXPECT_EQ(world.connection->tunnelStatus.get(),
                  before == TunnelStatus::active ? TunnelStatus::waiting : TunnelStatus::deactivating);
        ASSERT_EQ(world.helper.pendingTasks(), (Strings{"down"}));
        world.helper.answer("", HVError::create(HelperAnswer::helperMissingCode,
                                                "HalvernHelper binary is not found", "", ""));
        EXPECT_EQ(world.connection->tunnelStatus.get(), TunnelStatus::inactive);
        ASSERT_TRUE(answer && *answer);
        EXPECT_EQ(test::firstDescription(**answer), "HalvernHelper binary is not found");
    }
}

// Whatever "down" answered, the status is what the machine holds afterwards: this user's own hv0 is
// "Connected" with the reason told; none, or another user's, is "Not Connected". A "down" that
// exited 1 or found the lock busy used to read as done ("Not Connected" beside a live tunnel), and a
// refused one beside another user's hv0 as "Connected" over that user's tunnel.
TEST(ConnectionController, AfterADownTheStatusIsWhatTheMachineHolds) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "the owner record must be root's";
    }
    enum class Left { none, own, anotherUsers };
    const struct {
        const char* name;
        std::vector<std::optional<HVError>> answers; // one per "down" asked for
        Left left;
        TunnelStatus after;
        std::string told; // in the caller's error; empty: no error
    } cases[] = {
        {"done", {std::nullopt}, Left::none, TunnelStatus::inactive, ""},
        {"a failed step, hv0 still up",
         {helperError(HelperAnswer::failedStepCode, "HalvernHelper down failed with status 1", "down")},
         Left::own,
         TunnelStatus::active,
         "Your VPN is still connected, and Halvern keeps watching it as connected. Halvern could not "
         "disconnect the VPN: a step of its helper (HalvernHelper) did not work"},
        {"a failed step that took hv0 all the same",
         {helperError(HelperAnswer::failedStepCode, "HalvernHelper down failed with status 1")},
         Left::none,
         TunnelStatus::inactive,
         "failed with status 1"},
        {"HalvernHelper that may not run, hv0 still up",
         {helperError(HelperAnswer::launchFailedCode, "permission denied")},
         Left::own,
         TunnelStatus::active,
         "Your VPN is still connected, and Halvern keeps watching it as connected. Halvern could not "
         "disconnect the VPN: permission denied"},
        {"HalvernHelper that may not run beside another user's hv0",
         {helperError(HelperAnswer::helperNotUsableCode, "join the group halvern")},
         Left::anotherUsers,
         TunnelStatus::inactive,
         "join the group halvern"},
        {"refused: hv0 is another user's now",
         {helperError(HelperAnswer::anotherUsersTunnelCode, "HalvernHelper down was refused")},
         Left::anotherUsers,
         TunnelStatus::inactive,
         "was refused"},
        {"busy, then done",
         {helperError(HelperAnswer::busyCode, "HalvernHelper down did nothing: busy"), std::nullopt},
         Left::none,
         TunnelStatus::inactive,
         ""},
        {"busy twice, hv0 still up",
         {helperError(HelperAnswer::busyCode, "HalvernHelper down did nothing: busy", "down"),
          helperError(HelperAnswer::busyCode, "HalvernHelper down did nothing: busy", "down")},
         Left::own,
         TunnelStatus::active,
         "Your VPN is still connected, and Halvern keeps watching it as connected. Halvern could not "
         "disconnect the VPN: the VPN is busy"},
        {"done, yet hv0 still up",
         {std::nullopt},
         Left::own,
         TunnelStatus::active,
         "Your VPN is still connected, and Halvern keeps watching it as connected. Halvern asked for the "
         "VPN tunnel to be taken down, yet it is still up"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TunnelWorld world;
        world.connectTo("198.18.1.1");
        ASSERT_EQ(world.connection->tunnelStatus.get(), TunnelStatus::active);
        std::optional<std::optional<ApiErrors>> answer;
        world.disconnect([&](const std::optional<ApiErrors>& e) { answer = e; });
        for (const auto& error : c.answers) {
            ASSERT_FALSE(answer) << "settled before every down was answered";
            ASSERT_EQ(world.helper.pendingTasks(), (Strings{"down"}));
            EXPECT_EQ(world.connection->tunnelStatus.get(), TunnelStatus::waiting);
            if (c.left == Left::none) {
                std::filesystem::remove(world.dir.path / "run" / "hv0.owner");
                world.interfacePresent = false;
            } else if (c.left == Left::anotherUsers) {
                world.setLiveOwner(::getuid() + 1);
            }
            world.helper.answer("", error);
            world.scheduler.advance(ConnectionController::busyRetryPause);
        }
        EXPECT_TRUE(world.helper.calls.empty()) << world.helper.pendingTasks().front();
        EXPECT_EQ(world.connection->tunnelStatus.get(), c.after);
        ASSERT_TRUE(answer);
        if (c.told.empty()) {
            EXPECT_FALSE(*answer);
        } else {
            ASSERT_TRUE(*answer) << "the caller hears why";
            EXPECT_NE(test::firstDescription(**answer).find(c.told), std::string::npos)
                << test::firstDescription(**answer);
            if (c.after == TunnelStatus::active) {
                EXPECT_EQ(test::firstDescription(**answer).find("status 1"), std::string::npos)
                    << "a status number tells the user nothing";
            }
        }
        EXPECT_EQ(world.connection->isWatchdogRunning(), c.after == TunnelStatus::active)
            << "an active tunnel is watched";
    }
}

// The "down" that ends the last candidate that did not validate may fail (a failed step, the lock
// busy past its wait) and leave its hv0 up: "Not Connected" used to be shown beside it, and then
// "Connected" over a tunnel that never validated. It is looked at once more (validated, as any tunnel
// no attempt finished) and taken down; while it cannot be, it reads "Disconnecting", never "Connected".
TEST(ConnectionController, AFailedDownAfterTheLastCandidateNeverShowsItsTunnelConnected) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "the owner record must be root's";
    }
    const HVError failed =
        helperError(HelperAnswer::failedStepCode, "HalvernHelper down failed with status 1", "down");
    const struct {
        const char* name;
        std::vector<std::optional<HVError>> downs; // after the clearing one
        TunnelStatus after;
    } cases[] = {
        {"failed, then taken down", {failed}, TunnelStatus::inactive},
        {"failed twice, looked at again, then taken down", {failed, failed}, TunnelStatus::inactive},
        {"failing every time", std::vector<std::optional<HVError>>(40, failed), TunnelStatus::waiting},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TunnelWorld world;
        int connected = 0;
        auto subscription = world.connection->tunnelStatus.subscribe(
            nullptr, [&](TunnelStatus s) { connected += s == TunnelStatus::active ? 1 : 0; });
        world.useCandidates({test::candidate("198.18.1.1")});
        world.downAnswers = {std::nullopt};
        world.downAnswers.insert(world.downAnswers.end(), c.downs.begin(), c.downs.end());
        world.connect();
        world.run(60s);
        EXPECT_EQ(world.connection->tunnelStatus.get(), c.after);
        EXPECT_EQ(world.tunnels->ownTunnelUp(), c.after != TunnelStatus::inactive);
        EXPECT_EQ(connected, 0);
        ASSERT_EQ(world.completions.size(), 1u);
        EXPECT_EQ(test::firstDescription(world.completions[0]), unavailableText);
    }
}

// A and B press Connect in the same second and B's tunnel wins, before A's "down" or before A's "up"
// runs. A is told that another user is connected and reads "Not Connected" from then on: A's failure
// path used to see its refused "down" beside a live hv0 and show B's tunnel as A's "Connected". B's
// tunnel may also take the place of A's after A's resolver step (A's link gone while A slept): the
// look at the pieces then found B's, and "Connected" was shown over B's tunnel.
TEST(ConnectionController, AConnectThatLosesTheRaceToAnotherUserIsNeverConnected) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "the owner record must be root's";
    }
    const HVError refused = helperError(HelperAnswer::anotherUsersTunnelCode, "HalvernHelper was refused");
    enum class Moment { beforeDown, beforeUp, beforeShownConnected };
    const struct {
        const char* name;
        Moment moment;
    } cases[] = {
        {"B's tunnel came up before A's down", Moment::beforeDown},
        {"before A's up", Moment::beforeUp},
        {"before A's tunnel was shown connected", Moment::beforeShownConnected},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TunnelWorld world;
        world.routingWhenUp = test::routingAsUpMakesIt();
        std::vector<TunnelStatus> statuses;
        auto subscription =
            world.connection->tunnelStatus.subscribe(nullptr, [&](TunnelStatus s) { statuses.push_back(s); });
        world.useCandidates({test::candidate("198.18.1.1")});
        world.liveEndpoints = {"198.18.1.1"};
        world.connect();
        ASSERT_EQ(world.helper.pendingTasks(), (Strings{"down"}));
        if (c.moment == Moment::beforeUp) {
            world.answerOne();
            ASSERT_EQ(world.helper.pendingTasks(), (Strings{"up"}));
        }
        if (c.moment == Moment::beforeShownConnected) {
            ASSERT_TRUE(world.runToTheLastLook()) << ::testing::PrintToString(world.tasks());
        }
        world.setLiveOwner(::getuid() + 1);
        world.helper.answer("", refused);
        // A's own failure path: a "down" of A's is refused in its turn.
        while (!world.helper.calls.empty()) {
            world.helper.answer("", refused);
        }
        world.run(30s);
        EXPECT_EQ(world.connection->tunnelStatus.get(), TunnelStatus::inactive);
        EXPECT_EQ(std::count(statuses.begin(), statuses.end(), TunnelStatus::active), 0);
        ASSERT_EQ(world.completions.size(), 1u);
        const ApiError& told = world.completions[0].front();
        EXPECT_TRUE(HelperAnswer::kindOf(*told.errorObject()) == HelperAnswer::Kind::anotherUsersTunnel ||
                    isError(told, HVVpnManagerError::anotherUsersTunnel))
            << told.description();
        EXPECT_FALSE(world.connection->isWatchdogRunning());
        EXPECT_TRUE(world.alerts.empty()) << "told once, by the connect's own error";
    }
}

TEST(ConnectionController, AFailedValidationForgetsTheLastSuccessfulPort) {
    TunnelWorld world;
    world.tunnels->setDefaultPortConfig(HVVpnManagerDefaultPortConfig{"Last successful", 41893});
    world.useCandidates({test::candidate("198.18.1.1", 41893), test::candidate("198.18.1.2", 41893)});
    world.liveEndpoints = {"198.18.1.2"};
    world.connect();
    world.run(20s); // the first candidate's allowance runs out
    ASSERT_EQ(world.tunnels->defaultPortConfig()->lastSuccessfulPort, 0);
    const auto stored = world.settings.data(HVVpnTunnelsManager::defaultPortKey);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(std::string(stored->begin(), stored->end()),
              R"({"userSelectedPort":"Last successful","lastSuccessfulPort":0})");
    // The next candidate that validates is remembered again.
    world.run(30s);
    EXPECT_EQ(world.connection->tunnelStatus.get(), TunnelStatus::active);
    EXPECT_EQ(world.tunnels->defaultPortConfig()->lastSuccessfulPort, 41893);
}

// A disconnect ends the validation at once. Left polling, its next tick could fall into the next
// attempt, still `activating`, and fail it by the old attempt's start time (a spurious 1013).
TEST(ConnectionController, DisconnectStopsTheValidation) {
    TunnelWorld world;
    world.useCandidates({test::candidate("198.18.1.1")});
    world.connect();
    world.run(12s); // validating, no handshake yet
    ASSERT_EQ(world.connection->tunnelConnectionStage.get(), TunnelConnectionStage::validating);
    world.disconnect();
    world.pump();
    world.connect(); // at once again; its "down" still runs
    ASSERT_EQ(world.helper.pendingTasks(), (Strings{"down"}));
    world.scheduler.advance(10s);
    world.liveEndpoints = {"198.18.1.1"};
    EXPECT_EQ(world.helper.pendingTasks(), (Strings{"down"})) << "the old validation still polls";
    world.run(10s);
    EXPECT_EQ(world.connection->tunnelStatus.get(), TunnelStatus::active);
    for (const auto& report : world.reporter.errors) {
        EXPECT_NE(report.code, 1013) << report.description;
    }
    EXPECT_TRUE(world.completions.empty());
}

// A disconnect that leaves this user's tunnel up (the lock busy past both tries, HalvernHelper given up
// on at its deadline, a failed step) shows it "Connected" and watches it whole: the resolver watch
// used to go with the run, and a DHCP rewrite then sent every lookup outside the tunnel. When the
// tunnel goes later (the given-up "down" ends), that is the end of the user's disconnect: it used to
// be told as "taken down outside Halvern" and built again 3 s later.
TEST(ConnectionController, ADisconnectThatLeftTheTunnelUpIsWatchedWholeAndEndsAsThatDisconnect) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "the owner record must be root's";
    }
    const HVError busy = helperError(HelperAnswer::busyCode, "HalvernHelper down did nothing: busy", "down");
    const struct {
        const char* name;
        std::vector<std::optional<HVError>> downs;
    } cases[] = {
        {"busy twice", {busy, busy}},
        {"given up on at its deadline",
         {helperError(HelperAnswer::timedOutCode, "HalvernHelper down did not answer within 10 s", "down")}},
        {"a failed step",
         {helperError(HelperAnswer::failedStepCode, "HalvernHelper down failed with status 1", "down")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TunnelWorld world;
        world.connectTo("198.18.1.1");
        ASSERT_EQ(world.connection->tunnelStatus.get(), TunnelStatus::active);
        world.downAnswers = c.downs;
        std::optional<std::optional<ApiErrors>> answer;
        world.disconnect([&](const std::optional<ApiErrors>& e) { answer = e; });
        world.run(ConnectionController::busyRetryPause + 1s);
        ASSERT_TRUE(answer && *answer);
        EXPECT_TRUE(test::firstDescription(**answer).starts_with("Your VPN is still connected"))
            << test::firstDescription(**answer);
        ASSERT_EQ(world.connection->tunnelStatus.get(), TunnelStatus::active);

        // The network's DHCP client rewrites the resolver: put back within a period.
        world.events.clear();
        std::ofstream(world.resolverFile()) << "nameserver 10.254.0.1\n";
        world.run(ConnectionController::watchdogInterval);
        EXPECT_EQ(world.tasks(), Strings{"dnssetup 10.53.1.1"});
        EXPECT_EQ(testing::readFile(world.resolverFile()), "nameserver 10.53.1.1\n");

        // The tunnel goes: the disconnect the user asked for is done, and stays done.
        world.events.clear();
        world.alerts.clear();
        std::filesystem::remove(world.dir.path / "run" / "hv0.owner");
        world.interfacePresent = false;
        world.run(60s);
        EXPECT_EQ(world.connection->tunnelStatus.get(), TunnelStatus::inactive);
        EXPECT_EQ(world.tasks(), Strings{}) << "nothing is built again";
        ASSERT_EQ(world.alerts.size(), 1u);
        EXPECT_EQ(world.alerts[0].first, "VPN Disconnected");
        EXPECT_TRUE(
            test::firstDescription(world.alerts[0].second).starts_with("Your VPN is disconnected now"))
            << test::firstDescription(world.alerts[0].second);
    }
}

// A tunnel an "up" given up on brings up late was never validated and never got its DNS server: shown
// "Connected" after a "down" that could not take it (its lock held), every lookup went to the network's
// resolver in the clear. It reads "Disconnecting" while its "down" is asked again; past the time any
// run given up on can last, or after a failed step, it is completed (validated, its DNS server set)
// before it reads "Connected".
TEST(ConnectionController, ATunnelNoAttemptFinishedIsTakenDownOrCompletedBeforeItReadsConnected) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "the owner record must be root's";
    }
    const HVError busy = helperError(HelperAnswer::busyCode, "HalvernHelper down did nothing: busy", "down");
    const HVError failed =
        helperError(HelperAnswer::failedStepCode, "HalvernHelper down failed with status 1", "down");
    const auto looksInTheWindow =
        static_cast<std::size_t>(ConnectionController::lateUpWindow / ConnectionController::watchdogInterval);
    const struct {
        const char* name;
        std::vector<std::optional<HVError>> downs;
        TunnelStatus after;
    } cases[] = {
        {"its lock held for a while", std::vector<std::optional<HVError>>(6, busy), TunnelStatus::inactive},
        {"its lock held past any run given up on",
         std::vector<std::optional<HVError>>(looksInTheWindow + 10, busy), TunnelStatus::active},
        {"a failed step", {failed}, TunnelStatus::active},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TunnelWorld world;
        world.useCandidates({test::candidate("198.18.1.1")});
        world.liveEndpoints = {"198.18.1.1"};
        world.upError =
            helperError(HelperAnswer::timedOutCode, "HalvernHelper up did not answer within 15 s", "up");
        world.connect();
        world.run(2s);
        ASSERT_EQ(world.connection->tunnelStatus.get(), TunnelStatus::inactive);

        std::optional<Strings> tasksWhenConnected;
        auto subscription = world.connection->tunnelStatus.subscribe(nullptr, [&](TunnelStatus s) {
            if (s == TunnelStatus::active && !tasksWhenConnected) {
                tasksWhenConnected = world.tasks();
            }
        });
        world.events.clear();
        world.downAnswers = c.downs;
        world.setLiveOwner(::getuid());
        world.run(ConnectionController::watchdogInterval + 6s);
        if (c.downs.size() > 2) {
            EXPECT_EQ(world.connection->tunnelStatus.get(), TunnelStatus::waiting) << "reads disconnecting";
        }
        world.run(ConnectionController::lateUpWindow + 60s);
        EXPECT_EQ(world.connection->tunnelStatus.get(), c.after);
        if (c.after == TunnelStatus::inactive) {
            EXPECT_FALSE(world.tunnels->ownTunnelUp());
            EXPECT_FALSE(tasksWhenConnected) << "never Connected on the way down";
            continue;
        }
        ASSERT_TRUE(tasksWhenConnected);
        const auto& done = *tasksWhenConnected;
        EXPECT_NE(std::find(done.begin(), done.end(), "statistics"), done.end()) << "validated first";
        EXPECT_NE(std::find(done.begin(), done.end(), "dnssetup 10.53.1.1"), done.end())
            << "its DNS set first";
        EXPECT_TRUE(world.tunnels->dns().watching());
    }
}

} // namespace
} // namespace hv
