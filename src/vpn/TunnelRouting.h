#pragma once

#include "common/RtnetlinkReader.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hv {

// The kernel's policy rules and routes as far as a tunnel's routing is concerned, read by netlink
// dumps (RtnetlinkReader, as HalvernHelper reads them), which any user may make: the application
// watches a connected tunnel without root.
struct TunnelRouting {
    static constexpr std::uint32_t mainTable = 254;

    struct Rule {
        int family = 0; // AF_INET or AF_INET6
        std::uint32_t table = 0;
        std::optional<std::uint32_t> fwmark;
        bool invert = false; // "not"
        std::optional<std::uint32_t> suppressPrefixLength;
        std::uint32_t priority = 0; // lower first
        // It looks every packet of its family up in its table: "from all lookup <table>".
        bool everyPacket = false;
    };
    struct Route {
        int family = 0;
        std::uint32_t table = 0;
        int prefixLength = 0; // 0: a default route
        int outputIndex = 0;
        bool unreachable = false; // a refusal ("unreachable default"), through no link
    };

    int tunnelIndex = 0; // the tunnel's link; 0 when there is none
    std::vector<Rule> rules;
    std::vector<Route> routes;

    // Both families (a kernel without IPv6 has none of it); nothing when a listing cannot be read
    // whole.
    static std::optional<TunnelRouting> read(const std::string& interfaceName,
                                             const RtnetlinkReader& kernel = {});
};

} // namespace hv
