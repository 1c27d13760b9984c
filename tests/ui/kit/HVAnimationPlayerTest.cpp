#include "ui/kit/HVAnimationPlayer.h"

#include "QtTestSupport.h"

#include <gtest/gtest.h>
#include <vector>

using hv::testing::spinUntil;
using hv::ui::HVAnimationPlayer;

namespace {

// A shown window holding the players under test; a looping player in it serves as the clock for
// "time has passed" without sleeping.
struct Stage {
    QWidget window;
    HVAnimationPlayer* clock = new HVAnimationPlayer(&window);

    Stage() {
        window.resize(400, 200);
        clock->setGeometry(200, 0, 100, 100);
        clock->load("LOADER_NEW");
        clock->setLooping(true);
        window.show();
    }
    HVAnimationPlayer* player(const QString& name, bool looping = false) {
        auto* p = new HVAnimationPlayer(&window);
        p->setGeometry(0, 0, 100, 100);
        EXPECT_TRUE(p->load(name)) << name.toStdString();
        p->setLooping(looping);
        p->show();
        return p;
    }
    // Spins until the clock has shown `frames` more frames.
    void pass(int frames) {
        if (!clock->isPlaying())
            clock->play();
        int target = clock->renderedFrames() + frames;
        ASSERT_TRUE(spinUntil([&] { return clock->renderedFrames() >= target; }));
    }
};

TEST(HVAnimationPlayer, LoadsByNameAndRefusesWhatDoesNotShip) {
    HVAnimationPlayer player;
    EXPECT_TRUE(player.load("CLICK_NEW"));
    EXPECT_EQ(player.animationName(), "CLICK_NEW");
    for (const char* name : {"", "NO_SUCH_ANIMATION", "../colors"}) {
        EXPECT_FALSE(player.load(name)) << name;
        EXPECT_TRUE(player.animationName().isEmpty());
    }
    // Nothing loaded: play reports at once instead of leaving the caller waiting.
    std::vector<bool> calls;
    player.play([&](bool finished) { calls.push_back(finished); });
    EXPECT_EQ(calls, std::vector<bool>{false});
    EXPECT_FALSE(player.isPlaying());
}

TEST(HVAnimationPlayer, PlayOnceReportsFinishedOnceAfterTheLastFrame) {
    Stage stage;
    auto* player = stage.player("CLICK_NEW");
    std::vector<bool> calls;
    player->play([&](bool finished) { calls.push_back(finished); });
    EXPECT_TRUE(player->isPlaying());
    EXPECT_FALSE(player->isLooping());
    ASSERT_TRUE(spinUntil([&] { return !calls.empty(); }));
    EXPECT_EQ(calls, std::vector<bool>{true});
    EXPECT_FALSE(player->isPlaying());
    EXPECT_GT(player->renderedFrames(), 2);
    // A later stop has nothing left to report.
    player->stop();
    stage.pass(3);
    EXPECT_EQ(calls, std::vector<bool>{true});
}

TEST(HVAnimationPlayer, LoopingReportsOnlyWhenStopped) {
    Stage stage;
    auto* player = stage.player("CANCEL", true);
    std::vector<bool> calls;
    player->play([&](bool finished) { calls.push_back(finished); });
    // Well past one run of the animation (18 frames): still playing, nothing reported.
    ASSERT_TRUE(spinUntil([&] { return player->renderedFrames() > 30; }));
    EXPECT_TRUE(player->isPlaying());
    EXPECT_TRUE(calls.empty());
    player->stop();
    EXPECT_EQ(calls, std::vector<bool>{false});
    EXPECT_FALSE(player->isPlaying());
    int frames = player->renderedFrames();
    stage.pass(5);
    EXPECT_EQ(player->renderedFrames(), frames);
}

TEST(HVAnimationPlayer, PlayAgainEndsThePendingCompletionWithFalse) {
    Stage stage;
    auto* player = stage.player("CLICK_NEW");
    std::vector<int> calls; // +n finished, -n not, by play number
    player->play([&](bool finished) { calls.push_back(finished ? 1 : -1); });
    player->play([&](bool finished) { calls.push_back(finished ? 2 : -2); });
    EXPECT_EQ(calls, std::vector<int>{-1});
    ASSERT_TRUE(spinUntil([&] { return calls.size() == 2; }));
    EXPECT_EQ(calls, (std::vector<int>{-1, 2}));
}

TEST(HVAnimationPlayer, CompletionMayStartTheNextAnimationOnTheSamePlayer) {
    // The connection view chains click -> loader from the click's completion.
    Stage stage;
    auto* player = stage.player("CLICK_NEW");
    bool loaderStopped = false;
    player->play([&](bool) {
        ASSERT_TRUE(player->load("LOADER_NEW"));
        player->setLooping(true);
        player->play([&](bool finished) { loaderStopped = !finished; });
    });
    ASSERT_TRUE(
        spinUntil([&] { return player->animationName() == "LOADER_NEW" && player->renderedFrames() > 3; }));
    EXPECT_TRUE(player->isPlaying());
    player->stop();
    EXPECT_TRUE(loaderStopped);
}

TEST(HVAnimationPlayer, HiddenPlayerRendersNothingButAPlayOnceStillEnds) {
    Stage stage;
    auto* looping = stage.player("LOADER_NEW", true);
    auto* once = stage.player("CLICK_NEW");
    looping->hide();
    once->hide();
    bool finished = false;
    looping->play();
    once->play([&](bool done) { finished = done; });
    ASSERT_TRUE(spinUntil([&] { return finished; }));
    stage.pass(5);
    EXPECT_EQ(looping->renderedFrames(), 0);
    EXPECT_EQ(once->renderedFrames(), 0);
    EXPECT_TRUE(looping->isPlaying());

    looping->show();
    ASSERT_TRUE(spinUntil([&] { return looping->renderedFrames() > 3; }));
}

TEST(HVAnimationPlayer, MinimisedWindowStopsRenderingUntilRestored) {
    Stage stage;
    auto* looping = stage.player("LOADER_NEW", true);
    looping->play();
    ASSERT_TRUE(spinUntil([&] { return looping->renderedFrames() > 2; }));

    QWidget other; // the clock must keep running in a window that stays up
    auto* clock = new HVAnimationPlayer(&other);
    clock->resize(50, 50);
    clock->load("LOADER_NEW");
    clock->setLooping(true);
    other.show();
    clock->play();

    stage.window.setWindowState(Qt::WindowMinimized);
    int frames = looping->renderedFrames();
    int target = clock->renderedFrames() + 6;
    ASSERT_TRUE(spinUntil([&] { return clock->renderedFrames() >= target; }));
    EXPECT_EQ(looping->renderedFrames(), frames);

    stage.window.setWindowState(Qt::WindowNoState);
    ASSERT_TRUE(spinUntil([&] { return looping->renderedFrames() > frames + 2; }));
}

} // namespace
