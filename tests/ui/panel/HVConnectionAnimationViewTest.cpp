#include "ui/dashboard/panel/HVConnectionAnimationView.h"

#include "PanelTestSupport.h"
#include "QtTestSupport.h"
#include "WidgetInput.h"
#include "ui/dashboard/panel/HVAnimationStack.h"
#include "ui/kit/HVAnimationPlayer.h"

#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>
#include <variant>

using namespace hv;
using namespace hv::ui;
using hv::testing::PanelFixture;
using hv::testing::runQueuedTasks;
using hv::testing::spinUntil;

namespace {

using S = TunnelStatus;
// A step of a sequence: publish a status, or let the play-once animations now playing end, the
// oldest first (as they would: the one started first ends first).
struct End {};
using Step = std::variant<S, End>;

struct AnimationFixture : PanelFixture<HVConnectionAnimationView> {
    AnimationFixture() { make(); }

    std::vector<HVAnimationPlayer*> players() const { return view->animationStack().players(); }
    HVAnimationPlayer* top() const { return players().empty() ? nullptr : players().back(); }
    QString label(const char* name) const { return view->findChild<QLabel*>(name)->text(); }
    // Names of the players still playing, bottom to top; "~" marks a looping one.
    QStringList playing() const {
        QStringList names;
        for (auto* p : players())
            if (p->isPlaying())
                names << p->animationName() + (p->isLooping() ? "~" : "");
        return names;
    }
    void endPlayOnce() {
        std::vector<QPointer<HVAnimationPlayer>> once;
        for (auto* p : players())
            if (p->isPlaying() && !p->isLooping())
                once.emplace_back(p);
        // Stopping reports "not finished", which every step here treats like the end.
        for (auto& p : once)
            if (p && p->isPlaying())
                p->stop();
        runQueuedTasks();
    }
    void run(const std::vector<Step>& steps) {
        for (const Step& step : steps) {
            if (auto* status = std::get_if<S>(&step))
                publish(*status);
            else
                endPlayOnce();
        }
    }
};

const End end;

struct Case {
    const char* name;
    std::vector<Step> steps;
    QStringList playing; // what still plays afterwards, bottom to top
    QString top;         // the animation the user sees on top
    QString status;      // the status line
    QString encryption;  // the line about encryption
    QString gradient;
};

const QString exposed = "Your internet traffic is exposed";

TEST(HVConnectionAnimationView, StatusSequencesPlayTheirAnimations) {
    const std::vector<Case> cases = {
        {"opens inactive", {}, {"INTRO_NEW"}, "INTRO_NEW", "Not Connected", exposed, "Gradient_orange"},
        {"click",
         {end, S::activating},
         {"CLICK_NEW"},
         "CLICK_NEW",
         "Not Connected",
         "Establishing encrypted tunnel...",
         "Gradient_orange"},
        {"click then loader",
         {end, S::activating, end},
         {"LOADER_NEW~"},
         "LOADER_NEW",
         "Connecting...",
         "Establishing encrypted tunnel...",
         "Gradient_orange"},
        {"connected",
         {end, S::activating, end, S::active},
         {"GREEN_NEW"},
         "GREEN_NEW",
         "Connected",
         "Your internet traffic is encrypted",
         "Gradient_green"},
        {"disconnecting",
         {end, S::activating, end, S::active, end, S::waiting},
         {"GREEN_OUT"},
         "GREEN_OUT",
         "Disconnecting...",
         exposed,
         "Gradient_orange"},
        {"disconnect loader",
         {end, S::activating, end, S::active, end, S::waiting, end},
         {"LOADER_NEW~"},
         "LOADER_NEW",
         "Disconnecting...",
         exposed,
         "Gradient_orange"},
        {"disconnected",
         {end, S::activating, end, S::active, end, S::waiting, end, S::inactive},
         {"INTRO_NEW"},
         "INTRO_NEW",
         "Not Connected",
         exposed,
         "Gradient_orange"},
        {"tunnel gone while active",
         {end, S::activating, end, S::active, end, S::inactive},
         {"GREEN_OUT"},
         "GREEN_OUT",
         "Not Connected",
         exposed,
         "Gradient_orange"},
        // Cancel: the connecting loader goes on under the cancel animation until that one ends.
        {"cancel",
         {end, S::activating, end, S::deactivating},
         {"LOADER_NEW~", "CANCEL"},
         "CANCEL",
         "Disconnecting...",
         exposed,
         "Gradient_orange"},
        {"cancel loader",
         {end, S::activating, end, S::deactivating, end},
         {"LOADER_NEW~"},
         "LOADER_NEW",
         "Disconnecting...",
         exposed,
         "Gradient_orange"},
        {"cancelled",
         {end, S::activating, end, S::deactivating, end, S::inactive},
         {"INTRO_NEW"},
         "INTRO_NEW",
         "Not Connected",
         exposed,
         "Gradient_orange"},
        // A failed attempt does not leave the loader frozen on the button: it comes to rest "off".
        {"failed attempt",
         {end, S::activating, end, S::inactive},
         {"INTRO_NEW"},
         "INTRO_NEW",
         "Not Connected",
         exposed,
         "Gradient_orange"},
        // The cancel animation ends after the tunnel is already down: no loader.
        {"cancel ends after inactive",
         {end, S::activating, end, S::deactivating, S::inactive, end},
         {},
         "INTRO_NEW",
         "Not Connected",
         exposed,
         "Gradient_orange"},
        // The tunnel being made again is not a connected button.
        {"reasserting reconnects",
         {end, S::activating, end, S::active, end, S::reasserting, S::restarting},
         {"LOADER_NEW~"},
         "LOADER_NEW",
         "Reconnecting...",
         "Establishing encrypted tunnel...",
         "Gradient_orange"},
        // ... but is remembered: leaving it is not leaving `active`, so the intro plays, not GREEN_OUT.
        {"reasserting remembered",
         {end, S::activating, end, S::active, end, S::reasserting, S::inactive},
         {"INTRO_NEW"},
         "INTRO_NEW",
         "Not Connected",
         exposed,
         "Gradient_orange"},
        // A click that ends after its attempt has failed, or after the tunnel is already up (a window
        // nobody looked at, a fast tunnel), starts no "Connecting..." loader.
        {"click ends after failure",
         {end, S::activating, S::inactive, end},
         {},
         "INTRO_NEW",
         "Not Connected",
         exposed,
         "Gradient_orange"},
        {"click cut short by success",
         {end, S::activating, S::active},
         {"GREEN_NEW"},
         "GREEN_NEW",
         "Connected",
         "Your internet traffic is encrypted",
         "Gradient_green"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AnimationFixture f;
        f.run(c.steps);
        EXPECT_EQ(f.playing(), c.playing);
        ASSERT_NE(f.top(), nullptr);
        EXPECT_EQ(f.top()->animationName(), c.top);
        EXPECT_EQ(f.label("connectionStatusLabel"), c.status);
        EXPECT_EQ(f.label("encryptionStatusLabel"), c.encryption);
        EXPECT_EQ(f.view->backgroundImageName(), c.gradient);
    }
}

// What the button looks like, read from its pixels: the colour of the power mark, how much of the
// ring around the disc is drawn white (a loader's arc, or the full ring of a tunnel that is up), and
// the glow behind it.
struct AnimationLook {
    QString mark;  // "orange", "amber", "green" or "none"
    QString disc;  // "white" where the button is drawn
    int whiteRing; // of 12 points around the ring, how many are white
    QString glow;  // "orange" or "green"
};

QString colourName(QColor c) {
    // The faint track is white at a third over the glow: tinted, not white.
    if (std::min({c.red(), c.green(), c.blue()}) > 230)
        return "white";
    if (c.hsvSaturation() < 40)
        return "none";
    const int hue = c.hsvHue();
    if (hue < 28)
        return "orange";
    if (hue < 50)
        return "amber";
    if (hue > 120 && hue < 180)
        return "green";
    return "other";
}

AnimationLook lookOf(const HVConnectionAnimationView& view) {
    auto* area = view.findChild<QWidget*>("animationArea");
    auto* animation = view.findChild<QWidget*>("animationView");
    const QImage image = area->grab().toImage();
    const QPoint centre = animation->geometry().center() + QPoint(1, 1); // the 196 x 196 animation's 98, 98
    auto at = [&](double dx, double dy) {
        return image.pixelColor(centre + QPoint(int(std::lround(dx)), int(std::lround(dy))));
    };
    AnimationLook look;
    look.mark = colourName(at(0, -12)); // the power mark's bar
    look.disc = colourName(at(40, 0));  // the disc between the mark and the ring
    look.whiteRing = 0;
    for (int i = 0; i < 12; ++i) {
        const double angle = i * M_PI / 6;
        if (colourName(at(80 * std::cos(angle), 80 * std::sin(angle))) == "white")
            ++look.whiteRing;
    }
    look.glow = colourName(at(0, 90)); // beyond the ring, inside the glow
    return look;
}

// A step of a timed sequence: publish a status, or wait until the animations that play once have
// played out by themselves (their last frame is what stays).
struct Settle {};
using TimedStep = std::variant<S, Settle>;

bool playOnceRunning(const AnimationFixture& f) {
    for (auto* p : f.players())
        if (p->isPlaying() && !p->isLooping())
            return true;
    return false;
}

// Whatever the order and the pace of the statuses, once the animations have played out the button
// shows its status: off (orange mark, no white arc) for inactive, on (green mark, full white ring)
// for active, and a running loader while anything is under way.
TEST(HVConnectionAnimationView, TheFrameAtRestMatchesTheStatus) {
    const Settle settle;
    struct Case {
        const char* name;
        std::vector<TimedStep> steps;
    };
    const std::vector<Case> cases = {
        {"opens inactive", {}},
        {"connected", {S::activating, settle, S::active}},
        {"disconnected", {S::activating, settle, S::active, settle, S::waiting, settle, S::inactive}},
        {"fast disconnect", {S::activating, settle, S::active, settle, S::waiting, S::inactive}},
        {"disconnect right after connecting", {S::activating, settle, S::active, S::waiting, S::inactive}},
        {"failed attempt", {S::activating, settle, S::inactive}},
        {"failed during the click", {S::activating, S::inactive}},
        {"cancelled", {S::activating, settle, S::deactivating, settle, S::inactive}},
        {"fast cancel", {S::activating, settle, S::deactivating, S::inactive}},
        {"cancelled while validating",
         {S::activating, settle, S::deactivating, S::waiting, settle, S::inactive}},
        {"tunnel gone", {S::activating, settle, S::active, settle, S::inactive}},
        {"connected at once", {S::activating, S::active}},
        {"reconnect to another location",
         {S::activating, settle, S::active, settle, S::waiting, S::inactive, S::activating, settle,
          S::active}},
        {"connecting", {S::activating, settle}},
        {"disconnecting", {S::activating, settle, S::active, settle, S::waiting, settle}},
        {"cancelling", {S::activating, settle, S::deactivating, settle}},
        {"reasserting", {S::activating, settle, S::active, settle, S::reasserting, settle}},
        {"reasserted", {S::activating, settle, S::active, settle, S::reasserting, settle, S::active}},
    };
    // All cases run side by side, so the waits for the animations overlap.
    std::vector<std::unique_ptr<AnimationFixture>> fixtures;
    std::vector<std::size_t> next(cases.size(), 0);
    for (std::size_t i = 0; i < cases.size(); ++i)
        fixtures.push_back(std::make_unique<AnimationFixture>());
    auto advance = [&] {
        bool done = true;
        for (std::size_t i = 0; i < cases.size(); ++i) {
            AnimationFixture& f = *fixtures[i];
            const auto& steps = cases[i].steps;
            while (next[i] < steps.size()) {
                if (std::holds_alternative<Settle>(steps[next[i]])) {
                    if (playOnceRunning(f))
                        break;
                } else {
                    f.publish(std::get<S>(steps[next[i]]));
                }
                ++next[i];
            }
            done = done && next[i] == steps.size() && !playOnceRunning(f);
        }
        return done;
    };
    ASSERT_TRUE(hv::testing::spinUntil(advance));
    runQueuedTasks();

    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        AnimationFixture& f = *fixtures[i];
        const S status = f.app().tunnelStatus();
        const AnimationLook look = lookOf(*f.view);
        EXPECT_EQ(look.disc, "white");
        const QStringList loaders = f.playing().filter("LOADER_NEW~");
        if (status == S::inactive) {
            EXPECT_EQ(look.mark, "orange");
            EXPECT_EQ(look.whiteRing, 0) << "an arc or ring is left on the button";
            EXPECT_EQ(look.glow, "orange");
            EXPECT_TRUE(loaders.isEmpty());
            EXPECT_EQ(f.label("connectionStatusLabel"), "Not Connected");
        } else if (status == S::active) {
            EXPECT_EQ(look.mark, "green");
            EXPECT_EQ(look.whiteRing, 12);
            EXPECT_EQ(look.glow, "green");
            EXPECT_TRUE(loaders.isEmpty());
            EXPECT_EQ(f.label("connectionStatusLabel"), "Connected");
        } else {
            EXPECT_EQ(loaders.size(), 1) << "something is under way: one loader runs";
            EXPECT_EQ(look.mark, "amber");
            EXPECT_EQ(look.glow, "orange");
        }
    }
}

// The dashboard opens with the intro playing: its very first frame already shows the button, not
// an empty glow (a busy start holds that first frame for seconds).
TEST(HVConnectionAnimationView, TheButtonIsDrawnFromTheFirstFrame) {
    AnimationFixture f;
    ASSERT_EQ(f.playing(), QStringList{"INTRO_NEW"});
    const AnimationLook look = lookOf(*f.view);
    EXPECT_EQ(look.disc, "white");
    EXPECT_EQ(look.mark, "orange");
    EXPECT_EQ(look.glow, "orange");
}

// The statuses the VPN core does not set today still say what they mean rather than showing a
// connected button.
TEST(HVConnectionAnimationView, CancellingAndReassertingSayWhatHappens) {
    AnimationFixture f;
    f.run({end, S::activating, end, S::deactivating});
    EXPECT_EQ(f.label("connectionStatusLabel"), "Disconnecting...");
    for (S status : {S::reasserting, S::restarting}) {
        AnimationFixture r;
        r.run({end, S::activating, end, S::active, end, status});
        EXPECT_EQ(r.label("connectionStatusLabel"), "Reconnecting...") << toString(status);
        EXPECT_EQ(r.playing(), QStringList{"LOADER_NEW~"}) << toString(status);
    }
}

TEST(HVConnectionAnimationView, RemembersEveryStatusAndTheLastAnimationLoaded) {
    AnimationFixture f;
    EXPECT_EQ(f.view->animation(), "LOADER_NEW");
    for (S status : {S::activating, S::reasserting, S::restarting, S::waiting, S::inactive}) {
        f.publish(status);
        EXPECT_EQ(f.view->previousTunnelStatus(), status);
    }
    // GREEN_OUT was the waiting step's; the inactive step loads nothing into it.
    EXPECT_EQ(f.view->animation(), "GREEN_OUT");
}

TEST(HVConnectionAnimationView, EachStatusRunsItsOwnStepInTheOrderPublished) {
    AnimationFixture f;
    f.endPlayOnce();
    // Published from another thread back to back, before the main thread runs anything.
    std::thread publisher([&] {
        for (S status : {S::activating, S::deactivating, S::inactive})
            f.app().connection().setStatusForTesting(status);
    });
    publisher.join();
    ASSERT_TRUE(spinUntil([&] { return f.view->previousTunnelStatus() == S::inactive; }));
    runQueuedTasks();
    QStringList shown;
    for (auto* p : f.players())
        shown << p->animationName();
    // The click, the cancel on top of it and the intro on top of that: none was skipped.
    EXPECT_EQ(shown, (QStringList{"INTRO_NEW", "CLICK_NEW", "CANCEL", "INTRO_NEW"}));
    EXPECT_EQ(f.label("connectionStatusLabel"), "Not Connected");
}

TEST(HVConnectionAnimationView, AnimationsEndByThemselvesOnTheirOwnTime) {
    AnimationFixture f;
    f.publish(S::activating);
    // The click plays out by itself and hands over to the looping loader.
    ASSERT_TRUE(spinUntil([&] { return f.playing() == QStringList{"LOADER_NEW~"}; }));
    EXPECT_EQ(f.label("connectionStatusLabel"), "Connecting...");
    f.publish(S::active);
    ASSERT_TRUE(spinUntil([&] { return f.playing().isEmpty(); }));
    // Once the green animation has finished it alone remains: its last frame is the resting look.
    ASSERT_TRUE(spinUntil([&] { return f.players().size() == 1; }));
    EXPECT_EQ(f.top()->animationName(), "GREEN_NEW");
}

// The button is a circle: a click on the white corner of its square does nothing, one inside the
// circle toggles the connection.
TEST(HVConnectionAnimationView, AClickInsideTheCircleTogglesTheConnection) {
    AnimationFixture f;
    auto* button = f.view->findChild<QPushButton*>("connectionButton");
    ASSERT_EQ(button->width(), HVConnectionAnimationView::animationSide);
    ASSERT_EQ(f.app().tunnelStatus(), S::inactive);
    hv::test::clickAt(button, {8, 8});
    hv::test::clickAt(button, {button->width() - 8, button->height() - 8});
    EXPECT_EQ(f.app().tunnelStatus(), S::inactive);
    hv::test::clickAt(button, button->rect().center());
    EXPECT_NE(f.app().tunnelStatus(), S::inactive);
}

long residentKiB() {
    QFile statm("/proc/self/statm");
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    auto fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

// A day of reconnects: players that ended under newer ones are released, so neither the widgets nor
// the memory grow with the number of connections.
TEST(HVConnectionAnimationView, ManyConnectionsLeavePlayersAndMemoryBounded) {
    AnimationFixture f;
    auto cycle = [&] {
        f.run({S::activating, end, S::active, end, S::waiting, end, S::inactive, end});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    for (int i = 0; i < 50; ++i)
        cycle();
    long before = residentKiB();
    size_t most = 0;
    for (int i = 0; i < 500; ++i) {
        cycle();
        most = std::max(most, size_t(f.view->findChildren<HVAnimationPlayer*>().size()));
        // A loader left looping under a newer animation would cost frames for the rest of the day.
        ASSERT_EQ(f.playing(), QStringList{}) << "cycle " << i;
    }
    // Each cycle makes five players; kept, 500 cycles would hold 2500 of them. A handful stay: the
    // ones a single cycle can still show.
    EXPECT_LE(most, size_t(8));
    // Kept players would hold their 196 x 196 frames (150 KiB each): hundreds of MiB.
    EXPECT_LT(residentKiB() - before, 32 * 1024);
    EXPECT_EQ(f.label("connectionStatusLabel"), "Not Connected");
}

} // namespace
