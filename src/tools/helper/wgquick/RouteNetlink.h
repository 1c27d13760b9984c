#pragma once

#include "common/IpPrefix.h"
#include "tools/helper/wgquick/NetlinkSocket.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hv::wgquick {

// A route as the kernel lists it.
struct RouteEntry {
    std::uint32_t table = 0;
    IpPrefix destination;
    int outputIndex = 0;
    std::uint32_t mtu = 0; // the route's own MTU; 0: none
    std::uint8_t type = 0; // RTN_UNICAST, RTN_LOCAL, ...
    bool viaGateway = false;
};

// An address as the kernel lists it, with the link that holds it.
struct AddressEntry {
    int index = 0;
    IpPrefix address;
};

// The priority the kernel gives a rule added without one, given the priorities of a family's rules in
// its order: one less than the second's, or 0 when there is no such number.
std::uint32_t defaultRulePriority(const std::vector<std::uint32_t>& priorities);

// A policy rule as the kernel lists it: what deleting it and telling wg-quick's rules apart needs.
struct RuleEntry {
    int family = 0;
    std::uint32_t table = 0;
    std::uint32_t priority = 0;
    std::optional<std::uint32_t> suppressPrefixLength;
    // Whether it selects anything (source, destination, mark, interface, TOS): "from all" has not.
    bool selective = false;
};

// The routing steps of a tunnel over rtnetlink, each the request `ip` makes for the same command.
// Every change gives 0 or the errno the kernel refused it with.
class RouteNetlink {
public:
    static constexpr std::uint32_t kMainTable = 254;

    RouteNetlink();

    int addWireguardLink(const std::string& name);
    int deleteLink(int index);
    int addAddress(int index, const IpPrefix& address);
    int setMtuUp(int index, int mtu);
    int addRoute(const IpPrefix& destination, int index, std::uint32_t table);
    // not fwmark <table> table <table> priority <priority>
    int addFwmarkRule(int family, std::uint32_t table, std::uint32_t priority);
    // table main suppress_prefixlength 0 priority <priority>
    int addSuppressRule(int family, std::uint32_t priority);
    int deleteRule(const RuleEntry& rule);

    // Listings in the kernel's order (the order `ip` prints them in).
    std::vector<RouteEntry> routes(int family);
    std::vector<RuleEntry> rules(int family);
    std::vector<IpPrefix> addresses(int index, int family);
    std::vector<AddressEntry> addressesOfAllLinks(int family);
    // The route the kernel picks for a host (`ip route get`), when it has one.
    std::optional<RouteEntry> routeTo(const IpPrefix& host);

private:
    NetlinkSocket socket_;
};

} // namespace hv::wgquick
