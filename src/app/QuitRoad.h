#pragma once

#include "common/Observable.h"
#include "common/Scheduler.h"
#include "vpn/TunnelStatus.h"

#include <QObject>
#include <chrono>
#include <functional>
#include <string>

namespace hv {

class HVAppManager;

// The one road out of the application: every way of ending takes the tunnel down first, then ends
// the event loop, and never takes longer than the bounds below.
//
// The user's quit asks while any tunnel or attempt is under way ("Quitting the application will
// disconnect you from the VPN"); "Disconnect" commits to ending. The system's quit (a signal, the
// session's end) asks nobody. Either way one teardown is started, and the application ends once the
// status is `inactive` (for the user's quit no sooner than recheckDelay after the answer). When the
// teardown failed (the status came back up after it began) or did not finish within teardownBound,
// the left-behind clean-up puts the machine back instead and the application ends all the same: a
// helper that refuses must not keep the process alive, nor ask the user again and again.
class QuitRoad final : public QObject {
    Q_OBJECT
public:
    enum class State {
        running,     // nobody asked to end
        asking,      // the user's quit waits for the answer to the question
        tearingDown, // the tunnel is coming down; the end follows
        ended,       // the event loop was asked to end; nothing happens any more
    };

    // The user's quit ends no sooner than this after "Disconnect".
    // The question asked before a quit that takes the tunnel down.
    static constexpr const char* kQuestionTitle = "Disconnect and quit?";
    static constexpr std::chrono::seconds recheckDelay{2};
    // How long a quit waits for the tunnel to come down before the clean-up takes over.
    static constexpr std::chrono::seconds teardownBound{5};

    struct Actions {
        // Ends the event loop.
        std::function<void()> terminate;
        // Puts back what a teardown that did not finish left (bounded by its own wait).
        std::function<void()> cleanUp;
    };

    QuitRoad(HVAppManager& appManager, Actions actions, QObject* parent = nullptr);
    ~QuitRoad() override;

    // The user's quit (tray, window menu, Ctrl+Q, closing the window without a tray).
    void requestByUser();
    // The system's quit: no question. `why` names it in the log ("SIGTERM", ...).
    void requestBySystem(const std::string& why);
    // The event loop is ending by a road that did not come through here: a tunnel still up is
    // cleaned up before the process goes.
    void eventLoopEnding();

    State state() const { return state_; }

private:
    void beginTeardown(bool byUser);
    void watch(TunnelStatus status);
    // Acts on the status now: starts the teardown, or ends once it is over or has failed.
    void step();
    // Ends the event loop once; after the clean-up when `cleanUp`.
    void end(bool cleanUp);
    // Nothing more happens: no watch, no timer.
    void stop();

    HVAppManager& appManager_;
    Actions actions_;
    State state_ = State::running;
    // The toggle that takes the tunnel down (or cancels the attempt) has been run.
    bool teardownStarted_ = false;
    // The status has left `active`/`activating` since that toggle: back there means it failed.
    bool comingDown_ = false;
    bool recheckPending_ = false;
    TimerId recheckTimer_ = 0;
    TimerId boundTimer_ = 0;
    Subscription statusWatch_;
};

} // namespace hv
