#pragma once

#include "common/Generations.h"
#include "common/Observable.h"
#include "common/Scheduler.h"
#include "common/TunnelTraces.h"
#include "vpn/HVErrorsCompletion.h"
#include "vpn/HVNetworkSettingsRestore.h"
#include "vpn/HVTunnelConfiguration.h"
#include "vpn/HVTunnelPortMemory.h"
#include "vpn/HVVPNHelper.h"
#include "vpn/TunnelConnectionStage.h"
#include "vpn/TunnelDns.h"
#include "vpn/TunnelIntegrity.h"
#include "vpn/TunnelStatus.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace hv {

class CrashReporter;
class HVConnetionValidator;
class HVDatalayer;
class HVKeyManager;
class NetworkServices;
class SettingsStore;

// Owns the state of the WireGuard tunnel and carries out connection attempts: it clears a stale
// tunnel, has HalvernHelper bring the candidate up, waits for the validator's verdict, sets the DNS
// server of the user's filtering choice and declares the tunnel active; a candidate that does not
// validate hands over to the next one after a pause. While active it watches the public address every
// 3 s; a failed query counts only when the tunnel's handshake is stale too, and the fourth such
// failure rebuilds the tunnel. As often it checks that the tunnel is whole (TunnelIntegrity): a
// piece taken away rebuilds it too, and one taken away again right after ends it with the user told.
// It also holds the port memory and the network-settings restore.
//
// Main thread only: the bridge, the validator, the data layer and the scheduler all answer there.
// Each connect and each disconnect begins a new run (see Generations); an answer, tick or delay of an
// earlier run does nothing, so a second connect (or a disconnect) never races with the one before
// it. A connect's steps are one ConnectAttempt, in ConnectAttempt.h. The bridge runs
// the tunnel tasks in the order they are asked for, so the last task asked for decides what is up;
// an "up" that answers after its attempt was replaced, with nothing asked for since, is followed by a
// "down".
class HVVpnTunnelsManager {
public:
    // One public-address query: nothing on success, the errors on failure; never called when the
    // data layer gives no answer (an unauthorized request).
    using ConnectivityCheck = std::function<void(HVErrorsCompletion completion)>;
    // Shows an alert with a title and the errors (the application's alert presenter).
    using AlertPresenter = std::function<void(const std::string& title, const ApiErrors& errors)>;

    static constexpr std::chrono::seconds watchdogInterval{3};
    static constexpr std::chrono::seconds failoverPause{2};
    static constexpr std::chrono::seconds reconnectPause{2};
    static constexpr std::chrono::seconds requestedReconnectPause{1};
    static constexpr int watchdogFailureLimit = 4;
    // Pieces of the tunnel lost again this soon after a rebuild that put them back: whatever removes
    // them would go on doing it, each rebuild a gap in the clear, so the tunnel ends and the user is told.
    static constexpr std::chrono::seconds piecesLostAgainWindow{60};
    // A "down" that found the tunnel busy with another run is asked once more after this pause.
    static constexpr std::chrono::seconds busyRetryPause{2};
    static constexpr int busyRetries = 1;

    struct Options {
        // What an earlier run or another user left; default TunnelTraces::Places::system(). The
        // interface's name is the run file's (hv0.name: "hv0").
        TunnelTraces::Places traces;
        std::filesystem::path networksetup; // default <libexec>/networksetup
        std::filesystem::path ipv6Script;   // default Paths::resetIpv6Script()
        HVTunnelPortMemory::RandomIndex randomIndex;
        // Whether the tunnel's interface exists; default: the kernel knows the interface named by
        // the run file (hv0.name: "hv0"). Checked when the tunnel becomes active and, if it was there
        // then, at every watchdog tick.
        std::function<bool()> tunnelInterfacePresent;
        // The resolver file HalvernHelper's dnssetup writes; default /etc/resolv.conf.
        std::filesystem::path resolverFile;
        // systemd-resolved's list of its servers; default /run/systemd/resolve/resolv.conf.
        std::filesystem::path resolvedServersFile;
        // The kernel's policy rules and routes, read at every watchdog period while active; default:
        // netlink dumps.
        TunnelIntegrity::RoutingReader tunnelRouting;
    };

    HVVpnTunnelsManager(HVConnetionValidator& validator, HVVPNHelper& helper, HVKeyManager& keyManager,
                        NetworkServices& networkServices, SettingsStore& settings, Scheduler& scheduler,
                        CrashReporter& crashReporter, Options options = {});
    ~HVVpnTunnelsManager();
    HVVpnTunnelsManager(const HVVpnTunnelsManager&) = delete;
    HVVpnTunnelsManager& operator=(const HVVpnTunnelsManager&) = delete;

    void setConnectivityCheck(ConnectivityCheck check) { connectivityCheck_ = std::move(check); }
    // The application's check: the data layer's `currentIp` query (the address itself is not used).
    static ConnectivityCheck currentIpCheck(HVDatalayer& datalayer);
    void setAlertPresenter(AlertPresenter presenter) { alertPresenter_ = std::move(presenter); }
    // Another user's live tunnel carries this machine's traffic: this user must leave it alone.
    bool anotherUsersTunnel() const;
    // hv0 is up and its owner record names this user: the only tunnel this user's status speaks of.
    bool ownTunnelUp() const;
    HVVPNHelper& helper() { return helper_; }

    // Published values; assignments are delivered on the main thread, also when unchanged. Both are
    // this manager's alone: others ask for a change through the intents below.
    OwnedObservable<TunnelStatus, HVVpnTunnelsManager> tunnelStatus{TunnelStatus::inactive};
    OwnedObservable<TunnelConnectionStage, HVVpnTunnelsManager> tunnelConnectionStage{
        TunnelConnectionStage::preparing};

    // The ordered candidates of the current connection (the orchestrator sets them with index 0).
    const std::vector<HVTunnelConfiguration>& tunnelConfigurations() const { return tunnelConfigurations_; }
    void setTunnelConfigurations(std::vector<HVTunnelConfiguration> candidates);
    int tunnelConfigurationIndex() const { return tunnelConfigurationIndex_; }
    void setTunnelConfigurationIndex(int index) { tunnelConfigurationIndex_ = index; }
    int networkFailureCount() const { return networkFailureCount_; }
    bool isWatchdogRunning() const { return networkChangeDetectTimer_ != 0; }

    // A connection attempt starts: `activating`, before the orchestrator's pipeline runs.
    void beginAttempt() { setStatus(TunnelStatus::activating); }
    // The orchestrator's pipeline starts: stage `preparing`, then `activating`.
    void prepareAttempt() {
        setStage(TunnelConnectionStage::preparing);
        beginAttempt();
    }
    // The orchestrator chooses the server and builds the candidates: stage `findingServer`.
    void reportFindingServer() { setStage(TunnelConnectionStage::findingServer); }
    // The user cancels the attempt under way: `deactivating`; the coordinator finishes it by its stage.
    void cancelAttempt() { setStatus(TunnelStatus::deactivating); }
    // An attempt ends before HalvernHelper was asked for anything: `inactive`.
    void abandonAttempt() { setStatus(TunnelStatus::inactive); }
    // Puts the status in a given state without a tunnel behind it, for tests of what follows from it.
    void setStatusForTesting(TunnelStatus status) { setStatus(status); }
    void setStageForTesting(TunnelConnectionStage stage) { setStage(stage); }

    // Tries the candidate at the current index, and the following ones on failure. The caller begins
    // the attempt first. The completion is called only when the attempt fails or is
    // cancelled; success shows as the status becoming `active`. An attempt replaced by a newer
    // connect or by a disconnect ends silently.
    void connect(HVErrorsCompletion completion);
    // Brings the tunnel down and restores DNS and IPv6, then the status is what the machine holds:
    // `active` (watched as any active tunnel) while this user's own tunnel is still up, with the
    // reason as the completion's error (or an alert without a completion); `inactive` otherwise, the
    // completion getting the bridge's error, if any. A "down" that found the tunnel busy is asked
    // once more first.
    void disconnect(HVErrorsCompletion completion = {});
    // Fail-over after a negative verdict.
    void connectToNextServer(HVErrorsCompletion completion);
    // (Re)starts the IP watchdog.
    void monitorIp();
    // How a reconnection goes: the pause between down and up, whether it starts again from the first
    // candidate, and the title under which a failed connect is shown.
    struct ReconnectPlan {
        std::chrono::seconds pause;
        bool fromFirstCandidate;
        const char* failureTitle;
    };
    // The watchdog's, when the tunnel stopped working: the candidate in use may be the dead one.
    static constexpr ReconnectPlan afterWatchdog{reconnectPause, true, "Connection Failed"};
    // The user's (a new filtering tier applies only to a new tunnel): the same server again.
    static constexpr ReconnectPlan onRequest{requestedReconnectPause, false, "Connect Error"};
    // Brings the tunnel down and, after the plan's pause, up again. A tunnel that could not be taken
    // down is not built again on top of itself, and a connect or disconnect asked for meanwhile wins.
    // A `reason` is logged once the tunnel is active again.
    void reconnect(const ReconnectPlan& plan, std::string reason = {});
    void reconnectTunnel() { reconnect(afterWatchdog); }
    // One public-address query.
    void confirmInternetConnectivity(HVErrorsCompletion completion);

    // Port memory.
    static constexpr const char* defaultPortKey = HVTunnelPortMemory::defaultPortKey;
    HVTunnelPortMemory& portMemory() { return portMemory_; }
    const std::optional<HVVpnManagerDefaultPortConfig>& defaultPortConfig() const {
        return portMemory_.defaultPortConfig();
    }
    bool setDefaultPortConfig(std::optional<HVVpnManagerDefaultPortConfig> config) {
        return portMemory_.setDefaultPortConfig(std::move(config));
    }
    void loadDefaultTunnelPortConfig() { portMemory_.loadDefaultTunnelPortConfig(); }
    int fetchTunnelDefaultPort() const { return portMemory_.fetchTunnelDefaultPort(); }
    void updateDefaultPortConfiguration();

    // Network-settings restore.
    HVNetworkSettingsRestore& networkSettingsRestore() { return restore_; }
    const std::string& ipv6RestoreScript() const { return restore_.ipv6RestoreScript(); }
    void prepareIPv6RestoreScript() { restore_.prepareIPv6RestoreScript(); }
    std::optional<std::string> writeIPv6RestoreScript() { return restore_.writeIPv6RestoreScript(); }
    void changeDNSToDefault();

private:
    class ConnectAttempt;
    static constexpr const char* crashDomain = "HVVPNTunnelsManager";

    void setStatus(TunnelStatus status) { tunnelStatus.set(status); }
    void setStage(TunnelConnectionStage stage) { tunnelConnectionStage.set(stage); }
    static void complete(const HVErrorsCompletion& completion, const std::optional<ApiErrors>& errors);
    // The candidate at the current index, if the index is within the list.
    std::optional<HVTunnelConfiguration> currentCandidate() const;
    void becomeActive();
    // Disconnect: `whenSettled` follows the status settling; a connect or disconnect asked for before
    // the bridge answers replaces it, and `whenReplaced` is called instead.
    void takeDown(HVErrorsCompletion whenSettled, HVErrorsCompletion whenReplaced);
    void askDown(const Generations::Ticket& run, int retriesLeft, HVErrorsCompletion whenSettled,
                 HVErrorsCompletion whenReplaced);
    void settleAfterDown(const std::optional<HVError>& error, const HVErrorsCompletion& completion);
    // Stops what watches or continues the current run and begins a new one.
    Generations::Ticket endRun();
    // This user's tunnel went away while active, by another program or the package's removal.
    void onTunnelTakenAway();
    void tell(const std::string& text);
    // The fail-over or reconnection pause; one at a time.
    void pauseThen(std::chrono::seconds pause, std::function<void()> next);
    void cancelPause();
    void stopWatchdog();
    // The bridge's tunnel tasks, counted so that a late "up" knows whether anything came after it.
    void helperDisconnect(HVVPNHelper::Completion completion);
    // The "down" before an attempt's "up": HalvernHelper only when something is left to undo.
    void helperDisconnectBeforeUp(HVVPNHelper::Completion completion);
    void takeDownReplacedTunnel(std::uint64_t upTask);
    void onWatchdogTick(const Generations::Ticket& run);
    void watchResolver();
    void stopResolverWatch();
    void onResolverTick(const Generations::Ticket& run);
    void onPiecesMissing(const std::vector<std::string>& pieces);

    HVConnetionValidator& validator_;
    HVVPNHelper& helper_;
    HVKeyManager& keyManager_;
    SettingsStore& settings_;
    Scheduler& scheduler_;
    CrashReporter& crashReporter_;
    HVTunnelPortMemory portMemory_;
    HVNetworkSettingsRestore restore_;
    TunnelDns dns_;
    ConnectivityCheck connectivityCheck_;
    AlertPresenter alertPresenter_;
    std::function<bool()> tunnelInterfacePresent_;
    TunnelTraces::Places traces_;

    std::vector<HVTunnelConfiguration> tunnelConfigurations_{HVTunnelConfiguration()};
    int tunnelConfigurationIndex_ = 0;
    TimerId networkChangeDetectTimer_ = 0;
    TimerId pauseTimer_ = 0; // the fail-over or reconnection pause under way
    TimerId resolverWatchTimer_ = 0;
    TunnelIntegrity integrity_;
    std::optional<std::chrono::nanoseconds> piecesRebuiltAt_; // since boot
    // The reconnection under way and why, told once its tunnel is active.
    Generations::Ticket reconnectRun_;
    std::string reconnectReason_;
    bool resolverBeingRestored_ = false;
    int networkFailureCount_ = 0;
    bool ownTunnelSeenActive_ = false;
    std::uint64_t tunnelTasks_ = 0;
    // Last, so that it goes first: nothing of a run answers into a manager being destroyed.
    Generations generations_;
};

} // namespace hv
