/*
 * Drives HVAnimationPlayer in shown Qt windows and compares what it paints with frames rlottie
 * renders from the same bundled JSON resource. Stage owns a window with a looping clock player, so
 * tests wait on rendered frames rather than sleeping. referenceFrames and shownFrame together turn
 * a grab of a player into a frame index. The tests cover loading by name, the completion
 * callback's single true or false report, frame order and timing, looping, replaying, chaining
 * from a completion, and rendering paused while hidden or minimised.
 */
#include "ui/kit/HVAnimationPlayer.h"

#include "QtTestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <gtest/gtest.h>
#include <rlottie.h>
#include <vector>

using hv::testing::spinUntil;
using hv::ui::HVAnimationPlayer;

namespace {

// A shown window holding the players under test; a looping player in it serves as the clock for
// "time has passed" without sleeping.
struct Stage {
    QWidget window;
    // Parented to the window, so destroying the window deletes it, as it does every player that
    // player() creates.
    HVAnimationPlayer* clock = new HVAnimationPlayer(&window);

    Stage() {
        window.resize(400, 200);
        // The clock sits at x 200, clear of the players that player() places at the origin, so it
        // never covers them.
        clock->setGeometry(200, 0, 100, 100);
        clock->load("LOADER_NEW");
        clock->setLooping(true);
        window.show();
    }
    // Returns a shown 100 by 100 player at the window's origin; a failed load is recorded as a
    // test failure but the player is still returned.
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
        // The constructor loads the clock without playing it, so the first call to pass starts it.
        if (!clock->isPlaying())
            clock->play();
        // The target counts from the frames rendered at entry, so pass(3) waits for three frames
        // after the call, not three in total.
        int target = clock->renderedFrames() + frames;
        // On timeout this ASSERT returns only from pass, so the calling test records the failure
        // and carries on.
        ASSERT_TRUE(spinUntil([&] { return clock->renderedFrames() >= target; }));
    }
};

// The animation's frames as rlottie draws them `pixels` square, to tell which one a player shows.
std::vector<QImage> referenceFrames(const QString& name, int pixels) {
    QFile file(QStringLiteral(":/animations/%1.json").arg(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    // A missing resource or unparsable JSON gives a null animation; the loop guard then returns an
    // empty vector.
    auto animation = rlottie::Animation::loadFromData(file.readAll().toStdString(), "", "", false);
    std::vector<QImage> frames;
    for (size_t i = 0; animation && i < animation->totalFrame(); ++i) {
        // The same format shownFrame converts its grab to, so QImage equality compares like with
        // like.
        QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
        // The stride is bytesPerLine, so any padding Qt adds at the end of each row is stepped
        // over.
        rlottie::Surface surface(reinterpret_cast<uint32_t*>(image.bits()), size_t(pixels), size_t(pixels),
                                 size_t(image.bytesPerLine()));
        animation->renderSync(i, surface);
        frames.push_back(image);
    }
    return frames;
}

// The index of the frame the player shows now, or -1 when it shows none of them.
int shownFrame(HVAnimationPlayer& player, const std::vector<QImage>& frames) {
    // grab renders at the device pixel ratio, which is why the caller sizes the references to 100
    // times that ratio.
    QImage shown = player.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (size_t i = 0; i < frames.size(); ++i) {
        // Pixels must match exactly; any scaling or blending difference matches no frame and ends
        // in -1.
        if (shown == frames[i])
            return int(i);
    }
    return -1;
}

TEST(HVAnimationPlayer, LoadsByNameAndRefusesWhatDoesNotShip) {
    HVAnimationPlayer player;
    EXPECT_TRUE(player.load("CLICK_NEW"));
    EXPECT_EQ(player.animationName(), "CLICK_NEW");
    // Empty, unknown and path-like names all fail and leave no name loaded, even right after a
    // successful load.
    for (const char* name : {"", "NO_SUCH_ANIMATION", "../colors"}) {
        EXPECT_FALSE(player.load(name)) << name;
        EXPECT_TRUE(player.animationName().isEmpty());
    }
    // Nothing loaded: play reports at once instead of leaving the caller waiting.
    std::vector<bool> calls;
    // With nothing loaded, the completion runs before play returns, so calls is already filled on
    // the next line.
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
    // More than two frames drawn shows it actually animated rather than jumping straight to the
    // end.
    EXPECT_GT(player->renderedFrames(), 2);
    // A later stop has nothing left to report.
    player->stop();
    // Three clock frames after stop leave room for a late callback, yet calls must still hold one
    // entry.
    stage.pass(3);
    EXPECT_EQ(calls, std::vector<bool>{true});
}

TEST(HVAnimationPlayer, ShowsTheFilesFramesInOrderNoneBeforeItsTimeAndEndsOnTheLast) {
    Stage stage;
    auto* player = stage.player("CLICK_NEW"); // 15 frames at 30 fps, no two alike
    // References are rendered at the player's size in device pixels, for example 200 square at a
    // ratio of 2.
    const auto frames = referenceFrames("CLICK_NEW", int(std::lround(100 * player->devicePixelRatioF())));
    ASSERT_EQ(frames.size(), 15u);

    struct Shown {
        int frame;
        qint64 ms;
    };
    std::vector<Shown> shown;
    bool finished = false;
    QElapsedTimer sincePlay;
    sincePlay.start();
    player->play([&](bool done) { finished = done; });
    // A grab is taken only when renderedFrames changes, so each render is recorded once, along
    // with its time since play.
    int seen = 0;
    ASSERT_TRUE(spinUntil([&] {
        if (player->renderedFrames() != seen) {
            seen = player->renderedFrames();
            shown.push_back({shownFrame(*player, frames), sincePlay.elapsed()});
        }
        return finished;
    }));

    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front().frame, 0);
    EXPECT_EQ(shown.back().frame, 14);
    for (size_t i = 0; i < shown.size(); ++i) {
        ASSERT_GE(shown[i].frame, 0) << "not a frame of the file, #" << i;
        // Frame n may not appear before n * 1000 / 30 ms in integer division; frame 14, for
        // example, not before 466 ms.
        EXPECT_GE(shown[i].ms, shown[i].frame * 1000 / 30) << "frame " << shown[i].frame << " early";
        if (i > 0) {
            // Strictly increasing, so no frame repeats or goes backwards, though frames may be
            // skipped.
            EXPECT_GT(shown[i].frame, shown[i - 1].frame);
        }
    }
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
    // stop reports false at once, before returning.
    EXPECT_EQ(calls, std::vector<bool>{false});
    EXPECT_FALSE(player->isPlaying());
    int frames = player->renderedFrames();
    stage.pass(5);
    // The clock advanced five frames while the stopped player drew none.
    EXPECT_EQ(player->renderedFrames(), frames);
}

TEST(HVAnimationPlayer, PlayAgainEndsThePendingCompletionWithFalse) {
    Stage stage;
    auto* player = stage.player("CLICK_NEW");
    std::vector<int> calls; // +n finished, -n not, by play number
    player->play([&](bool finished) { calls.push_back(finished ? 1 : -1); });
    // Calling play again before the first run finishes ends the first completion at once with
    // false; only the second run reports true.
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
    // Loading and playing again from inside the completion must work; the inner completion flags a
    // stop, which is reported as false.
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
    // Neither hidden player drew a frame, yet the play-once completion fired with true and the
    // looping one still counts as playing.
    EXPECT_EQ(looping->renderedFrames(), 0);
    EXPECT_EQ(once->renderedFrames(), 0);
    EXPECT_TRUE(looping->isPlaying());

    // Showing it again resumes drawing with no further call to play.
    looping->show();
    ASSERT_TRUE(spinUntil([&] { return looping->renderedFrames() > 3; }));
}

TEST(HVAnimationPlayer, MinimisedWindowStopsRenderingUntilRestored) {
    Stage stage;
    auto* looping = stage.player("LOADER_NEW", true);
    looping->play();
    ASSERT_TRUE(spinUntil([&] { return looping->renderedFrames() > 2; }));

    // Minimising stage.window would also halt Stage's own clock, so a second window supplies the
    // time base.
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
    // Six frames of the other window's clock passed with no new frame from the minimised one.
    EXPECT_EQ(looping->renderedFrames(), frames);

    stage.window.setWindowState(Qt::WindowNoState);
    // Restoring the window resumes drawing without another call to play.
    ASSERT_TRUE(spinUntil([&] { return looping->renderedFrames() > frames + 2; }));
}

} // namespace
