#include "vpn/TunnelRouting.h"

#include "common/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <linux/fib_rules.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <vector>

namespace hv {

namespace {

using Visitor = std::function<void(const nlmsghdr*)>;

// Sends one dump request with its family header `body` and hands every answer message to `visit`:
// 0, or the errno.
template <typename Header> int dump(std::uint16_t type, const Header& body, const Visitor& visit) {
    UniqueFd socket(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (!socket) {
        return errno;
    }
    struct {
        nlmsghdr header;
        Header body;
    } request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(Header));
    request.header.nlmsg_type = type;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = 1;
    request.body = body;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(socket.get(), &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel),
                 sizeof kernel) < 0) {
        return errno;
    }
    std::vector<char> buffer(1 << 16);
    while (true) {
        const ssize_t received = ::recv(socket.get(), buffer.data(), buffer.size(), 0);
        if (received < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        auto length = static_cast<unsigned>(received);
        for (auto* message = reinterpret_cast<const nlmsghdr*>(buffer.data()); NLMSG_OK(message, length);
             message = NLMSG_NEXT(message, length)) {
            if (message->nlmsg_type == NLMSG_DONE) {
                return 0;
            }
            if (message->nlmsg_type == NLMSG_ERROR) {
                const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(message));
                return error->error ? -error->error : EPROTO;
            }
            visit(message);
        }
        if (received == 0) {
            return EPROTO;
        }
    }
}

// The attributes after a message's family header, by type.
template <std::size_t N>
void attributes(const nlmsghdr* message, std::size_t headerSize, const rtattr* (&out)[N]) {
    std::memset(out, 0, sizeof out);
    auto length = static_cast<int>(message->nlmsg_len) - static_cast<int>(NLMSG_LENGTH(headerSize));
    for (auto* attribute = reinterpret_cast<const rtattr*>(static_cast<const char*>(NLMSG_DATA(message)) +
                                                           NLMSG_ALIGN(headerSize));
         RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length)) {
        if (attribute->rta_type < N) {
            out[attribute->rta_type] = attribute;
        }
    }
}

std::uint32_t u32(const rtattr* attribute) {
    std::uint32_t value = 0;
    std::memcpy(&value, RTA_DATA(attribute), std::min<std::size_t>(sizeof value, RTA_PAYLOAD(attribute)));
    return value;
}

int readRules(int family, std::vector<TunnelRouting::Rule>& rules) {
    fib_rule_hdr request{};
    request.family = static_cast<std::uint8_t>(family);
    return dump(RTM_GETRULE, request, [&](const nlmsghdr* message) {
        if (message->nlmsg_type != RTM_NEWRULE) {
            return;
        }
        const auto* header = static_cast<const fib_rule_hdr*>(NLMSG_DATA(message));
        const rtattr* found[FRA_MAX + 1];
        attributes(message, sizeof(fib_rule_hdr), found);
        TunnelRouting::Rule rule;
        rule.family = header->family;
        rule.table = found[FRA_TABLE] ? u32(found[FRA_TABLE]) : header->table;
        if (found[FRA_FWMARK]) {
            rule.fwmark = u32(found[FRA_FWMARK]);
        }
        rule.invert = (header->flags & FIB_RULE_INVERT) != 0;
        // The kernel lists every rule with one; all ones stands for none.
        if (found[FRA_SUPPRESS_PREFIXLEN] && u32(found[FRA_SUPPRESS_PREFIXLEN]) != UINT32_MAX) {
            rule.suppressPrefixLength = u32(found[FRA_SUPPRESS_PREFIXLEN]);
        }
        rules.push_back(rule);
    });
}

int readRoutes(int family, std::vector<TunnelRouting::Route>& routes) {
    rtmsg request{};
    request.rtm_family = static_cast<std::uint8_t>(family);
    return dump(RTM_GETROUTE, request, [&](const nlmsghdr* message) {
        if (message->nlmsg_type != RTM_NEWROUTE) {
            return;
        }
        const auto* header = static_cast<const rtmsg*>(NLMSG_DATA(message));
        const rtattr* found[RTA_MAX + 1];
        attributes(message, sizeof(rtmsg), found);
        TunnelRouting::Route route;
        route.family = header->rtm_family;
        route.table = found[RTA_TABLE] ? u32(found[RTA_TABLE]) : header->rtm_table;
        route.prefixLength = header->rtm_dst_len;
        route.outputIndex = found[RTA_OIF] ? static_cast<int>(u32(found[RTA_OIF])) : 0;
        routes.push_back(route);
    });
}

} // namespace

std::optional<TunnelRouting> TunnelRouting::read(const std::string& interfaceName) {
    TunnelRouting routing;
    routing.tunnelIndex = static_cast<int>(::if_nametoindex(interfaceName.c_str()));
    const bool ipv6 = std::filesystem::exists("/proc/net/if_inet6");
    for (const int family : {AF_INET, AF_INET6}) {
        if (family == AF_INET6 && !ipv6) {
            continue;
        }
        if (readRules(family, routing.rules) != 0 || readRoutes(family, routing.routes) != 0) {
            return std::nullopt;
        }
    }
    return routing;
}

} // namespace hv
