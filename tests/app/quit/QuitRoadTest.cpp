// The road out of the application on the coordinator's test world: the user's quit and the system's,
// with the tunnel up, coming up, coming down or down; a teardown that fails or hangs; a second
// request during the first. HalvernHelper is the world's fake bridge, the clock the manual one; one
// case runs the real bridge against a HalvernHelper that never answers.
#include "app/QuitRoad.h"

#include "AppTestWorld.h"
#include "TestFiles.h"

#include <QElapsedTimer>
#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

namespace hv {
namespace {

using namespace std::chrono_literals;
using hv::testing::AppTestWorld;
using hv::testing::spinUntil;
using Answer = AlertDisplay::Answer;
using State = QuitRoad::State;

// Public: the table of cases below drives the fixture from lambdas.
class QuitRoadTest : public ::testing::Test {
public:
    QuitRoadTest() { road = makeRoad(); }

    std::unique_ptr<QuitRoad> makeRoad() {
        return std::make_unique<QuitRoad>(
            *world.app, QuitRoad::Actions{[this] { ++terminations; }, [this] { ++cleanUps; }});
    }

    // The questions the quit asked, not the alerts of a failed disconnect.
    std::size_t questions() const {
        const auto titles = world.display.titles();
        return static_cast<std::size_t>(std::count(titles.begin(), titles.end(), QuitRoad::kQuestionTitle));
    }
    void answerQuestion(Answer answer) {
        for (std::size_t i = 0; i < world.display.shown.size(); ++i)
            if (world.display.shown[i].request.title == QuitRoad::kQuestionTitle)
                world.display.answer(i, answer);
    }
    // Runs what is due now and what the event loop holds.
    void settle() {
        world.scheduler->runDue();
        QCoreApplication::processEvents();
    }
    void advance(std::chrono::milliseconds by) {
        world.scheduler->advance(by);
        QCoreApplication::processEvents();
    }
    // Waits until HalvernHelper's "down" is pending, counting each one that starts.
    bool downPending() {
        const bool pending = spinUntil([&] {
            settle();
            return world.helper->pendingTasks() == std::vector<std::string>{"down"};
        });
        if (pending)
            ++downs;
        return pending;
    }
    // HalvernHelper refuses the pending "down" while this user's tunnel is still there.
    void refuseDown() {
        world.setLiveOwner(::getuid());
        world.helper->answer("", HVError::create(HelperAnswer::launchFailedCode, "refused", "", ""));
        QCoreApplication::processEvents();
    }
    // A connected tunnel whose quit the user confirmed: the "down" is pending.
    void confirmQuitWhileConnected() {
        world.setStatus(TunnelStatus::active);
        road->requestByUser();
        ASSERT_EQ(questions(), 1u);
        answerQuestion(Answer::confirm);
        EXPECT_EQ(road->state(), State::tearingDown);
        ASSERT_TRUE(downPending());
        EXPECT_EQ(world.status(), TunnelStatus::waiting);
        EXPECT_EQ(terminations, 0) << "never at once while connected";
    }
    void quit(bool byUser) {
        if (byUser)
            confirmQuitWhileConnected();
        else {
            world.setStatus(TunnelStatus::active);
            road->requestBySystem("SIGTERM");
            ASSERT_TRUE(downPending());
        }
    }

    AppTestWorld world;
    int terminations = 0;
    int cleanUps = 0;
    int downs = 0;
    std::unique_ptr<QuitRoad> road;
};

TEST_F(QuitRoadTest, EitherQuitWhileNotConnectedEndsAtOnce) {
    road->requestByUser();
    EXPECT_EQ(terminations, 1);
    EXPECT_EQ(road->state(), State::ended);
    EXPECT_EQ(questions(), 0u);

    road = makeRoad();
    road->requestBySystem("SIGTERM");
    EXPECT_EQ(terminations, 2);

    // Ended is ended: neither another request nor the bound's time does anything more.
    road->requestByUser();
    road->requestBySystem("SIGHUP");
    advance(QuitRoad::teardownBound * 2);
    EXPECT_EQ(terminations, 2);
    EXPECT_EQ(cleanUps, 0);
    EXPECT_TRUE(world.helper->calls.empty());
}

// A user outside the group halvern runs Halvern beside a member's live tunnel. Whatever asks this
// application to disconnect (the profile manager's expired subscription, a logout), HalvernHelper
// cannot run for this user: the member's hv0 used to become this user's "active" status, with the
// quit asking to disconnect from it and the member's disconnect then "reconnecting" this one.
TEST_F(QuitRoadTest, AUserOutsideTheGroupBesideAMembersTunnelIsNeverConnected) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "the owner record must be root's";
    world.setLiveOwner(::getuid() + 1);
    world.helper->access =
        HVError::create(HelperAnswer::helperNotUsableCode, "join the group halvern", "", "");
    std::vector<TunnelStatus> statuses;
    auto watch = world.app->connection().tunnelStatus.subscribe(
        nullptr, [&](TunnelStatus status) { statuses.push_back(status); });
    world.app->connection().disconnect();
    ASSERT_TRUE(downPending());
    world.helper->answer("", *world.helper->access);
    settle();
    EXPECT_EQ(world.status(), TunnelStatus::inactive);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), TunnelStatus::active), 0);
    EXPECT_FALSE(world.app->connection().isWatchdogRunning());

    road->requestByUser();
    EXPECT_EQ(questions(), 0u);
    EXPECT_EQ(terminations, 1);
    EXPECT_EQ(cleanUps, 0);
}

// A connect, wait or disconnect under way leaves the tunnel or the resolver changed when the process
// ends in the middle of it: the user's quit asks in every status but `inactive`, and a cancel keeps
// the application and the tunnel as they were.
TEST_F(QuitRoadTest, TheUserIsAskedInEveryStatusButInactiveAndCancelKeepsEverything) {
    for (auto status : {TunnelStatus::active, TunnelStatus::activating, TunnelStatus::deactivating,
                        TunnelStatus::waiting, TunnelStatus::reasserting, TunnelStatus::restarting}) {
        SCOPED_TRACE(std::string(toString(status)));
        world.display.shown.clear();
        world.setStatus(status);
        road->requestByUser();
        ASSERT_EQ(questions(), 1u);
        const auto& question = world.display.shown[0].request;
        EXPECT_EQ(question.message, "Quitting the application will disconnect you from the VPN");
        EXPECT_EQ(question.titleButton, "Disconnect");
        EXPECT_EQ(question.cancelTitleButton, std::optional<std::string>("Cancel"));
        EXPECT_EQ(road->state(), State::asking);

        answerQuestion(Answer::cancel);
        advance(QuitRoad::teardownBound * 2);
        EXPECT_EQ(road->state(), State::running);
        EXPECT_EQ(terminations, 0);
        EXPECT_EQ(world.status(), status);
        EXPECT_TRUE(world.helper->calls.empty());
    }
}

// The user's quit ends once the tunnel is down, and no sooner than the recheck after "Disconnect",
// whichever of the two comes first; nothing is left to clean up.
TEST_F(QuitRoadTest, TheUserQuitEndsOnceTheTunnelIsDownAndTheRecheckHasPassed) {
    for (bool downFirst : {true, false}) {
        SCOPED_TRACE(downFirst ? "down before the recheck" : "recheck before the down");
        road = makeRoad();
        terminations = 0;
        world.display.shown.clear();
        confirmQuitWhileConnected();
        if (downFirst) {
            world.answerHelper();
            ASSERT_EQ(world.status(), TunnelStatus::inactive);
            advance(QuitRoad::recheckDelay - 1ms);
            EXPECT_EQ(terminations, 0);
            advance(1ms);
        } else {
            advance(QuitRoad::recheckDelay);
            EXPECT_EQ(terminations, 0) << "the tunnel is still coming down";
            world.answerHelper();
        }
        ASSERT_TRUE(spinUntil([&] { return terminations == 1; }));
        EXPECT_EQ(world.status(), TunnelStatus::inactive);
        advance(QuitRoad::teardownBound);
        EXPECT_EQ(terminations, 1);
        EXPECT_EQ(cleanUps, 0);
        EXPECT_EQ(questions(), 1u);
    }
}

TEST_F(QuitRoadTest, TheUserQuitWhileConnectingCancelsTheAttemptAndEndsWhenItIsOver) {
    world.app->connection().connectToCandidates({}); // HalvernHelper's "down" before the "up" runs
    ASSERT_EQ(world.status(), TunnelStatus::activating);
    road->requestByUser();
    answerQuestion(Answer::confirm);
    ASSERT_TRUE(spinUntil([&] { return world.status() == TunnelStatus::deactivating; }));
    EXPECT_EQ(terminations, 0);
    world.answerHelper(); // the "down" ends, and with it the cancelled attempt
    advance(QuitRoad::recheckDelay);
    ASSERT_TRUE(spinUntil([&] { return terminations == 1; }));
    EXPECT_EQ(world.status(), TunnelStatus::inactive);
    EXPECT_EQ(cleanUps, 0);
}

TEST_F(QuitRoadTest, TheSystemQuitAsksNobodyAndEndsAsSoonAsTheTunnelIsDown) {
    quit(false);
    EXPECT_EQ(questions(), 0u);
    EXPECT_EQ(terminations, 0);
    world.answerHelper();
    ASSERT_TRUE(spinUntil([&] { return terminations == 1; }));
    EXPECT_EQ(world.status(), TunnelStatus::inactive);
    EXPECT_EQ(cleanUps, 0);
}

// HalvernHelper refuses the "down" and the status goes back to `active`: the clean-up takes over and
// the application ends, without a second question and without running HalvernHelper again.
TEST_F(QuitRoadTest, ATeardownThatFailsIsCleanedUpAndEndsWithoutAnotherTry) {
    for (bool byUser : {true, false}) {
        SCOPED_TRACE(byUser ? "the user's quit" : "the system's quit");
        road = makeRoad();
        terminations = cleanUps = downs = 0;
        world.display.shown.clear();
        world.interfaceUp = false;
        quit(byUser);
        refuseDown();
        ASSERT_TRUE(spinUntil([&] {
            settle();
            return terminations == 1;
        })) << "status "
            << toString(world.status());
        EXPECT_EQ(cleanUps, 1);
        EXPECT_EQ(questions(), byUser ? 1u : 0u);
        EXPECT_EQ(downs, 1);
        EXPECT_TRUE(world.helper->calls.empty()) << "HalvernHelper started again";
        world.setStatus(TunnelStatus::inactive); // as the clean-up left it
    }
}

// A teardown that never answers holds nothing up past the bound: the clean-up runs, the application
// ends, and the helper's late answer ends nothing twice.
TEST_F(QuitRoadTest, ATeardownThatHangsIsCleanedUpAtTheBound) {
    for (bool byUser : {true, false}) {
        SCOPED_TRACE(byUser ? "the user's quit" : "the system's quit");
        road = makeRoad();
        terminations = cleanUps = 0;
        quit(byUser);
        advance(QuitRoad::teardownBound - 1ms);
        EXPECT_EQ(terminations, 0) << "the tunnel is still coming down";
        EXPECT_EQ(cleanUps, 0);
        advance(1ms);
        ASSERT_TRUE(spinUntil([&] { return terminations == 1; }));
        EXPECT_EQ(cleanUps, 1);
        world.answerHelper();
        QCoreApplication::processEvents();
        EXPECT_EQ(terminations, 1);
        EXPECT_EQ(cleanUps, 1);
    }
}

// However the requests come together, one question at most, one teardown, one end.
TEST_F(QuitRoadTest, ASecondRequestDuringTheFirstStartsNothingNew) {
    struct Case {
        const char* name;
        std::function<void(QuitRoadTest&)> run;
    };
    const Case cases[] = {
        {"the user again while asked",
         [](QuitRoadTest& t) {
             t.world.setStatus(TunnelStatus::active);
             t.road->requestByUser();
             t.road->requestByUser();
             EXPECT_EQ(t.questions(), 1u);
             t.answerQuestion(Answer::confirm);
             ASSERT_TRUE(t.downPending());
         }},
        {"the system while the user is asked, who then confirms",
         [](QuitRoadTest& t) {
             t.world.setStatus(TunnelStatus::active);
             t.road->requestByUser();
             t.road->requestBySystem("SIGTERM");
             ASSERT_TRUE(t.downPending());
             t.answerQuestion(Answer::confirm);
             t.settle();
         }},
        {"the system while the user is asked, who then cancels",
         [](QuitRoadTest& t) {
             t.world.setStatus(TunnelStatus::active);
             t.road->requestByUser();
             t.road->requestBySystem("SIGTERM");
             ASSERT_TRUE(t.downPending());
             t.answerQuestion(Answer::cancel);
             EXPECT_EQ(t.road->state(), State::tearingDown);
         }},
        {"the user and the system while the user's teardown runs",
         [](QuitRoadTest& t) {
             t.confirmQuitWhileConnected();
             t.road->requestByUser();
             t.road->requestBySystem("SIGTERM");
             EXPECT_EQ(t.questions(), 1u);
             t.advance(QuitRoad::recheckDelay);
         }},
        {"the system and the user while the system's teardown runs",
         [](QuitRoadTest& t) {
             t.quit(false);
             t.road->requestBySystem("SIGINT");
             t.road->requestByUser();
             EXPECT_EQ(t.questions(), 0u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        road = makeRoad();
        terminations = cleanUps = downs = 0;
        world.display.shown.clear();
        c.run(*this);
        settle();
        EXPECT_EQ(downs, 1);
        EXPECT_EQ(world.helper->pendingTasks(), std::vector<std::string>{"down"}) << "one teardown";
        world.answerHelper();
        advance(QuitRoad::recheckDelay); // a user's quit ends no sooner
        ASSERT_TRUE(spinUntil([&] {
            settle();
            return terminations == 1;
        }));
        EXPECT_EQ(cleanUps, 0);
        EXPECT_LE(questions(), 1u);
    }
}

// A reconnection under way when the system ends the application is taken down once it is up, not
// left for the process's end.
TEST_F(QuitRoadTest, ATunnelComingUpDuringTheSystemQuitIsTakenDown) {
    world.setStatus(TunnelStatus::restarting);
    road->requestBySystem("SIGTERM");
    settle();
    EXPECT_TRUE(world.helper->calls.empty()) << "nothing to take down yet";
    world.setStatus(TunnelStatus::active);
    ASSERT_TRUE(downPending());
    world.answerHelper();
    ASSERT_TRUE(spinUntil([&] { return terminations == 1; }));
    EXPECT_EQ(cleanUps, 0);
    EXPECT_EQ(downs, 1);
}

// The event loop ending by another road (the session manager's end) with a tunnel up: the clean-up
// runs once; with nothing up, or after the quit's own end, it does not.
TEST_F(QuitRoadTest, TheEventLoopEndingWithATunnelUpCleansUpOnce) {
    road->eventLoopEnding();
    EXPECT_EQ(cleanUps, 0);

    road = makeRoad();
    world.setStatus(TunnelStatus::active);
    road->eventLoopEnding();
    road->eventLoopEnding();
    EXPECT_EQ(cleanUps, 1);
    EXPECT_EQ(terminations, 0) << "the loop is ending already";

    road = makeRoad();
    quit(false);
    advance(QuitRoad::teardownBound);
    ASSERT_EQ(cleanUps, 2);
    road->eventLoopEnding();
    EXPECT_EQ(cleanUps, 2);
}

// HalvernHelper runs as root, so a "down" that never answers cannot be stopped by its user. The quit
// still ends at its bound, through the clean-up, and the application's end that follows is not held
// up by the run still under way: the bridge lets it go.
TEST(QuitRoadWithAHungHelper, TheQuitAndTheEndStayWithinTheirBounds) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a helper that is not setuid root works for root only";
    AppTestWorld world(AppTestWorld::Options().deferred());
    const std::filesystem::path gate = world.dir.path / "gate";
    const std::filesystem::path record = world.dir.path / "record";
    const std::filesystem::path helper = world.dir.path / "HalvernHelper";
    std::ofstream{gate};
    std::ofstream(helper) << "#!/bin/sh\necho \"$1\" >> '" << record.string() << "'\ncat > /dev/null\n"
                          << "while [ -e '" << gate.string() << "' ]; do sleep 0.05; done\n"
                          << "echo ended >> '" << record.string() << "'\n";
    std::filesystem::permissions(helper, std::filesystem::perms::owner_all);
    world.makeRealHelper = [&](CrashReporter& reporter) {
        return std::make_unique<HVVPNHelper>(reporter, helper, world.dir.path / "support" / "reset_ipv6.sh");
    };
    world.create();
    auto readRecord = [&] { return testing::readFile(record); };

    int terminations = 0;
    int cleanUps = 0;
    QuitRoad road(*world.app, QuitRoad::Actions{[&] { ++terminations; }, [&] { ++cleanUps; }});
    world.setStatus(TunnelStatus::active);
    road.requestBySystem("SIGTERM");
    ASSERT_TRUE(spinUntil([&] {
        world.scheduler->runDue();
        return readRecord().find("down\n") != std::string::npos;
    })) << readRecord();
    world.scheduler->advance(QuitRoad::teardownBound);
    ASSERT_TRUE(spinUntil([&] { return terminations == 1; }));
    EXPECT_EQ(cleanUps, 1);

    QElapsedTimer ending;
    ending.start();
    world.app.reset();
    EXPECT_LT(ending.elapsed(), std::chrono::milliseconds(HVVPNHelper::endWait).count() + 500);

    // Let go, not stopped: every run started ends once the helper does.
    std::filesystem::remove(gate);
    EXPECT_TRUE(spinUntil([&] {
        std::istringstream lines(readRecord());
        int running = 0;
        for (std::string line; std::getline(lines, line);)
            running += line == "ended" ? -1 : 1;
        return running == 0;
    })) << readRecord();
}

} // namespace
} // namespace hv
