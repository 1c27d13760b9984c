#pragma once

#include "common/Generations.h"
#include "common/Scheduler.h"
#include "vpn/TunnelRouting.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hv {

class HVVPNHelper;

// Whether a connected tunnel is still whole. A working link proves little: with the policy rules
// `up` made taken away (a network manager cleaning up "foreign" rules does it), the traffic leaves
// through the network in the clear while the link, its handshakes and every query through the API
// go on working. So for each family the tunnel routes whole it looks for what `up` made: the default
// route in the tunnel's own table, the rule that sends unmarked packets there and the rule that lets
// the main table's more specific routes win; and for the firewall table `up` made, which only root
// may read, at what HalvernHelper's statistics say of it.
//
// Watching looks once per period; what it finds missing is told once, and the watch ends there.
// Main thread only.
class TunnelIntegrity {
public:
    static constexpr const char* interfaceName = "hv0";

    // The kernel's routing now; nothing when it cannot be read.
    using RoutingReader = std::function<std::optional<TunnelRouting>()>;
    // The pieces found missing, each as the command that makes it names it.
    using Missing = std::function<void(const std::vector<std::string>& pieces)>;

    struct Expected {
        bool ipv4 = false;
        bool ipv6 = false;
        // IPv6 kept from leaving beside a full IPv4 tunnel that carries none of it: `up` puts an
        // unreachable IPv6 default in the tunnel's table, behind the same two rules as a routed
        // family's. Looked for while the kernel lists IPv6 at all.
        bool ipv6Blocked = false;
        // The families that a tunnel routing `ranges` (its AllowedIPs) takes whole, and the block.
        static Expected routing(std::string_view ranges);
    };

    // `reader` empty: the kernel's, by netlink.
    TunnelIntegrity(HVVPNHelper& helper, Scheduler& scheduler, RoutingReader reader = {});
    ~TunnelIntegrity();
    TunnelIntegrity(const TunnelIntegrity&) = delete;
    TunnelIntegrity& operator=(const TunnelIntegrity&) = delete;

    // Watches the tunnel that just became active, first one period from now. Only a link there now
    // can lose its pieces later: without one (a test's fake helper makes none) nothing is watched.
    void watch(Expected expected, std::chrono::milliseconds period, Missing missing);
    void stop();
    bool watching() const { return timer_ != 0; }
    // One look now, for a tunnel about to be shown connected: the routing at once, then the firewall
    // by one statistics run. `done` gets the pieces missing; none when the tunnel is whole, or when
    // there is no link to look at or the firewall cannot be asked about (as a watch's look).
    void check(Expected expected, Missing done);

    // The routing pieces of the expected families that `routing` lacks. A family's table, once seen,
    // is remembered, so that its rule is still looked for after its route went.
    std::vector<std::string> missingRouting(const TunnelRouting& routing);
    // The firewall pieces a statistics answer names as missing. An answer that names none, or an older
    // HalvernHelper's, which says nothing of them, gives none.
    static std::vector<std::string> missingFirewall(const std::string& statistics);
    // The pieces as one text for a log line or a message: "a, b".
    static std::string listed(const std::vector<std::string>& pieces);

private:
    // The routing pieces missing now, the tables learnt afresh; nothing when there is no link.
    std::optional<std::vector<std::string>> firstLook(Expected expected);
    void tick();
    void found(const std::vector<std::string>& pieces);

    HVVPNHelper& helper_;
    Scheduler& scheduler_;
    RoutingReader reader_;
    Expected expected_;
    Missing missing_;
    std::optional<std::uint32_t> tables_[2]; // IPv4's, IPv6's
    TimerId timer_ = 0;
    bool statisticsAsked_ = false;
    // Last, so that it goes first: no answer of a watch reaches a checker being destroyed.
    Generations generations_;
};

} // namespace hv
