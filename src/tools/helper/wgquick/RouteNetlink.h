#pragma once

#include "common/IpPrefix.h"
#include "common/RtnetlinkReader.h"
#include "tools/helper/wgquick/NetlinkSocket.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hv::wgquick {

// The priority the kernel gives a rule added without one, given the priorities of a family's rules in
// its order: one less than the second's, or 0 when there is no such number.
std::uint32_t defaultRulePriority(const std::vector<std::uint32_t>& priorities);

// The routing steps of a tunnel over rtnetlink, each the request `ip` makes for the same command.
// Every change gives 0 or the errno the kernel refused it with.
class RouteNetlink {
public:
    static constexpr std::uint32_t kMainTable = 254;

    // The listings are read through `reader` (the kernel's by default).
    explicit RouteNetlink(RtnetlinkReader reader = {});

    int addWireguardLink(const std::string& name);
    int deleteLink(int index);
    int addAddress(int index, const IpPrefix& address);
    int setMtuUp(int index, int mtu);
    int addRoute(const IpPrefix& destination, int index, std::uint32_t table);
    // unreachable default table <table>: what a family the tunnel does not carry meets in its table.
    int addUnreachableDefault(int family, std::uint32_t table);
    int deleteUnreachableDefault(int family, std::uint32_t table);
    // not fwmark <table> table <table> priority <priority>
    int addFwmarkRule(int family, std::uint32_t table, std::uint32_t priority);
    // table main suppress_prefixlength 0 priority <priority>
    int addSuppressRule(int family, std::uint32_t priority);
    int deleteRule(const RuleEntry& rule);

    // Listings in the kernel's order (the order `ip` prints them in); a listing that cannot be read
    // whole throws std::system_error (RtnetlinkReader).
    std::vector<RouteEntry> routes(int family) { return reader_.routes(family); }
    std::vector<RuleEntry> rules(int family) { return reader_.rules(family); }
    std::vector<IpPrefix> addresses(int index, int family);
    std::vector<AddressEntry> addressesOfAllLinks(int family) { return reader_.addresses(family); }
    // The route the kernel picks for a host (`ip route get`), when it has one.
    std::optional<RouteEntry> routeTo(const IpPrefix& host);

private:
    NetlinkSocket socket_;
    RtnetlinkReader reader_;
};

} // namespace hv::wgquick
