/*
 * Tests a controller that pings each server's address through a pinger factory, ranks servers by
 * mean round-trip time plus deviation, and hands the ranking to a callback. The fake factory plays
 * scripted times for each address. rank() starts a ranking, delivers the pending results from a
 * separate thread, then spins the event loop until the callback fires, checking that it fires only
 * then and on the main thread. Results stay cached per server across calls until clearResults.
 * Servers that never answer rank last, and those whose pinger cannot be made or started are left
 * out.
 */
#include "api/HVNearestServerController.h"

#include "QtTestSupport.h"
#include "platform/PingerFake.h"

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>
#include <thread>

namespace hv {
namespace {

using testing::spinUntil;

using Server = ServersQuery::Data::Server;
using Answer = std::optional<std::vector<Server>>;

Server server(const std::string& id, const std::string& address) {
    return Server(id, "key", address, Json(), "online", std::nullopt);
}

std::vector<std::string> ids(const std::vector<Server>& servers) {
    std::vector<std::string> result;
    for (const auto& s : servers)
        result.push_back(s.id());
    return result;
}

class HVNearestServerControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::testApplication();
        pingers_ = std::make_shared<PingerFakeFactory>();
        // A: mean 20, deviation 2 (score 22). B: mean 15, deviation 10 (score 25). C: never answers.
        pingers_->script("10.0.0.1", {18, 22, 18, 22});
        pingers_->script("10.0.0.2", {5, 25, 5, 25});
        // An empty script: the pinger for this address is started, and so counted by startedHosts,
        // but never reports a time.
        pingers_->script("10.0.0.3", {});
    }
    // Runs one ranking; the fake's summaries arrive from a worker thread, as a ping client's would.
    Answer rank(HVNearestServerController& controller, std::optional<std::vector<Server>> servers = {}) {
        std::optional<Answer> answer;
        const Qt::HANDLE mainThread = QThread::currentThreadId();
        Qt::HANDLE answeredOn = nullptr;
        auto done = [&](const Answer& a) {
            answer = a;
            answeredOn = QThread::currentThreadId();
        };
        if (servers)
            controller.calculateNearest(*servers, done);
        else
            controller.calculateNearest(done);
        // Delivering on another thread and joining it means every result is posted before the loop
        // spins, so the answer can only arrive through the event loop.
        std::thread([this] { pingers_->deliverPending(); }).join();
        EXPECT_FALSE(answer.has_value()); // never before the event loop runs
        EXPECT_TRUE(spinUntil([&] { return answer.has_value(); }, std::chrono::seconds(10)));
        EXPECT_EQ(answeredOn, mainThread);
        // A timed-out wait returns an empty Answer, which the caller's assertions then report.
        return answer.value_or(Answer{});
    }

    std::shared_ptr<PingerFakeFactory> pingers_;
    // Listed C, B, A so that an A, B, C answer can only come from the ranking, not from input
    // order.
    const std::vector<Server> abc_ = {server("C", "10.0.0.3"), server("B", "10.0.0.2"),
                                      server("A", "10.0.0.1")};
};

TEST_F(HVNearestServerControllerTest, RanksByMeanPlusDeviationWithSilentServersLast) {
    HVNearestServerController controller(abc_, pingers_);
    const Answer answer = rank(controller);
    ASSERT_TRUE(answer);
    EXPECT_EQ(ids(*answer), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(pingers_->lastTargetCount(), 5);
    EXPECT_DOUBLE_EQ(pingers_->lastConfiguration().intervalSeconds, 0.5);
    EXPECT_DOUBLE_EQ(pingers_->lastConfiguration().timeoutSeconds, 1.0);
    EXPECT_FALSE(pingers_->lastConfiguration().handleBackgroundTransitions);
}

TEST_F(HVNearestServerControllerTest, CachedResultsAreReusedUntilCleared) {
    HVNearestServerController controller(abc_, pingers_);
    rank(controller);
    EXPECT_EQ(pingers_->startedHosts().size(), 3u);

    const Answer again = rank(controller);
    // startedHosts stays at 3: the second call answers from the cache without starting any pinger.
    EXPECT_EQ(pingers_->startedHosts().size(), 3u); // no echo traffic the second time
    ASSERT_TRUE(again);
    EXPECT_EQ(ids(*again), (std::vector<std::string>{"A", "B", "C"}));

    // A second, different list: the first list's results still take part.
    pingers_->script("10.0.0.4", {1, 1, 1, 1, 1});
    const Answer mixed = rank(controller, std::vector<Server>{server("D", "10.0.0.4")});
    ASSERT_TRUE(mixed);
    // D's times are all 1 (mean 1, deviation 0, score 1), so it ranks ahead of the cached A (22),
    // B (25) and silent C.
    EXPECT_EQ(ids(*mixed), (std::vector<std::string>{"D", "A", "B", "C"}));

    controller.clearResults();
    const Answer fresh = rank(controller, std::vector<Server>{server("D", "10.0.0.4")});
    ASSERT_TRUE(fresh);
    EXPECT_EQ(ids(*fresh), (std::vector<std::string>{"D"}));
    // A, B and C gave 3, D in the mixed run gave 4, and D after clearing gives 5.
    EXPECT_EQ(pingers_->startedHosts().size(), 5u);
}

TEST_F(HVNearestServerControllerTest, NothingToRankAnswersNoneOnTheMainThread) {
    // With no server list the answer is nullopt, not an empty list, and it still comes through the
    // event loop.
    HVNearestServerController empty(std::nullopt, pingers_);
    EXPECT_TRUE(empty.servers().empty());
    EXPECT_FALSE(rank(empty).has_value());

    // Pingers that cannot be made or started leave their servers out of the answer.
    pingers_->failCreate("10.0.0.8");
    pingers_->failStart("10.0.0.9");
    HVNearestServerController failing({{server("X", "10.0.0.8"), server("Y", "10.0.0.9")}}, pingers_);
    // Both pingers fail, so nothing is left to rank and the answer is nullopt, as with no servers.
    EXPECT_FALSE(rank(failing).has_value());
    HVNearestServerController partly({{server("X", "10.0.0.8"), server("A", "10.0.0.1")}}, pingers_);
    const Answer answer = rank(partly);
    ASSERT_TRUE(answer);
    EXPECT_EQ(ids(*answer), std::vector<std::string>{"A"});
}

TEST_F(HVNearestServerControllerTest, AControllerGoneBeforeTheAnswerCallsNobody) {
    bool called = false;
    {
        HVNearestServerController controller(abc_, pingers_);
        controller.calculateNearest([&](const Answer&) { called = true; });
    }
    pingers_->deliverPending(); // the pingers outlive the controller and report into its old cache
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    // Two rounds of events give any posted answer the chance to run; the callback of the destroyed
    // controller still never fires.
    EXPECT_FALSE(called);
}

} // namespace
} // namespace hv
