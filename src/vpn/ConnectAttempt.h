#pragma once

#include "vpn/HVVpnTunnelsManager.h"

#include <memory>
#include <string>

namespace hv {

// One connection attempt of the tunnel manager, step by step: whatever tunnel is up is taken down,
// the candidate at the current index is rendered (after a new key pair when the device has none)
// and brought up, and the validator decides. A candidate that does not validate hands over to the
// next one after a pause and a "down"; a validated one gets its DNS server, and the tunnel becomes
// active. The completion hears only of a failure or a cancel.
//
// The attempt holds its run's ticket: every step's answer goes on only while the attempt is the
// manager's current run. A newer connect or a disconnect replaces it, and its late answers do
// nothing, except a late "up", which is taken down when nothing was asked of the bridge after it.
class HVVpnTunnelsManager::ConnectAttempt : public std::enable_shared_from_this<ConnectAttempt> {
public:
    ConnectAttempt(HVVpnTunnelsManager& tunnels, Generations::Ticket run, HVErrorsCompletion completion);

    // Tries the candidate at the current index, and the following ones on failure.
    void connect();
    // Fail-over after a negative verdict: the next candidate, after a "down" and a pause.
    void connectToNextServer();

private:
    // A step's answer, to go on only while this attempt is the current run (keeping it alive until
    // then); with `whenReplaced`, that is called instead once a newer run began.
    template <typename Step, typename... Replaced> auto then(Step step, Replaced... whenReplaced);
    bool cancelled() const { return tunnels_.tunnelStatus.get() != TunnelStatus::activating; }
    void bringUp();
    void renderWithNewKeys(const HVTunnelConfiguration& candidate);
    void tryConnecting(const std::string& configuration, const std::string& dnsServerIp);
    void onUp(const std::optional<HVError>& error, const std::string& output, const std::string& dnsServerIp);
    void onVerdict(bool verified, const std::string& dnsServerIp);
    void setUpDns(const std::string& dnsServerIp);
    // The attempt ends: `inactive`, then the completion with the errors.
    void fail(const ApiErrors& errors);

    HVVpnTunnelsManager& tunnels_;
    Generations::Ticket run_;
    HVErrorsCompletion completion_;
};

} // namespace hv
