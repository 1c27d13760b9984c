#pragma once

#include "common/Generations.h"
#include "vpn/HVErrorsCompletion.h"
#include "vpn/HVTunnelConfiguration.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hv {

class ConnectionController;
class HVVpnTunnelsManager;

// One connection attempt, step by step, from the key check to "active": the device's key pair, the
// server catalogue, the candidates of the chosen (or nearest) country, whatever tunnel is up taken
// down, the candidate brought up, the validator's verdict, the DNS server of the user's filtering
// choice, and the tunnel's pieces found whole and still this user's. A candidate that does not validate hands
// over to the next one after a "down" and a pause. The completion hears only of a failure or a cancel;
// success shows as the status becoming `active`.
//
// The attempt holds its run's ticket: every step's answer goes on only while the attempt is the
// controller's current run. A newer connect or a disconnect replaces it, and its late answers do
// nothing, except a late "up", which is taken down when nothing was asked of the bridge after it.
// A cancel is finished here, at the step the attempt reached.
class ConnectAttempt : public std::enable_shared_from_this<ConnectAttempt> {
public:
    ConnectAttempt(ConnectionController& controller, Generations::Ticket run, HVErrorsCompletion completion);

    // The whole connect, to the stored choice.
    void start();
    // From the "down" before the "up", with the candidates the tunnel holds (a reconnect).
    void startWithCandidates();
    // From the validation of this user's tunnel, up already though no attempt finished it (a run given
    // up on brought it up late), as the current candidate's.
    void startWithTunnelUp();
    // Whether this attempt is the controller's current run.
    bool current() const { return run_.current(); }
    // The status went to `deactivating`: ends the attempt at its step, or as soon as the helper task
    // under way answers.
    void cancel();

private:
    enum class Step { key, catalogue, candidates, down, up, verdict, dns, pieces, nextCandidate };

    // A step's answer, to go on only while this attempt is the current run (keeping it alive until
    // then); with `whenReplaced`, that is called instead once a newer run began.
    template <typename Next, typename... Replaced> auto then(Next next, Replaced... whenReplaced);
    bool cancelled() const;

    // The steps, in the order they run.
    void checkKey();
    void refreshCatalogue();
    void findCandidates();
    void onCandidates(std::vector<HVTunnelConfiguration> list, const std::optional<ApiErrors>& errors,
                      int crashCode);
    void takeDownStaleTunnel();
    void bringUp();
    void bringUpPrepared();
    void renderWithNewKeys(const HVTunnelConfiguration& candidate);
    void up(const std::string& configuration);
    void onUp(const std::optional<HVError>& error, const std::string& output);
    void validate();
    void onVerdict(bool verified);
    void setUpDns();
    void checkPieces();
    void tryNextCandidate();

    // Endings other than `active`.
    void failBeforeTunnel(const std::string& why, const ApiErrors& errors);
    void fail(const ApiErrors& errors);
    void endCancelled();

    ConnectionController& controller_;
    HVVpnTunnelsManager& tunnel_;
    Generations::Ticket run_;
    HVErrorsCompletion completion_;
    Step step_ = Step::key;
    std::string dnsServer_;       // the candidate's for the user's filtering choice; empty: none
    bool ownLinkAfterUp_ = false; // this user's hv0 was there when `up` answered
};

} // namespace hv
