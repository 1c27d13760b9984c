#include "vpn/HVConnetionValidator.h"

#include "VpnFakes.h"
#include "common/ManualScheduler.h"
#include "vpn/HVWireguardRuntimeInfo.h"

#include <gtest/gtest.h>
#include <limits>

namespace hv {
namespace {

using namespace std::chrono_literals;

class Validator : public ::testing::Test {
protected:
    std::uint64_t nowSeconds() const {
        return std::chrono::duration_cast<std::chrono::seconds>(scheduler.clock().now().time_since_epoch())
            .count();
    }
    std::string statistics(std::uint64_t handshake) const {
        return "{\"handshake_timestamp\": " + std::to_string(handshake) +
               ", \"rx_bytes\": 92, \"tx_bytes\": 148}\n";
    }
    void start(int index) {
        validator.validateConnection(index, [this](bool verified) { verdicts.push_back(verified); });
    }
    // An attempt verified by a handshake `age` old at its first tick; the tunnel is active since.
    std::uint64_t validatedWithAHandshake(std::chrono::seconds age) {
        verdicts.clear();
        status = TunnelStatus::activating;
        start(0);
        scheduler.advance(5s);
        const std::uint64_t handshake = nowSeconds() - static_cast<std::uint64_t>(age.count());
        helper.answer(statistics(handshake));
        EXPECT_EQ(verdicts, std::vector<bool>{true});
        status = TunnelStatus::active;
        return handshake;
    }
    // The watchdog's question: whether the tunnel, now showing `handshake`, is fresh.
    std::optional<bool> checkedWith(std::uint64_t handshake) {
        std::optional<bool> fresh;
        validator.checkHandshake([&](bool verdict) { fresh = verdict; });
        helper.answer(statistics(handshake));
        return fresh;
    }

    ManualScheduler scheduler;
    test::RecordingCrashReporter reporter;
    test::FakeVPNHelper helper{reporter};
    TunnelStatus status = TunnelStatus::activating;
    HVConnetionValidator validator{helper, scheduler, reporter, [this] { return status; }};
    std::vector<bool> verdicts;
};

TEST_F(Validator, HandshakeAgeLimit) {
    const TimePoint now = scheduler.clock().now() + 300ms; // fractions of a second are dropped
    const std::uint64_t s = nowSeconds();
    const struct {
        std::optional<std::uint64_t> handshake;
        bool fresh;
    } cases[] = {{s, true},
                 {s - 119, true},
                 {s - 120, false},
                 {0, false},
                 {std::nullopt, false},
                 {s + 5, true}, // the seconds the tunnel and the clock may disagree by
                 {s + 6, false},
                 {s + 1800, false}, // stamped before the clock was set back
                 {std::numeric_limits<std::uint64_t>::max(), false}};
    for (const auto& c : cases) {
        EXPECT_EQ(HVConnetionValidator::isHandshakeFresh(c.handshake, now), c.fresh)
            << (c.handshake ? std::to_string(s - *c.handshake) : "none");
    }
}

// A validated tunnel, then a sleep and the wall clock stepped: the handshake's age is what passed
// since it, whatever the clock now reads.
TEST_F(Validator, AClockStepNeitherHidesADeadTunnelNorCondemnsALiveOne) {
    const struct {
        const char* name;
        std::chrono::seconds sleep;
        std::chrono::seconds step;
        bool handshakeAfterTheStep; // a new handshake, stamped by the stepped clock
        bool fresh;
    } cases[] = {
        {"a sleep: the peer dropped", 150s, 0s, false, false},
        {"a sleep, the clock back 30 min", 150s, -30min, false, false},
        {"a sleep, the clock back less than the age", 150s, -100s, false, false},
        {"a sleep, the clock forward 30 min", 150s, 30min, false, false},
        {"no sleep, the clock forward 30 min", 20s, 30min, false, true},
        {"no sleep, the clock back 30 min", 20s, -30min, false, true},
        {"the clock back, then a handshake", 150s, -30min, true, true},
        {"the clock forward, then a handshake", 150s, 30min, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint64_t validated = validatedWithAHandshake(1s);
        scheduler.manualClock().advance(c.sleep);
        scheduler.manualClock().set(scheduler.clock().now() + c.step);
        EXPECT_EQ(checkedWith(c.handshakeAfterTheStep ? nowSeconds() - 2 : validated), c.fresh);
    }
}

TEST_F(Validator, AHandshakeAgesByTheTimeThatPassesNotByTheClock) {
    const std::uint64_t handshake = validatedWithAHandshake(100s);
    // The clock set back an hour: 19 s later the handshake is 119 s old, a second later 120 s.
    scheduler.manualClock().set(scheduler.clock().now() - 1h);
    for (const auto& [wait, fresh] : {std::pair{19s, true}, std::pair{1s, false}}) {
        scheduler.advance(wait);
        EXPECT_EQ(checkedWith(handshake), fresh) << "after " << wait.count() << " s more";
    }
}

TEST_F(Validator, TheAllowanceIsTimeThatPassesWhateverTheClockSays) {
    for (const auto step : {0h, -1h, 1h}) {
        verdicts.clear();
        start(0);
        scheduler.advance(1s);
        scheduler.manualClock().set(scheduler.clock().now() + step);
        int ticks = 0;
        while (verdicts.empty() && ticks < 10) {
            scheduler.advance(5s);
            ++ticks;
            helper.answer(statistics(0));
        }
        // The answer 1 s after the third tick is 16 s into an attempt allowed 15.
        EXPECT_EQ(ticks, 3) << "stepped by " << step.count() << " h";
        EXPECT_EQ(verdicts, std::vector<bool>{false});
    }
}

TEST_F(Validator, FreshHandshakeVerifiesAtTheFirstTick) {
    start(0);
    scheduler.advance(4999ms);
    EXPECT_TRUE(helper.calls.empty());
    scheduler.advance(1ms);
    ASSERT_EQ(helper.pendingTasks(), std::vector<std::string>{"statistics"});
    helper.answer(statistics(nowSeconds() - 119));
    EXPECT_EQ(verdicts, std::vector<bool>{true});
    scheduler.advance(60s);
    EXPECT_TRUE(helper.calls.empty()); // the timer stopped
}

TEST_F(Validator, NegativeAnswersFailTheAttemptOnlyAfterItsAllowance) {
    // Attempt k gets 15 + 5k seconds; the first negative answer after that fails it. Answers arrive
    // `delay` after their tick.
    const struct {
        int index;
        std::chrono::milliseconds delay;
        std::string answer;
        int failingTick;
    } cases[] = {
        {0, 100ms, "stale", 3}, // 15.1 s
        {0, 0ms, "stale", 4},   // 15 s exactly is still allowed
        {2, 100ms, "zero", 5},  // 25.1 s
        {2, 0ms, "zero", 6},
        {0, 100ms, "not json", 3}, // the bridge's own failure text counts as not verified
        {1, 100ms, "{}", 4},
    };
    for (const auto& c : cases) {
        verdicts.clear();
        reporter.errors.clear();
        start(c.index);
        int tick = 0;
        while (verdicts.empty() && tick < 20) {
            scheduler.advance(5s - c.delay * (tick > 0 ? 1 : 0));
            ++tick;
            scheduler.advance(c.delay);
            ASSERT_EQ(helper.calls.size(), 1u);
            const std::string output = c.answer == "stale"      ? statistics(nowSeconds() - 120)
                                       : c.answer == "zero"     ? statistics(0)
                                       : c.answer == "not json" ? "HalvernHelper binary is not found"
                                                                : c.answer;
            helper.answer(output);
        }
        EXPECT_EQ(tick, c.failingTick) << c.index << " " << c.answer << " " << c.delay.count();
        EXPECT_EQ(verdicts, std::vector<bool>{false});
        ASSERT_EQ(reporter.errors.size(), 1u);
        EXPECT_EQ(reporter.errors[0].domain, "VPN Tunnel Manager");
        EXPECT_EQ(reporter.errors[0].code, 1013);
        EXPECT_EQ(reporter.errors[0].description, "Connect attempt # " + std::to_string(c.index) + " failed");
        scheduler.advance(30s);
        EXPECT_TRUE(helper.calls.empty());
    }
}

TEST_F(Validator, StatusLeavingActivatingEndsTheAttemptAtTheNextTick) {
    start(0);
    scheduler.advance(5s);
    helper.answer(statistics(0));
    status = TunnelStatus::deactivating;
    scheduler.advance(5s);
    EXPECT_TRUE(helper.calls.empty()); // no statistics asked
    EXPECT_EQ(verdicts, std::vector<bool>{false});
    EXPECT_TRUE(reporter.errors.empty());

    // A single query while not activating asks nothing and answers nothing.
    bool answered = false;
    validator.verifyWireguardConnection([&](bool) { answered = true; });
    EXPECT_TRUE(helper.calls.empty());
    EXPECT_FALSE(answered);
}

TEST_F(Validator, EachAttemptGetsExactlyOneVerdict) {
    // Two slow queries overlap; the second answer arrives after the verdict.
    start(0);
    scheduler.advance(10s);
    ASSERT_EQ(helper.calls.size(), 2u);
    helper.answer(statistics(nowSeconds()));
    helper.answer(statistics(0));
    EXPECT_EQ(verdicts, std::vector<bool>{true});

    // A new attempt replaces one under way: the old one's answers and ticks do nothing.
    verdicts.clear();
    start(0);
    scheduler.advance(5s);
    std::vector<bool> second;
    validator.validateConnection(1, [&](bool verified) { second.push_back(verified); });
    helper.answer(statistics(nowSeconds())); // the old attempt's query
    scheduler.advance(5s);
    helper.answer(statistics(nowSeconds()));
    EXPECT_TRUE(verdicts.empty());
    EXPECT_EQ(second, std::vector<bool>{true});
}

TEST(HVWireguardRuntimeInfo, DecodesKeysInOrderUntilTheFirstBadOne) {
    const struct {
        std::string json;
        std::optional<std::uint64_t> handshake, rx, tx;
        bool decodes;
    } cases[] = {
        {R"({"handshake_timestamp": 17, "rx_bytes": 1, "tx_bytes": 2})", 17, 1, 2, true},
        {R"({"handshake_timestamp": 17, "tx_bytes": 2})", 17, std::nullopt, std::nullopt, true},
        {R"({"handshake_timestamp": -1, "rx_bytes": 1, "tx_bytes": 2})", std::nullopt, std::nullopt,
         std::nullopt, true},
        {R"({"handshake_timestamp": "17"})", std::nullopt, std::nullopt, std::nullopt, true},
        {"{}", std::nullopt, std::nullopt, std::nullopt, true},
        {"[1,2]", std::nullopt, std::nullopt, std::nullopt, true},
        {"interface: hv0", std::nullopt, std::nullopt, std::nullopt, false},
    };
    for (const auto& c : cases) {
        const auto info = HVWireguardRuntimeInfo::decode(c.json);
        ASSERT_EQ(info.has_value(), c.decodes) << c.json;
        if (info) {
            EXPECT_EQ(info->handshakeTimestamp, c.handshake) << c.json;
            EXPECT_EQ(info->rxBytes, c.rx) << c.json;
            EXPECT_EQ(info->txBytes, c.tx) << c.json;
        }
    }
}

} // namespace
} // namespace hv
