#pragma once

#include "common/Generations.h"
#include "common/Observable.h"
#include "common/Scheduler.h"
#include "foundation/HVVPNSession.h"
#include "vpn/HVErrorsCompletion.h"
#include "vpn/HVVPNManagerConfig.h"
#include "vpn/TunnelConnectionStage.h"
#include "vpn/TunnelStatus.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hv {

class ConnectAttempt;
class CrashReporter;
class HVConnetionValidator;
class HVKeyManager;
class HVServerManager;
class HVTunnelCandidates;
class HVVPNManager;
class HVVpnTunnelsManager;
class SettingsStore;

// The one owner of the connection. Everything that starts, ends or rebuilds it is one of its
// commands: connect (to the stored choice, or to a new one), disconnect, cancel the attempt under
// way, and reconnect for a reason. It alone changes the status and the stage that the window, the
// tray and the quit road follow, and it numbers the runs: each connect, disconnect and reconnect
// begins a new one (see Generations), so an answer, tick or pause of an earlier run does nothing.
//
// A connect is one ConnectAttempt, read top to bottom in ConnectAttempt.cpp, from the key check to
// "active"; a cancel is finished by the attempt at whatever step it reached. Once active, the
// controller watches the tunnel: the public address every 3 s (a failed query counts only when the
// handshake is stale too, and the fourth such failure rebuilds the tunnel), every 3 s whether the
// link is still this user's and the resolver still the tunnel's, and the tunnel's pieces
// (TunnelIntegrity; a piece taken away rebuilds it, one taken away again right after ends it with the
// user told).
//
// Whatever a "down" answered, the status is then what the machine holds: this user's own live tunnel
// is "Connected", another user's tunnel, or none, is not. Only a whole tunnel reads "Connected": one
// an attempt validated and gave its DNS server stays so, watched whole (its resolver too) as any
// active tunnel; one no attempt finished (a run given up on brought it up late) is asked down again
// while another run holds it, then completed by an attempt from its validation on. A tunnel a
// disconnect left up stays the user's disconnect: its going away later (a "down" given up on that
// ended since) is that disconnect's end, told as such, and nothing builds it again. An "up" that
// HalvernHelper did not answer in time may still bring this user's tunnel up afterwards: while not
// connected, that is looked for every period and taken down, until that run cannot be going any more
// (lateUpWindow).
//
// Main thread only: the bridge, the validator, the data layer and the scheduler all answer there.
class ConnectionController final : public HVVPNSession {
public:
    // Shows an alert with a title and the errors (the application's alert presenter).
    using AlertPresenter = std::function<void(const std::string& title, const ApiErrors& errors)>;

    // The subscription test and its hand-off (the profile manager and the coordinator). Without it
    // every account counts as subscribed.
    struct SubscriptionGate {
        std::function<bool()> isSubscriptionExpired;
        std::function<void()> handleSubscriptionExpired;
    };

    static constexpr std::chrono::seconds watchdogInterval{3};
    // How long the look for a tunnel an "up" given up on brings up late goes on. That run waits at
    // most 10 s for the tunnel's lock (HalvernHelper's lock wait), then runs the up's steps, each
    // program it waits on with a deadline of its own (30 s: the userspace daemon's socket, wg setconf,
    // the fwmark read, and as many again for the undo of a step that failed): it ends within about
    // three minutes of its start. Five minutes leave room for a loaded machine. Counted in looks,
    // not on the clock: a suspend stops HalvernHelper's deadlines too.
    static constexpr std::chrono::seconds lateUpWindow{300};
    static constexpr std::chrono::seconds failoverPause{2};
    static constexpr int watchdogFailureLimit = 4;
    // Pieces of the tunnel lost again this soon after a rebuild that put them back: whatever removes
    // them would go on doing it, each rebuild a gap in the clear, so the tunnel ends and the user is told.
    static constexpr std::chrono::seconds piecesLostAgainWindow{60};
    // A "down" that found the tunnel busy with another run is asked once more after this pause.
    static constexpr std::chrono::seconds busyRetryPause{2};
    static constexpr int busyRetries = 1;
    // The alert of a "down" that left this user's tunnel up, when its caller asked for no answer.
    static constexpr const char* stillConnectedTitle = "VPN Still Connected";
    static constexpr const char* disconnectedTitle = "VPN Disconnected";

    // Why the tunnel is built again; each reason has its own way (see reconnect()).
    enum class Reason {
        // The watchdog: the tunnel stopped working or lost a piece. After 2 s, from the first
        // candidate (the one in use may be the dead one); a failure shows "Connection Failed".
        tunnelFailed,
        // The user's filtering tier changed, which applies only to a new tunnel: after 1 s, the same
        // server again; a failure shows "Connect Error".
        userRequest,
        // The user chose another location: the whole connect at once, the completion hears its end.
        newChoice,
    };

    ConnectionController(HVVPNManager& choice, HVVpnTunnelsManager& tunnel, HVServerManager& catalogue,
                         HVTunnelCandidates& candidates, HVKeyManager& keys, HVConnetionValidator& validator,
                         SettingsStore& settings, Scheduler& scheduler, CrashReporter& crashReporter);
    ~ConnectionController() override;
    ConnectionController(const ConnectionController&) = delete;
    ConnectionController& operator=(const ConnectionController&) = delete;

    void setSubscriptionGate(SubscriptionGate gate) { gate_ = std::move(gate); }
    void setAlertPresenter(AlertPresenter presenter) { alertPresenter_ = std::move(presenter); }

    // Published values; assignments are delivered on the main thread, also when unchanged. Only the
    // controller changes them.
    OwnedObservable<TunnelStatus, ConnectionController> tunnelStatus{TunnelStatus::inactive};
    OwnedObservable<TunnelConnectionStage, ConnectionController> tunnelConnectionStage{
        TunnelConnectionStage::preparing};

    // Connects to the stored choice: key, catalogue, candidates, then the tunnel, validated, with its
    // DNS. The completion gets the errors of a failed or cancelled connect, nothing when the
    // subscription gate stops it, and is not called on success (the status becomes `active`).
    void connect(HVErrorsCompletion completion);
    // Stores the choice (nothing: the automatic location) and connects to it; an active tunnel is
    // taken down first.
    void connectTo(std::optional<HVVPNManagerConfig> choice, HVErrorsCompletion completion);
    // On the main loop, after whatever runs now: the tunnel down and DNS and IPv6 restored. The
    // completion gets the reason when this user's tunnel is still up afterwards, else the bridge's
    // error, if any. A "down" that found the tunnel busy is asked once more first.
    void disconnect(HVErrorsCompletion completion);
    void disconnect() override { disconnect(HVErrorsCompletion{}); }
    // Cancels the attempt under way (`deactivating`); it ends at the step it reached.
    void cancel();
    // Down and, by the reason's way, up again. A tunnel that could not be taken down is not built
    // again on top of itself, and a connect or disconnect asked for meanwhile wins. `detail` is
    // logged once the tunnel is active again.
    void reconnect(Reason reason, std::string detail = {}, HVErrorsCompletion completion = {});

    // Tries the tunnel's candidates from its current index, as a reconnect does; tests of the tunnel
    // half of an attempt start here.
    void connectToCandidates(HVErrorsCompletion completion);

    // Logout: the choice forgets the user's (the tunnel is not touched).
    void clear() override;

    // Counts the commands asked of the controller from outside (connect, connectTo, disconnect, cancel,
    // reconnect): one who drives the connection on its own (the key renewal) knows by it whether the
    // user asked for something meanwhile.
    std::uint64_t commandsAsked() const { return commandsAsked_; }

    int networkFailureCount() const { return networkFailureCount_; }
    bool isWatchdogRunning() const { return watchdogTimer_ != 0; }
    // Puts the status or stage in a given state without a tunnel behind it, for tests of what follows;
    // `active` as an attempt leaves it, its tunnel whole.
    void setStatusForTesting(TunnelStatus status) {
        setStatus(status);
        tunnelWhole_ = status == TunnelStatus::active;
    }
    void setStageForTesting(TunnelConnectionStage stage) { setStage(stage); }

private:
    friend class ConnectAttempt;

    // Where an attempt begins: the whole connect, the tunnel's candidates (a reconnect), or the
    // validation of a tunnel that is up already and that no attempt finished.
    enum class From { choice, candidates, tunnelUp };
    // What a "down" is for, and so what its tunnel going away later means.
    enum class AfterDown { stayDown, rebuild };

    static constexpr const char* crashDomain = "HVVPNTunnelsManager";

    void setStatus(TunnelStatus status);
    void setStage(TunnelConnectionStage stage) { tunnelConnectionStage.set(stage); }
    void startAttempt(From from, HVErrorsCompletion completion);
    // Stops what watches or continues the current run and begins a new one.
    Generations::Ticket endRun();
    // The tunnel is validated and its DNS set: `active`, watched.
    void becomeActive();
    // The "down" of a disconnect: `whenSettled` follows the status settling; a connect or disconnect
    // asked for before the bridge answers replaces it, and `whenReplaced` is called instead.
    void takeDown(HVErrorsCompletion whenSettled, HVErrorsCompletion whenReplaced,
                  AfterDown aim = AfterDown::stayDown);
    void askDown(const Generations::Ticket& run, int retriesLeft, HVErrorsCompletion whenSettled,
                 HVErrorsCompletion whenReplaced, AfterDown aim);
    void settleAfterDown(const Generations::Ticket& run, const std::optional<HVError>& error,
                         const HVErrorsCompletion& whenSettled, const HVErrorsCompletion& whenReplaced,
                         AfterDown aim);
    // The "down" again one period from now, for a tunnel no attempt finished while another run holds it.
    void askDownAgain(const Generations::Ticket& run, HVErrorsCompletion whenSettled,
                      HVErrorsCompletion whenReplaced, AfterDown aim);
    // The fail-over or reconnection pause; one at a time.
    void pauseThen(std::chrono::seconds pause, std::function<void()> next);
    void cancelPause();
    void tell(const std::string& title, const ApiErrors& errors);

    // While active.
    void monitorIp();
    void stopWatchdog();
    void onWatchdogTick(const Generations::Ticket& run);
    // Each period: the tunnel still this user's, and the resolver still holding its server.
    void watchEveryPeriod();
    void stopPeriodWatch();
    void onPeriodTick(const Generations::Ticket& run);
    void onPiecesMissing(const std::vector<std::string>& pieces);

    // While not connected after an "up" given up on at its deadline: that run goes on as root and
    // may still bring this user's tunnel up, "Not Connected" and watched by nothing. Each period
    // looks for it, and takes it down.
    void watchForLateTunnel();
    void stopLateTunnelWatch();
    void onLateTunnelTick();
    // This user's tunnel went away while active, by another program or the package's removal, or by
    // the end of a "down" that left it up.
    void onTunnelTakenAway();
    // Rebuilds the tunnel after a failure, unless the user's disconnect left it up: it is then taken down.
    void rebuildOrEnd(const std::string& detail);

    HVVPNManager& choice_;
    HVVpnTunnelsManager& tunnel_;
    HVServerManager& catalogue_;
    HVTunnelCandidates& candidates_;
    HVKeyManager& keys_;
    HVConnetionValidator& validator_;
    SettingsStore& settings_;
    Scheduler& scheduler_;
    CrashReporter& crashReporter_;
    SubscriptionGate gate_;
    AlertPresenter alertPresenter_;

    // The attempt under way, which a cancel finishes; it ends itself when its run is replaced.
    std::weak_ptr<ConnectAttempt> attempt_;
    TimerId watchdogTimer_ = 0;
    TimerId pauseTimer_ = 0; // the fail-over or reconnection pause under way
    TimerId periodWatchTimer_ = 0;
    TimerId lateTunnelTimer_ = 0;
    // The looks since the latest "up" given up on (tunnel_.upsGivenUp() when counting began).
    std::uint64_t lateLookGiveUps_ = 0;
    int lateLooks_ = 0;
    std::optional<std::chrono::nanoseconds> piecesRebuiltAt_; // since boot
    // The reconnection under way and why, told once its tunnel is active.
    Generations::Ticket reconnectRun_;
    std::string reconnectDetail_;
    bool resolverBeingRestored_ = false;
    int networkFailureCount_ = 0;
    bool ownTunnelSeenActive_ = false;
    // The tunnel up now was validated and given its DNS server by an attempt of this run.
    bool tunnelWhole_ = false;
    // A tunnel no attempt finished was handed to an attempt from its validation on, since the status
    // was last inactive or active: once is enough, a second would go round in circles.
    bool leftTunnelCompleted_ = false;
    // The "down"s asked again for a tunnel no attempt finished, in the takedown under way.
    int leftTunnelLooks_ = 0;
    // The aim of the last "down" that left this user's whole tunnel up, until an attempt makes a new
    // one: its going away later is that down's end (a run given up on that ended since).
    std::optional<AfterDown> downLeftUp_;
    std::uint64_t commandsAsked_ = 0;
    // Last, so that it goes first: nothing of a run answers into a controller being destroyed.
    Generations generations_;
};

} // namespace hv
