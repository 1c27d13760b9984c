#include "tools/helper/wgquick/TunnelUp.h"

#include "tools/helper/wgquick/ForeignAddressCheck.h"
#include "tools/helper/wgquick/NftRuleset.h"
#include "tools/helper/wgquick/RouteNetlink.h"
#include "tools/helper/wgquick/StepTrace.h"
#include "tools/helper/wgquick/TunnelConfiguration.h"
#include "tools/helper/wgquick/TunnelFiles.h"
#include "tools/helper/wgquick/TunnelPaths.h"
#include "tools/helper/wgquick/TunnelTeardown.h"
#include "tools/helper/wgquick/WireguardLink.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <net/if.h>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;

namespace hv::wgquick {

namespace {

std::string familyFlag(const IpPrefix& prefix) {
    return prefix.family == AF_INET ? "-4" : "-6";
}

bool kernelHasIpv6() {
    return std::filesystem::exists("/proc/net/if_inet6");
}

// The routes of both families; a kernel without IPv6 has none of it.
std::vector<RouteEntry> allRoutes(RouteNetlink& routing) {
    std::vector<RouteEntry> routes = routing.routes(AF_INET);
    try {
        for (auto& route : routing.routes(AF_INET6)) {
            routes.push_back(std::move(route));
        }
    } catch (const std::system_error&) {
        if (kernelHasIpv6()) {
            throw;
        }
    }
    return routes;
}

// The first table from 51820 up that holds no route of either family, as wg-quick picks it.
std::uint32_t freeTable(RouteNetlink& routing) {
    std::set<std::uint32_t> used;
    for (const auto& route : allRoutes(routing)) {
        used.insert(route.table);
    }
    std::uint32_t table = kFirstTable;
    while (used.count(table)) {
        ++table;
    }
    return table;
}

// The priorities the kernel would give wg-quick's two rules of a family, added one after the other
// without one (so the rules are the same as wg-quick's). A priority some rule holds already is
// refused: `down` deletes by priority, and must never meet a rule that is not the tunnel's there.
TunnelFiles::TableState::RulePriorities rulePriorities(RouteNetlink& routing, int family) {
    std::vector<std::uint32_t> priorities;
    for (const RuleEntry& rule : routing.rules(family)) {
        priorities.push_back(rule.priority);
    }
    auto taken = [&](std::uint32_t priority) {
        return std::find(priorities.begin(), priorities.end(), priority) != priorities.end();
    };
    TunnelFiles::TableState::RulePriorities rules;
    rules.fwmark = defaultRulePriority(priorities);
    const bool fwmarkTaken = taken(rules.fwmark);
    // The kernel keeps its rules in the order of their priorities, a new one after those of its own.
    priorities.insert(std::upper_bound(priorities.begin(), priorities.end(), rules.fwmark), rules.fwmark);
    rules.suppress = defaultRulePriority(priorities);
    if (fwmarkTaken || taken(rules.suppress) || rules.suppress == rules.fwmark) {
        failStep("ip rule add", "no free priority for the tunnel's policy rules before " +
                                    std::to_string(priorities.size() > 1 ? priorities[1] : 0));
    }
    return rules;
}

// wg-quick's two rules of a family that sends its traffic through the table: unmarked packets look
// it up, and the main table's more specific routes win over it.
void addPolicyRules(RouteNetlink& routing, int family, std::uint32_t table, TunnelFiles::TableState& record,
                    const TunnelFiles& files) {
    const std::string ip = "ip " + std::string(family == AF_INET ? "-4" : "-6") + " ";
    const std::string mark = std::to_string(table);
    // The priorities are recorded before the rules exist, so that `down` always knows which of the
    // main table's suppressors are the tunnel's.
    const auto rules = rulePriorities(routing, family);
    (family == AF_INET ? record.ipv4Rules : record.ipv6Rules) = rules;
    writeStateFile(files.table, TunnelFiles::tableText(record), 0600);
    runStep(ip + "rule add not fwmark " + mark + " table " + mark,
            [&] { return routing.addFwmarkRule(family, table, rules.fwmark); });
    runStep(ip + "rule add table main suppress_prefixlength 0",
            [&] { return routing.addSuppressRule(family, rules.suppress); });
}

int linkMtu(int index) {
    char name[IF_NAMESIZE] = {};
    if (index <= 0 || !::if_indextoname(static_cast<unsigned>(index), name)) {
        return 0;
    }
    int mtu = 0;
    std::ifstream(fs::path("/sys/class/net") / name / "mtu") >> mtu;
    return mtu;
}

int routeMtu(const RouteEntry& route) {
    return route.mtu ? static_cast<int>(route.mtu) : linkMtu(route.outputIndex);
}

// The MTU wg-quick gives the interface: the largest MTU of the routes to the endpoints, else that
// of the default route, else 1500; minus 80 for the encapsulation.
int chooseMtu(const TunnelConfiguration& config, RouteNetlink& routing) {
    int mtu = 0;
    for (const auto& peer : config.peers) {
        if (peer.endpoint) {
            if (auto route = routing.routeTo(*peer.endpoint)) {
                mtu = std::max(mtu, routeMtu(*route));
            }
        }
    }
    if (mtu == 0) {
        for (const auto& route : routing.routes(AF_INET)) {
            if (route.table == RouteNetlink::kMainTable && route.destination.length == 0) {
                mtu = routeMtu(route);
                break;
            }
        }
    }
    return (mtu > 0 ? mtu : 1500) - 80;
}

// The nft commands wg-quick adds for a full tunnel of one family ("ip", "ip6"), given the
// interface's addresses of that family in the kernel's order.
std::string nftCommands(const std::string& name, const std::string& pf, std::uint32_t table,
                        const std::vector<IpPrefix>& addresses) {
    const std::string nftable = pf + " wg-quick-" + name;
    std::string text = "add table " + nftable + "\n";
    text += "add chain " + nftable + " preraw { type filter hook prerouting priority -300; }\n";
    text += "add chain " + nftable + " premangle { type filter hook prerouting priority -150; }\n";
    text += "add chain " + nftable + " postmangle { type filter hook postrouting priority -150; }\n";
    for (const auto& address : addresses) {
        text += "add rule " + nftable + " preraw iifname != \"" + name + "\" " + pf + " daddr " +
                address.addressText() + " fib saddr type != local drop\n";
    }
    text += "add rule " + nftable + " postmangle meta l4proto udp mark " + std::to_string(table) +
            " ct mark set mark \n";
    text += "add rule " + nftable + " premangle meta l4proto udp meta mark set ct mark \n";
    return text;
}

// The nft commands of a full tunnel: the IPv6 table first, as wg-quick handles ::/0 before
// 0.0.0.0/0; each family's rules guard the interface addresses `addresses` gives for it.
std::string firewallCommands(const std::string& name, const TunnelConfiguration& config, std::uint32_t table,
                             const std::function<std::vector<IpPrefix>(int family)>& addresses) {
    std::string commands;
    if (config.routesAll(AF_INET6)) {
        commands += nftCommands(name, "ip6", table, addresses(AF_INET6));
    }
    if (config.routesAll(AF_INET)) {
        commands += nftCommands(name, "ip", table, addresses(AF_INET));
    }
    return commands;
}

// The firewall's library gets ready on another thread (most of a first batch's time is its set-up),
// on a batch like the real one: the link's own IPv6 address is not known before it is up, the
// configuration's addresses stand in. Joined when `up' ends, whichever way.
std::jthread prepareFirewall(const std::string& name, const TunnelConfiguration& config,
                             std::optional<std::uint32_t> table) {
    if (!table) {
        return {};
    }
    std::string sample = firewallCommands(name, config, *table, [&](int family) {
        std::vector<IpPrefix> addresses;
        std::copy_if(config.addresses.begin(), config.addresses.end(), std::back_inserter(addresses),
                     [&](const IpPrefix& address) { return address.family == family; });
        return addresses;
    });
    try {
        return std::jthread([sample = std::move(sample)] { NftRuleset::prepare(sample); });
    } catch (const std::system_error&) {
        // No thread to spare: the library gets ready when its batch runs.
        return {};
    }
}

void build(const std::string& name, const TunnelConfiguration& config, RouteNetlink& routing,
           std::optional<std::uint32_t> table) {
    const TunnelFiles files(name);
    const bool allIpv4 = config.routesAll(AF_INET);
    const bool allIpv6 = config.routesAll(AF_INET6);
    // Beside a tunnel that takes all of IPv4 and none of IPv6 (its link gets no IPv6 where new links
    // get none), IPv6 would leave through the network whenever it is there, at `up` or later (a router
    // advertisement): it meets an unreachable default in the tunnel's table instead, for as long as
    // the tunnel lasts. A kernel without IPv6 has nothing to block. The system's wg-quick has no
    // such step.
    const bool blockIpv6 = allIpv4 && !allIpv6 && kernelHasIpv6();
    TunnelFiles::TableState record{.table = table.value_or(0),
                                   .ipv4 = allIpv4,
                                   .ipv6 = allIpv6,
                                   .ipv6Blocked = blockIpv6,
                                   .ipv4Rules = {},
                                   .ipv6Rules = {}};
    if (table) {
        writeStateFile(files.table, TunnelFiles::tableText(record), 0600);
    }
    WireguardLink link(routing, name);
    link.create();
    // While a userspace daemon starts, everything that needs no link: the endpoint's route (no route
    // leads through the new link yet, so the MTU is the one found before it), the firewall's library
    // and the routes to add.
    const int mtu = chooseMtu(config, routing);
    const std::jthread firewallLoader = prepareFirewall(name, config, table);
    const std::vector<IpPrefix> routes = config.routes();
    link.awaitCreated();
    const int index = static_cast<int>(::if_nametoindex(name.c_str()));
    if (index == 0) {
        failStep("ip link show dev " + name, "the new link is not there");
    }
    link.configure(config, table);
    for (const auto& address : config.addresses) {
        runStep("ip " + familyFlag(address) + " address add " + address.text() + " dev " + name,
                [&] { return routing.addAddress(index, address); });
    }
    runStep("ip link set mtu " + std::to_string(mtu) + " up dev " + name,
            [&] { return routing.setMtuUp(index, mtu); });

    // Ahead of every route: until it stands, nothing of the tunnel is up to leave IPv6 beside.
    if (blockIpv6) {
        const std::string mark = std::to_string(*table);
        runStep("ip -6 route add unreachable ::/0 table " + mark,
                [&] { return routing.addUnreachableDefault(AF_INET6, *table); });
        addPolicyRules(routing, AF_INET6, *table, record, files);
    }

    // Every "already routed" check is made before any route is added, which gives what wg-quick's
    // longest-prefix-first order gives: only the link's own address routes can cover one.
    std::vector<IpPrefix> routedByLink;
    for (const auto& route : allRoutes(routing)) {
        if (route.table == RouteNetlink::kMainTable && route.outputIndex == index) {
            routedByLink.push_back(route.destination);
        }
    }
    for (const auto& route : routes) {
        const std::string ip = "ip " + familyFlag(route) + " ";
        if (route.length == 0) {
            const std::string mark = std::to_string(*table);
            runStep(ip + "route add " + route.text() + " dev " + name + " table " + mark,
                    [&] { return routing.addRoute(route, index, *table); });
            addPolicyRules(routing, route.family, *table, record, files);
        } else if (std::none_of(routedByLink.begin(), routedByLink.end(),
                                [&](const IpPrefix& routed) { return routed.covers(route); })) {
            runStep(ip + "route add " + route.text() + " dev " + name,
                    [&] { return routing.addRoute(route, index, RouteNetlink::kMainTable); });
        }
    }

    if (table) {
        if (allIpv4) {
            const std::string step = "sysctl -q net.ipv4.conf.all.src_valid_mark=1";
            traceStep(step);
            std::ofstream flag("/proc/sys/net/ipv4/conf/all/src_valid_mark");
            if (!(flag << "1\n" << std::flush)) {
                failStep(step, "cannot write /proc/sys/net/ipv4/conf/all/src_valid_mark");
            }
        }
        // The addresses (with the link-local one the kernel gave) read back as wg-quick reads them.
        NftRuleset::apply(firewallCommands(name, config, *table,
                                           [&](int family) { return routing.addresses(index, family); }));
    }
    // Read by the unprivileged statistics reader.
    writeStateFile(files.name, name + "\n", 0644);
}

} // namespace

TunnelUp::TunnelUp(std::string interfaceName) : name_(std::move(interfaceName)) {}

void TunnelUp::run(const fs::path& configuration) {
    const TunnelConfiguration config = TunnelConfiguration::read(configuration);
    if (fs::exists(fs::path("/sys/class/net") / name_)) {
        throw ConfigurationError("`" + name_ + "' already exists");
    }
    // Only what the link's creation and the steps traced before it need comes first.
    RouteNetlink routing;
    ForeignAddressCheck foreign(routing);
    foreign.refuseTaken(config.addresses);
    foreign.refuseLocalRoutes(config.routes());
    std::optional<std::uint32_t> table;
    if (config.routesAll(AF_INET) || config.routesAll(AF_INET6)) {
        table = freeTable(routing);
    }
    if (::mkdir(kRunDir, 0755) != 0 && errno != EEXIST) {
        failStep(std::string("mkdir ") + kRunDir, std::strerror(errno));
    }
    try {
        build(name_, config, routing, table);
    } catch (...) {
        // Whatever fails from here on leaves nothing behind.
        std::fprintf(stderr, "[#] undoing what `up' did\n");
        TunnelTeardown(name_).run();
        throw;
    }
}

} // namespace hv::wgquick
