#pragma once

#include "common/Generations.h"
#include "common/Observable.h"
#include "common/Scheduler.h"
#include "foundation/HVVPNSession.h"
#include "vpn/HVErrorsCompletion.h"
#include "vpn/HVVPNManagerConfig.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace hv {

class CrashReporter;
class HVKeyManager;
class HVServerManager;
class HVTunnelCandidates;
class HVVpnTunnelsManager;
class SettingsStore;

// Where a connection starts. Holds the chosen location (kept under "vpn-config" across launches) and
// runs the connect pipeline: subscription gate, key check, server refresh, tunnel details for the
// servers of the chosen (or nearest) country, then the tunnel manager's own connect with validation
// and fail-over. Routes disconnects to the tunnel manager, reconnects when another location is
// chosen while connected, and resets the choice at logout.
//
// Main thread only. Each connect is a run of its own (see Generations): a pipeline overtaken by a
// newer connect or by a disconnect stops at its next step without answering.
class HVVPNManager final : public HVVPNSession {
public:
    static constexpr const char* configKey = "vpn-config";
    static constexpr const char* notNowKey = "vpn-not-now";

    // The subscription test and its hand-off (the profile manager and the coordinator). Without it
    // every account counts as subscribed.
    struct SubscriptionGate {
        std::function<bool()> isSubscriptionExpired;
        std::function<void()> handleSubscriptionExpired;
    };

    HVVPNManager(HVVpnTunnelsManager& tunnelsManager, HVServerManager& serverManager,
                 HVTunnelCandidates& candidates, HVKeyManager& keyManager, SettingsStore& settings,
                 Scheduler& scheduler, CrashReporter& crashReporter);
    ~HVVPNManager() override;
    HVVPNManager(const HVVPNManager&) = delete;
    HVVPNManager& operator=(const HVVPNManager&) = delete;

    void setSubscriptionGate(SubscriptionGate gate) { gate_ = std::move(gate); }

    // The chosen location; absent until loadLastSelectedServer(). Change it only through setConfig(),
    // which also stores it.
    Observable<std::optional<HVVPNManagerConfig>> config;
    void setConfig(std::optional<HVVPNManagerConfig> value);

    // Restores the stored choice, or chooses the automatic location (the completion then gets
    // [configNotFound]).
    void loadLastSelectedServer(HVErrorsCompletion completion = {});
    // The connect pipeline; the completion gets the errors of a failed or cancelled connect, nothing
    // when the subscription gate stops it, and is not called on success.
    void connect(HVErrorsCompletion completion);
    // On the main loop, after whatever runs now: the tunnel manager's disconnect.
    void disconnect(HVErrorsCompletion completion);
    void disconnect() override { disconnect(HVErrorsCompletion{}); }
    // Chooses a location (nothing: the automatic one) and connects, after a disconnect when active.
    void setSelected(std::optional<HVVPNManagerConfig> selected, HVErrorsCompletion completion);
    void setAutomaticServer(HVErrorsCompletion completion);
    // Logout: forgets "vpn-not-now", the favourites and the state-level choice, and chooses the
    // automatic location. The tunnel is not touched.
    void clear() override;

private:
    void fail(const HVErrorsCompletion& completion, const ApiErrors& errors);
    void updateTunnelInformation(const Generations::Ticket& run, HVErrorsCompletion completion);
    void reconnectWithChoice(HVErrorsCompletion completion);

    HVVpnTunnelsManager& tunnelsManager_;
    HVServerManager& serverManager_;
    HVTunnelCandidates& candidates_;
    HVKeyManager& keyManager_;
    SettingsStore& settings_;
    Scheduler& scheduler_;
    CrashReporter& crashReporter_;
    SubscriptionGate gate_;
    // Last, so that it goes first: nothing of a connect answers into a manager being destroyed.
    Generations generations_;
};

} // namespace hv
