/*
 * Builds rtnetlink requests for links, addresses, routes and policy rules the way `ip` builds
 * them, each in a fresh buffer from NetlinkSocket::buffer, and sends them on one NETLINK_ROUTE
 * socket, handing the kernel's errno back unchanged. The helpers lay down the netlink header, then
 * the fixed family header that must directly follow it, then attributes; an attribute put before
 * the extra header would land where that header belongs. Listings come from the RtnetlinkReader,
 * except routeTo, which asks the kernel over the same socket.
 */
#include "tools/helper/wgquick/RouteNetlink.h"

#include <libmnl/libmnl.h>
#include <linux/fib_rules.h>
#include <linux/if.h>
#include <linux/if_link.h>
#include <linux/rtnetlink.h>

namespace hv::wgquick {

namespace {

// mnl_nlmsg_put_header zeroes the header and sets its length; NetlinkSocket::request later adds
// NLM_F_REQUEST and NLM_F_ACK to these flags.
nlmsghdr* header(std::vector<char>& buffer, std::uint16_t type, std::uint16_t flags) {
    nlmsghdr* message = mnl_nlmsg_put_header(buffer.data());
    message->nlmsg_type = type;
    message->nlmsg_flags = flags;
    return message;
}

// Reserves sizeof(T) zeroed bytes after the header and grows nlmsg_len, so every field not set
// afterwards stays 0.
template <typename T> T* extraHeader(nlmsghdr* message) {
    return static_cast<T*>(mnl_nlmsg_put_extra_header(message, sizeof(T)));
}

void putAddress(nlmsghdr* message, std::uint16_t type, const IpPrefix& address) {
    mnl_attr_put(message, type, address.byteCount(), address.bytes.data());
}

} // namespace

RouteNetlink::RouteNetlink(RtnetlinkReader reader) : socket_(NETLINK_ROUTE), reader_(std::move(reader)) {}

int RouteNetlink::addWireguardLink(const std::string& name) {
    auto buffer = NetlinkSocket::buffer();
    // NLM_F_EXCL makes the kernel refuse a name that already exists instead of reusing that link.
    nlmsghdr* message = header(buffer, RTM_NEWLINK, NLM_F_CREATE | NLM_F_EXCL);
    extraHeader<ifinfomsg>(message)->ifi_family = AF_UNSPEC;
    mnl_attr_put_strz(message, IFLA_IFNAME, name.c_str());
    // The kind must sit inside a nested IFLA_LINKINFO attribute; mnl_attr_nest_end writes the
    // nest's length once its contents are in.
    nlattr* info = mnl_attr_nest_start(message, IFLA_LINKINFO);
    mnl_attr_put_str(message, IFLA_INFO_KIND, "wireguard");
    mnl_attr_nest_end(message, info);
    return socket_.request(message);
}

int RouteNetlink::deleteLink(int index) {
    auto buffer = NetlinkSocket::buffer();
    nlmsghdr* message = header(buffer, RTM_DELLINK, 0);
    auto* link = extraHeader<ifinfomsg>(message);
    link->ifi_family = AF_UNSPEC;
    link->ifi_index = index;
    return socket_.request(message);
}

int RouteNetlink::addAddress(int index, const IpPrefix& address) {
    auto buffer = NetlinkSocket::buffer();
    nlmsghdr* message = header(buffer, RTM_NEWADDR, NLM_F_CREATE | NLM_F_EXCL);
    auto* entry = extraHeader<ifaddrmsg>(message);
    entry->ifa_family = static_cast<std::uint8_t>(address.family);
    entry->ifa_prefixlen = static_cast<std::uint8_t>(address.length);
    entry->ifa_index = static_cast<std::uint32_t>(index);
    // `ip` gives a loopback IPv4 address the host scope; the kernel scopes IPv6 itself.
    entry->ifa_scope = static_cast<std::uint8_t>(
        address.family == AF_INET && address.bytes[0] == 127 ? RT_SCOPE_HOST : RT_SCOPE_UNIVERSE);
    // Both attributes carry the same address, as for a link without a separate peer address.
    putAddress(message, IFA_LOCAL, address);
    putAddress(message, IFA_ADDRESS, address);
    return socket_.request(message);
}

int RouteNetlink::setMtuUp(int index, int mtu) {
    auto buffer = NetlinkSocket::buffer();
    nlmsghdr* message = header(buffer, RTM_NEWLINK, 0);
    auto* link = extraHeader<ifinfomsg>(message);
    link->ifi_family = AF_UNSPEC;
    link->ifi_index = index;
    // ifi_change is the mask of flags the kernel may change: only IFF_UP is touched, the link's
    // other flags stay as they are, and the MTU is set in the same request.
    link->ifi_change = IFF_UP;
    link->ifi_flags = IFF_UP;
    mnl_attr_put_u32(message, IFLA_MTU, static_cast<std::uint32_t>(mtu));
    return socket_.request(message);
}

int RouteNetlink::addRoute(const IpPrefix& destination, int index, std::uint32_t table) {
    auto buffer = NetlinkSocket::buffer();
    nlmsghdr* message = header(buffer, RTM_NEWROUTE, NLM_F_CREATE | NLM_F_EXCL);
    auto* route = extraHeader<rtmsg>(message);
    route->rtm_family = static_cast<std::uint8_t>(destination.family);
    route->rtm_dst_len = static_cast<std::uint8_t>(destination.length);
    // rtm_table has one byte: tables 0 to 255 go there, a larger one leaves RT_TABLE_UNSPEC there
    // and travels whole in RTA_TABLE. Example: table 51820 gives rtm_table 0 plus RTA_TABLE 51820;
    // main (254) fits the byte and gets no attribute.
    route->rtm_table =
        table < 256 ? static_cast<std::uint8_t>(table) : static_cast<std::uint8_t>(RT_TABLE_UNSPEC);
    route->rtm_protocol = RTPROT_BOOT;
    // Link scope with no gateway attribute: the destination is reached directly through link
    // `index`.
    route->rtm_scope = RT_SCOPE_LINK;
    route->rtm_type = RTN_UNICAST;
    putAddress(message, RTA_DST, destination);
    if (table >= 256) {
        mnl_attr_put_u32(message, RTA_TABLE, table);
    }
    mnl_attr_put_u32(message, RTA_OIF, static_cast<std::uint32_t>(index));
    return socket_.request(message);
}

namespace {

// Shared by add and delete so both describe the same route: no RTA_DST and a zero rtm_dst_len make
// it the family's default. The delete leaves the protocol at RTPROT_UNSPEC instead of naming
// RTPROT_BOOT.
nlmsghdr* unreachableDefault(std::vector<char>& buffer, std::uint16_t type, std::uint16_t flags, int family,
                             std::uint32_t table) {
    nlmsghdr* message = header(buffer, type, flags);
    auto* route = extraHeader<rtmsg>(message);
    route->rtm_family = static_cast<std::uint8_t>(family);
    route->rtm_table =
        table < 256 ? static_cast<std::uint8_t>(table) : static_cast<std::uint8_t>(RT_TABLE_UNSPEC);
    route->rtm_protocol = type == RTM_NEWROUTE ? RTPROT_BOOT : RTPROT_UNSPEC;
    route->rtm_scope = RT_SCOPE_UNIVERSE;
    route->rtm_type = RTN_UNREACHABLE;
    if (table >= 256) {
        mnl_attr_put_u32(message, RTA_TABLE, table);
    }
    return message;
}

} // namespace

int RouteNetlink::addUnreachableDefault(int family, std::uint32_t table) {
    auto buffer = NetlinkSocket::buffer();
    return socket_.request(
        unreachableDefault(buffer, RTM_NEWROUTE, NLM_F_CREATE | NLM_F_EXCL, family, table));
}

int RouteNetlink::deleteUnreachableDefault(int family, std::uint32_t table) {
    auto buffer = NetlinkSocket::buffer();
    return socket_.request(unreachableDefault(buffer, RTM_DELROUTE, 0, family, table));
}

namespace {

// Same table split as routes: a table above 255 goes in FRA_TABLE, with RT_TABLE_UNSPEC in the
// one-byte field.
fib_rule_hdr* ruleHeader(nlmsghdr* message, int family, std::uint32_t table) {
    auto* rule = extraHeader<fib_rule_hdr>(message);
    rule->family = static_cast<std::uint8_t>(family);
    rule->action = FR_ACT_TO_TBL;
    rule->table = table < 256 ? static_cast<std::uint8_t>(table) : static_cast<std::uint8_t>(RT_TABLE_UNSPEC);
    if (table >= 256) {
        mnl_attr_put_u32(message, FRA_TABLE, table);
    }
    return rule;
}

} // namespace

// Example: priorities {0, 32766, 32767} give 32765; a single rule, or a second priority of 0,
// gives 0, which also keeps the unsigned subtraction from wrapping.
std::uint32_t defaultRulePriority(const std::vector<std::uint32_t>& priorities) {
    return priorities.size() >= 2 && priorities[1] != 0 ? priorities[1] - 1 : 0;
}

int RouteNetlink::addFwmarkRule(int family, std::uint32_t table, std::uint32_t priority) {
    auto buffer = NetlinkSocket::buffer();
    nlmsghdr* message = header(buffer, RTM_NEWRULE, NLM_F_CREATE | NLM_F_EXCL);
    // FIB_RULE_INVERT turns the match into "not fwmark": packets whose mark differs from the value
    // given (the table number) look up `table`.
    ruleHeader(message, family, table)->flags = FIB_RULE_INVERT;
    mnl_attr_put_u32(message, FRA_PRIORITY, priority);
    mnl_attr_put_u32(message, FRA_FWMARK, table);
    return socket_.request(message);
}

int RouteNetlink::addSuppressRule(int family, std::uint32_t priority) {
    auto buffer = NetlinkSocket::buffer();
    nlmsghdr* message = header(buffer, RTM_NEWRULE, NLM_F_CREATE | NLM_F_EXCL);
    ruleHeader(message, family, kMainTable);
    mnl_attr_put_u32(message, FRA_PRIORITY, priority);
    // suppress_prefixlength 0 consults main but rejects any answer whose prefix length is 0, so
    // main's default route never wins while its more specific routes still do.
    mnl_attr_put_u32(message, FRA_SUPPRESS_PREFIXLEN, 0);
    return socket_.request(message);
}

int RouteNetlink::deleteRule(const RuleEntry& rule) {
    auto buffer = NetlinkSocket::buffer();
    nlmsghdr* message = header(buffer, RTM_DELRULE, 0);
    // Clears the FR_ACT_TO_TBL that ruleHeader sets, so the delete request names no action.
    ruleHeader(message, rule.family, rule.table)->action = FR_ACT_UNSPEC;
    mnl_attr_put_u32(message, FRA_PRIORITY, rule.priority);
    if (rule.suppressPrefixLength) {
        mnl_attr_put_u32(message, FRA_SUPPRESS_PREFIXLEN, *rule.suppressPrefixLength);
    }
    return socket_.request(message);
}

// Filters the listing of all links by index, so it throws when that listing cannot be read.
std::vector<IpPrefix> RouteNetlink::addresses(int index, int family) {
    std::vector<IpPrefix> addresses;
    for (auto& entry : addressesOfAllLinks(family)) {
        if (entry.index == index) {
            addresses.push_back(entry.address);
        }
    }
    return addresses;
}

// rtm_dst_len is the family's full length, so the lookup is for this one host; without NLM_F_DUMP
// the kernel answers with a single route.
std::optional<RouteEntry> RouteNetlink::routeTo(const IpPrefix& host) {
    auto buffer = NetlinkSocket::buffer();
    nlmsghdr* message = header(buffer, RTM_GETROUTE, 0);
    auto* route = extraHeader<rtmsg>(message);
    route->rtm_family = static_cast<std::uint8_t>(host.family);
    route->rtm_dst_len = static_cast<std::uint8_t>(host.maxLength());
    putAddress(message, RTA_DST, host);
    std::optional<RouteEntry> found;
    // Keeps the last answer message that RtnetlinkReader::routeOf can parse as a route.
    const int error = socket_.request(message, [&](const nlmsghdr* answer) {
        if (auto route = RtnetlinkReader::routeOf(answer)) {
            found = route;
        }
    });
    // A kernel refusal gives nothing, the same as an answer that held no route.
    return error ? std::nullopt : found;
}

} // namespace hv::wgquick
