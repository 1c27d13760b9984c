#include "tools/helper/wgquick/RouteNetlink.h"

#include <cstring>
#include <libmnl/libmnl.h>
#include <linux/fib_rules.h>
#include <linux/if.h>
#include <linux/if_link.h>
#include <linux/rtnetlink.h>
#include <system_error>

namespace hv::wgquick {

namespace {

nlmsghdr* header(std::vector<char>& buffer, std::uint16_t type, std::uint16_t flags) {
    nlmsghdr* message = mnl_nlmsg_put_header(buffer.data());
    message->nlmsg_type = type;
    message->nlmsg_flags = flags;
    return message;
}

template <typename T> T* extraHeader(nlmsghdr* message) {
    return static_cast<T*>(mnl_nlmsg_put_extra_header(message, sizeof(T)));
}

void putAddress(nlmsghdr* message, std::uint16_t type, const IpPrefix& address) {
    mnl_attr_put(message, type, address.byteCount(), address.bytes.data());
}

IpPrefix addressFrom(const nlattr* attribute, int family, int length) {
    IpPrefix prefix;
    prefix.family = family;
    prefix.length = length;
    std::memcpy(prefix.bytes.data(), mnl_attr_get_payload(attribute),
                std::min<std::size_t>(mnl_attr_get_payload_len(attribute), prefix.byteCount()));
    return prefix;
}

// Calls `visit` with every attribute from `start` up to `end`.
template <typename Visit> void eachAttribute(const void* start, const void* end, Visit&& visit) {
    for (auto* attribute = static_cast<const nlattr*>(start);
         mnl_attr_ok(attribute, static_cast<int>(static_cast<const char*>(end) -
                                                 reinterpret_cast<const char*>(attribute)));
         attribute = mnl_attr_next(attribute)) {
        visit(attribute);
    }
}

// The attributes of a message after its family header, by type (later ones of a type win).
template <std::size_t N>
void attributes(const nlmsghdr* message, std::size_t headerSize, const nlattr* (&out)[N]) {
    std::memset(out, 0, sizeof out);
    eachAttribute(mnl_nlmsg_get_payload_offset(message, headerSize), mnl_nlmsg_get_payload_tail(message),
                  [&](const nlattr* attribute) {
                      const auto type = mnl_attr_get_type(attribute);
                      if (type < N) {
                          out[type] = attribute;
                      }
                  });
}

RouteEntry routeFrom(const nlmsghdr* message) {
    const auto* route = static_cast<const rtmsg*>(mnl_nlmsg_get_payload(message));
    const nlattr* found[RTA_MAX + 1];
    attributes(message, sizeof(rtmsg), found);
    RouteEntry entry;
    entry.table = found[RTA_TABLE] ? mnl_attr_get_u32(found[RTA_TABLE]) : route->rtm_table;
    entry.destination.family = route->rtm_family;
    entry.destination.length = route->rtm_dst_len;
    if (found[RTA_DST]) {
        entry.destination = addressFrom(found[RTA_DST], route->rtm_family, route->rtm_dst_len);
    }
    entry.outputIndex = found[RTA_OIF] ? static_cast<int>(mnl_attr_get_u32(found[RTA_OIF])) : 0;
    entry.type = route->rtm_type;
    entry.viaGateway = found[RTA_GATEWAY] || found[RTA_VIA] || found[RTA_MULTIPATH];
    if (const nlattr* metrics = found[RTA_METRICS]) {
        const char* start = static_cast<const char*>(mnl_attr_get_payload(metrics));
        eachAttribute(start, start + mnl_attr_get_payload_len(metrics), [&](const nlattr* metric) {
            if (mnl_attr_get_type(metric) == RTAX_MTU) {
                entry.mtu = mnl_attr_get_u32(metric);
            }
        });
    }
    return entry;
}

void checkListing(int error, const char* what) {
    if (error) {
        throw std::system_error(error, std::generic_category(), std::string("cannot list the ") + what);
    }
}

} // namespace

RouteNetlink::RouteNetlink() : socket_(NETLINK_ROUTE) {}

int RouteNetlink::addWireguardLink(const std::string& name) {
    auto buffer = NetlinkSocket::buffer();
    nlmsghdr* message = header(buffer, RTM_NEWLINK, NLM_F_CREATE | NLM_F_EXCL);
    extraHeader<ifinfomsg>(message)->ifi_family = AF_UNSPEC;
    mnl_attr_put_strz(message, IFLA_IFNAME, name.c_str());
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
    route->rtm_table =
        table < 256 ? static_cast<std::uint8_t>(table) : static_cast<std::uint8_t>(RT_TABLE_UNSPEC);
    route->rtm_protocol = RTPROT_BOOT;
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

std::uint32_t defaultRulePriority(const std::vector<std::uint32_t>& priorities) {
    return priorities.size() >= 2 && priorities[1] != 0 ? priorities[1] - 1 : 0;
}

int RouteNetlink::addFwmarkRule(int family, std::uint32_t table, std::uint32_t priority) {
    auto buffer = NetlinkSocket::buffer();
    nlmsghdr* message = header(buffer, RTM_NEWRULE, NLM_F_CREATE | NLM_F_EXCL);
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
    mnl_attr_put_u32(message, FRA_SUPPRESS_PREFIXLEN, 0);
    return socket_.request(message);
}

int RouteNetlink::deleteRule(const RuleEntry& rule) {
    auto buffer = NetlinkSocket::buffer();
    nlmsghdr* message = header(buffer, RTM_DELRULE, 0);
    ruleHeader(message, rule.family, rule.table)->action = FR_ACT_UNSPEC;
    mnl_attr_put_u32(message, FRA_PRIORITY, rule.priority);
    if (rule.suppressPrefixLength) {
        mnl_attr_put_u32(message, FRA_SUPPRESS_PREFIXLEN, *rule.suppressPrefixLength);
    }
    return socket_.request(message);
}

std::vector<RouteEntry> RouteNetlink::routes(int family) {
    auto buffer = NetlinkSocket::buffer();
    nlmsghdr* message = header(buffer, RTM_GETROUTE, 0);
    extraHeader<rtmsg>(message)->rtm_family = static_cast<std::uint8_t>(family);
    std::vector<RouteEntry> routes;
    checkListing(socket_.dump(message,
                              [&](const nlmsghdr* answer) {
                                  if (answer->nlmsg_type == RTM_NEWROUTE) {
                                      routes.push_back(routeFrom(answer));
                                  }
                              }),
                 "routes");
    return routes;
}

std::vector<RuleEntry> RouteNetlink::rules(int family) {
    auto buffer = NetlinkSocket::buffer();
    nlmsghdr* message = header(buffer, RTM_GETRULE, 0);
    extraHeader<fib_rule_hdr>(message)->family = static_cast<std::uint8_t>(family);
    std::vector<RuleEntry> rules;
    const int error = socket_.dump(message, [&](const nlmsghdr* answer) {
        if (answer->nlmsg_type != RTM_NEWRULE) {
            return;
        }
        const auto* rule = static_cast<const fib_rule_hdr*>(mnl_nlmsg_get_payload(answer));
        const nlattr* found[FRA_MAX + 1];
        attributes(answer, sizeof(fib_rule_hdr), found);
        RuleEntry entry;
        entry.family = rule->family;
        entry.table = found[FRA_TABLE] ? mnl_attr_get_u32(found[FRA_TABLE]) : rule->table;
        entry.priority = found[FRA_PRIORITY] ? mnl_attr_get_u32(found[FRA_PRIORITY]) : 0;
        if (found[FRA_SUPPRESS_PREFIXLEN]) {
            entry.suppressPrefixLength = mnl_attr_get_u32(found[FRA_SUPPRESS_PREFIXLEN]);
        }
        entry.selective = rule->src_len || rule->dst_len || rule->tos || (rule->flags & FIB_RULE_INVERT) ||
                          found[FRA_FWMARK] || found[FRA_IFNAME] || found[FRA_OIFNAME];
        rules.push_back(entry);
    });
    checkListing(error, "policy rules");
    return rules;
}

std::vector<IpPrefix> RouteNetlink::addresses(int index, int family) {
    std::vector<IpPrefix> addresses;
    for (auto& entry : addressesOfAllLinks(family)) {
        if (entry.index == index) {
            addresses.push_back(entry.address);
        }
    }
    return addresses;
}

std::vector<AddressEntry> RouteNetlink::addressesOfAllLinks(int family) {
    auto buffer = NetlinkSocket::buffer();
    nlmsghdr* message = header(buffer, RTM_GETADDR, 0);
    extraHeader<ifaddrmsg>(message)->ifa_family = static_cast<std::uint8_t>(family);
    std::vector<AddressEntry> addresses;
    const int error = socket_.dump(message, [&](const nlmsghdr* answer) {
        const auto* entry = static_cast<const ifaddrmsg*>(mnl_nlmsg_get_payload(answer));
        if (answer->nlmsg_type != RTM_NEWADDR || entry->ifa_family != family) {
            return;
        }
        const nlattr* found[IFA_MAX + 1];
        attributes(answer, sizeof(ifaddrmsg), found);
        const nlattr* address = found[IFA_LOCAL] ? found[IFA_LOCAL] : found[IFA_ADDRESS];
        if (address) {
            addresses.push_back(
                {static_cast<int>(entry->ifa_index), addressFrom(address, family, entry->ifa_prefixlen)});
        }
    });
    checkListing(error, "addresses");
    return addresses;
}

std::optional<RouteEntry> RouteNetlink::routeTo(const IpPrefix& host) {
    auto buffer = NetlinkSocket::buffer();
    nlmsghdr* message = header(buffer, RTM_GETROUTE, 0);
    auto* route = extraHeader<rtmsg>(message);
    route->rtm_family = static_cast<std::uint8_t>(host.family);
    route->rtm_dst_len = static_cast<std::uint8_t>(host.maxLength());
    putAddress(message, RTA_DST, host);
    std::optional<RouteEntry> found;
    const int error = socket_.request(message, [&](const nlmsghdr* answer) {
        if (answer->nlmsg_type == RTM_NEWROUTE) {
            found = routeFrom(answer);
        }
    });
    return error ? std::nullopt : found;
}

} // namespace hv::wgquick
