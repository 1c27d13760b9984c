#pragma once

#include "common/Clock.h"
#include "common/Scheduler.h"
#include "vpn/HandshakeAgeTracker.h"
#include "vpn/TunnelStatus.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace hv {

class CrashReporter;
class HVVPNHelper;

// Decides whether a tunnel that HalvernHelper brought up really works, by its WireGuard handshake:
// every 5 s it asks for the tunnel statistics and calls the tunnel good as soon as the latest
// handshake is at most 119 s old, an age no setting of the wall clock can fool (HandshakeAgeTracker). Attempt
// k (the candidate's position) gets 15 + 5k seconds; the first negative answer after that fails it. The
// attempt also ends (false) as soon as the tunnel status is no longer `activating` (a cancel or a
// disconnect).
//
// One attempt at a time: starting a new one ends the old one silently. Each attempt's completion is
// called exactly once, and answers that arrive after the verdict are ignored. Main thread only; all
// timing goes through the Scheduler.
class HVConnetionValidator {
public:
    using Verdict = std::function<void(bool verified)>;
    using StatusSource = std::function<TunnelStatus()>;

    static constexpr std::chrono::seconds pollInterval{5};
    static constexpr std::chrono::seconds handshakeAgeLimit{119};

    HVConnetionValidator(HVVPNHelper& helper, Scheduler& scheduler, CrashReporter& crashReporter,
                         StatusSource tunnelStatus = {});
    ~HVConnetionValidator();

    // The connection controller is made after the validator, so its status is plugged in afterwards.
    void setTunnelStatusSource(StatusSource tunnelStatus) { tunnelStatus_ = std::move(tunnelStatus); }

    // Starts validating the attempt on the candidate at `index`.
    void validateConnection(int index, Verdict completion);
    // Ends the attempt under way without a verdict: its attempt was replaced (a disconnect, a new
    // connect). Left polling, it could judge the next attempt's tunnel by its own, older start.
    void stop();

    // One statistics query and its verdict. No answer at all while the status is not `activating`.
    // Output that is not JSON (for instance the bridge's own failure text) counts as not verified.
    void verifyWireguardConnection(Verdict completion);
    // The same query and verdict whatever the status: whether the tunnel of an active connection
    // still works, as the attempt that brought it up judged it.
    void checkHandshake(Verdict completion);

    // Time an attempt may poll before a negative answer fails it: 15 + 5 x index seconds.
    static std::chrono::seconds allowance(int index);
    // Whether a handshake time seen once proves the tunnel: present, not 0, and at most 119 s before
    // now (in whole seconds). A time more than a few seconds "in the future" proves nothing: the clock
    // was set back since, by who knows how much.
    static bool isHandshakeFresh(std::optional<std::uint64_t> handshakeTimestamp, TimePoint now);

private:
    static bool isFresh(std::optional<std::chrono::nanoseconds> age);
    TunnelStatus status() const;
    void finish(std::uint64_t attempt, bool verified);

    HVVPNHelper& helper_;
    Scheduler& scheduler_;
    CrashReporter& crashReporter_;
    StatusSource tunnelStatus_;
    // The handshakes of the tunnel this validator last validated; an answer to a query asked before
    // that validation began (another tunnel's) is not one of them.
    HandshakeAgeTracker handshakeAges_;
    std::uint64_t handshakeTunnel_ = 0;

    // The attempt under way; answers carrying another number are stale.
    std::uint64_t attempt_ = 0;
    bool attemptOpen_ = false;
    TimerId wireguardRunTimeFetchTimer_ = 0;
    Verdict completion_;
};

} // namespace hv
