/*
 * Tests the ping layer at several levels: statistics computed from a list of responses, the system
 * pinger's parsing of ping output, its host check and argument list, a real run against loopback,
 * and a fake factory that scripts replies. The parsing, host and argument tests call static
 * functions and need no event loop. The tests that start a process create the test application
 * first, then let spinUntil turn its loop until the completion callback fills an optional. The
 * fake holds back its completion until deliverPending is called, so a test decides when the result
 * arrives.
 */
#include "QtTestSupport.h"
#include "platform/PingerFake.h"
#include "platform/PingerSystem.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace hv {
namespace {

using testing::spinUntil;

TEST(PingSummaryTest, StatisticsUseOnlyRepliesAndThePopulationDeviation) {
    // Worked numbers: request 2 got no reply and is skipped, leaving 18, 22, 18 and 22. Their mean
    // is 80 / 4 = 20, and each reply is 2 away from it. The squared deviations sum to 16, and 16 /
    // 4 = 4 gives a deviation of 2; dividing by 3 would give about 2.31.
    const std::vector<PingResponse> responses = {
        {1, 18.0}, {2, std::nullopt}, {3, 22.0}, {4, 18.0}, {5, 22.0}};
    const auto statistics = PingSummary::statisticsOf(responses);
    ASSERT_TRUE(statistics);
    EXPECT_DOUBLE_EQ(statistics->minimumMs, 18.0);
    EXPECT_DOUBLE_EQ(statistics->maximumMs, 22.0);
    EXPECT_DOUBLE_EQ(statistics->meanMs, 20.0);
    EXPECT_DOUBLE_EQ(statistics->standardDeviationMs, 2.0); // divided by 4 replies, not by 3

    // With no reply at all there is nothing to compute from, so the statistics are absent rather
    // than zeros.
    EXPECT_FALSE(PingSummary::statisticsOf({{1, std::nullopt}, {2, std::nullopt}}));
}

TEST(PingerSystemTest, ParsesRepliesLossesAndTotals) {
    struct Case {
        const char* name;
        std::string output;
        int sent;
        // One expected time per requested sequence number, empty where no reply came for it.
        std::vector<std::optional<double>> times;
    };
    const std::vector<Case> cases = {
        {"all replies",
         "PING 10.0.0.1 (10.0.0.1) 56(84) bytes of data.\n"
         "64 bytes from 10.0.0.1: icmp_seq=1 ttl=64 time=10.5 ms\n"
         "64 bytes from 10.0.0.1: icmp_seq=2 ttl=64 time=11 ms\n"
         "64 bytes from 10.0.0.1: icmp_seq=3 ttl=64 time=12.25 ms\n\n"
         "--- 10.0.0.1 ping statistics ---\n"
         "3 packets transmitted, 3 received, 0% packet loss, time 1003ms\n"
         "rtt min/avg/max/mdev = 10.5/11.25/12.25/0.72 ms\n",
         3,
         {10.5, 11.0, 12.25}},
        {"a lost request in the middle and a duplicate",
         "64 bytes from ::1: icmp_seq=1 ttl=64 time=1.0 ms\n"
         "64 bytes from ::1: icmp_seq=3 ttl=64 time=3.0 ms\n"
         "64 bytes from ::1: icmp_seq=3 ttl=64 time=9.0 ms (DUP!)\n"
         "3 packets transmitted, 2 received, +1 duplicates, 33% packet loss, time 1001ms\n",
         3,
         {1.0, std::nullopt, 3.0}},
        {"no reply at all",
         "PING 192.0.2.7 (192.0.2.7) 56(84) bytes of data.\n\n"
         "--- 192.0.2.7 ping statistics ---\n"
         "3 packets transmitted, 0 received, 100% packet loss, time 2030ms\n",
         3,
         {std::nullopt, std::nullopt, std::nullopt}},
        {"nothing printed (name not resolved)", "", 0, {std::nullopt, std::nullopt, std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // parseOutput is told that 3 requests were asked for, so every case yields three slots
        // numbered from 1, even when the output names fewer or nothing at all.
        const PingSummary summary = PingerSystem::parseOutput(c.output, 3);
        EXPECT_EQ(summary.packetsSent, c.sent);
        ASSERT_EQ(summary.responses.size(), c.times.size());
        int received = 0;
        for (size_t i = 0; i < c.times.size(); ++i) {
            EXPECT_EQ(summary.responses[i].sequence, static_cast<int>(i + 1));
            // In the duplicate case the second line for sequence 3 (9.0 ms) must not replace the
            // first (3.0 ms), and sequence 2, never answered, stays empty.
            EXPECT_EQ(summary.responses[i].roundTripMs, c.times[i]);
            received += c.times[i].has_value();
        }
        // Received is counted from the expected times, so the duplicate reply adds nothing: that
        // case expects 2, the same number its summary line reports.
        EXPECT_EQ(summary.packetsReceived, received);
        // The round-trip summary must exist exactly when at least one reply came.
        EXPECT_EQ(summary.roundTrip.has_value(), received > 0);
    }
}

// The host is handed to ping as an argument, so the check must refuse an empty name and any value
// that starts with a dash or holds a space, a separator or an empty label.
TEST(PingerSystemTest, AcceptsAddressesAndHostNamesButNothingThatReadsAsAnOption) {
    for (const char* host : {"10.0.0.1", "::1", "fe80::1", "vpn-1.example.org", "localhost"}) {
        EXPECT_TRUE(PingerSystem::isAcceptableHost(host)) << host;
    }
    for (const char* host : {"", "-f", "--help", "10.0.0.1 -f", "a;b", "-c1000", "host_name", "a..b"}) {
        EXPECT_FALSE(PingerSystem::isAcceptableHost(host)) << host;
    }
    PingerSystemFactory factory;
    // The factory applies the same check: a refused host gives no pinger at all, rather than one
    // that fails when started.
    EXPECT_EQ(factory.create("-f", PingConfiguration{}), nullptr);
}

// Worked example: an interval of 0.5 and a timeout of 1.0 with a count of 5 give -c 5, -i 0.5, -W
// 1 and a -w deadline of 5. The -n flag comes first and the host comes last, after every option.
TEST(PingerSystemTest, ArgumentsCarryTheConfigurationAndABoundedRun) {
    PingConfiguration configuration;
    configuration.intervalSeconds = 0.5;
    configuration.timeoutSeconds = 1.0;
    const auto arguments = PingerSystem::arguments("10.1.2.3", configuration, 5);
    const std::vector<std::string> expected = {"-n", "-c", "5",  "-i", "0.5",
                                               "-W", "1",  "-w", "5",  "10.1.2.3"};
    EXPECT_EQ(arguments, expected);
}

TEST(PingerSystemTest, PingsLoopbackWithTheSystemCommand) {
    testing::testApplication();
    PingConfiguration configuration;
    configuration.intervalSeconds = 0.2;
    configuration.timeoutSeconds = 1.0;
    PingerSystemFactory factory;
    std::optional<PingSummary> result;
    {
        auto pinger = factory.create("127.0.0.1", configuration);
        ASSERT_NE(pinger, nullptr);
        pinger->setCompletion([&](const PingSummary& summary) { result = summary; });
        pinger->setTargetCount(2);
        ASSERT_TRUE(pinger->start());
    } // the caller's reference is gone: the pinger keeps itself alive until it reports
    // The completion has to arrive from the event loop after the caller's pointer is gone, which
    // the block above sets up.
    ASSERT_TRUE(spinUntil([&] { return result.has_value(); }));
    if (result->packetsSent == 0)
        GTEST_SKIP() << "ping cannot send here (no ICMP permission)";
    EXPECT_EQ(result->packetsSent, 2);
    EXPECT_EQ(result->packetsReceived, 2);
    ASSERT_TRUE(result->roundTrip);
    EXPECT_GE(result->roundTrip->meanMs, 0.0);
}

TEST(PingerSystemTest, AMissingProgramCannotStart) {
    testing::testApplication();
    // A program path that does not exist still gives a pinger; the failure shows only when start
    // is called.
    PingerSystemFactory factory("/nonexistent/ping");
    auto pinger = factory.create("127.0.0.1", PingConfiguration{});
    ASSERT_NE(pinger, nullptr);
    EXPECT_FALSE(pinger->start());
}

// The fake factory scripts behaviour per host: a host can be refused at create, refused at start,
// or answered with fixed times.
TEST(PingerFakeTest, ReportsTheScriptedRepliesAndRecordsTraffic) {
    PingerFakeFactory factory;
    factory.script("a", {5.0, 7.0});
    factory.failCreate("b");
    factory.failStart("c");
    EXPECT_EQ(factory.create("b", {}), nullptr);
    EXPECT_FALSE(factory.create("c", {})->start());

    std::optional<PingSummary> summary;
    auto pinger = factory.create("a", {});
    pinger->setCompletion([&](const PingSummary& s) { summary = s; });
    pinger->setTargetCount(3);
    ASSERT_TRUE(pinger->start());
    // Start reports nothing by itself; the result waits for deliverPending, which returns how many
    // pending completions it handed out, here 1.
    EXPECT_FALSE(summary);
    EXPECT_EQ(factory.deliverPending(), 1);
    ASSERT_TRUE(summary);
    // Three requests against two scripted times give 3 sent, 2 received and a mean of (5 + 7) / 2
    // = 6.
    EXPECT_EQ(summary->packetsSent, 3);
    EXPECT_EQ(summary->packetsReceived, 2);
    EXPECT_DOUBLE_EQ(summary->roundTrip->meanMs, 6.0);
    // Only a is listed: b was never created, and c failed to start.
    EXPECT_EQ(factory.startedHosts(), std::vector<std::string>{"a"});
}

} // namespace
} // namespace hv
