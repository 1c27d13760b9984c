#include "tools/helper/wgquick/TunnelTeardown.h"

#include "common/LinkLookup.h"
#include "common/TunnelRemains.h"
#include "tools/helper/wgquick/NftRuleset.h"
#include "tools/helper/wgquick/RouteNetlink.h"
#include "tools/helper/wgquick/StepTrace.h"
#include "tools/helper/wgquick/TunnelFiles.h"
#include "tools/helper/wgquick/TunnelPaths.h"
#include "tools/helper/wgquick/TunnelResolver.h"
#include "tools/helper/wgquick/WireguardLink.h"

#include <linux/rtnetlink.h>

namespace hv::wgquick {

namespace {

// Runs one step of the teardown; a failure is told and noted, and the teardown goes on.
template <typename Step> void attempt(bool& ok, Step&& step) {
    try {
        step();
    } catch (const std::exception& e) {
        tell(e.what());
        ok = false;
    }
}

std::string familyFlag(int family) {
    return family == AF_INET ? "-4" : "-6";
}

// The rules of the tunnel's own table (wg-quick's fwmark rule; the table is one `up` found free) and
// the main-table suppressor `up` added beside it: the one at the priority it recorded, else (a
// record of an older `up`, or the link's fwmark) the one just before the fwmark rule, where
// wg-quick's `up` puts it. An administrator's own suppressor stays.
void deleteRules(RouteNetlink& routing, int family, std::uint32_t table,
                 const std::optional<TunnelFiles::TableState::RulePriorities>& recorded) {
    const std::vector<RuleEntry> rules = routing.rules(family);
    std::optional<std::uint32_t> suppressor;
    if (recorded) {
        suppressor = recorded->suppress;
    } else {
        for (const RuleEntry& rule : rules) {
            if (rule.table == table && rule.priority > 0) {
                suppressor = rule.priority - 1;
                break;
            }
        }
    }
    for (const RuleEntry& rule : rules) {
        std::string step;
        if (rule.table == table) {
            step = "ip " + familyFlag(family) + " rule delete table " + std::to_string(table);
        } else if (rule.table == RouteNetlink::kMainTable && rule.suppressPrefixLength == 0u &&
                   !rule.selective && rule.priority == suppressor) {
            step = "ip " + familyFlag(family) + " rule delete table main suppress_prefixlength 0";
        } else {
            continue;
        }
        runStep(step, [&] { return routing.deleteRule(rule); });
    }
}

// The IPv6 rules that lead into the tunnel's table and the unreachable default `up` put there, found
// by listing (the table is the tunnel's alone).
void removeIpv6Block(const TunnelFiles::TableState& table) {
    RouteNetlink routing;
    bool ok = true;
    attempt(ok, [&] { deleteRules(routing, AF_INET6, table.table, table.ipv6Rules); });
    for (const RouteEntry& route : routing.routes(AF_INET6)) {
        if (route.table == table.table && route.destination.length == 0 && route.type == RTN_UNREACHABLE) {
            attempt(ok, [&] {
                runStep("ip -6 route delete unreachable ::/0 table " + std::to_string(table.table),
                        [&] { return routing.deleteUnreachableDefault(AF_INET6, table.table); });
            });
        }
    }
    if (!ok) {
        failStep("lift the IPv6 block of table " + std::to_string(table.table), "a piece of it stays");
    }
}

} // namespace

TunnelTeardown::Steps TunnelTeardown::Steps::kernel(const std::string& interfaceName) {
    Steps steps;
    steps.lookup = LinkLookup::of;
    steps.removeLink = [interfaceName](const LinkLookup& link,
                                       const std::optional<TunnelFiles::TableState>& table) {
        bool ok = true;
        const std::string nftTable = "wg-quick-" + interfaceName;
        // Adding a table that exists changes nothing, so each delete always has something to delete.
        attempt(ok, [&] {
            NftRuleset::apply("add table ip " + nftTable + "\ndelete table ip " + nftTable +
                              "\nadd table ip6 " + nftTable + "\ndelete table ip6 " + nftTable + "\n");
        });
        attempt(ok, [&] {
            RouteNetlink routing;
            if (table && table->ipv6) {
                attempt(ok, [&] { deleteRules(routing, AF_INET6, table->table, table->ipv6Rules); });
            }
            if (link.present()) {
                attempt(ok, [&] {
                    runStep("ip link delete dev " + interfaceName,
                            [&] { return routing.deleteLink(static_cast<int>(link.index)); });
                });
            }
            if (table && table->ipv4) {
                attempt(ok, [&] { deleteRules(routing, AF_INET, table->table, table->ipv4Rules); });
            }
        });
        return ok;
    };
    steps.liftIpv6Block = [](const TunnelFiles::TableState& table) {
        bool ok = true;
        attempt(ok, [&] { removeIpv6Block(table); });
        return ok;
    };
    steps.tunnelServer = [interfaceName] { return TunnelResolver(interfaceName).server(); };
    steps.restoreResolver = [interfaceName] { return TunnelResolver(interfaceName).restore(); };
    steps.setResolver = [interfaceName](const std::string& server) {
        bool ok = true;
        attempt(ok, [&] { TunnelResolver(interfaceName).set(server); });
        return ok;
    };
    return steps;
}

TunnelTeardown::TunnelTeardown(std::string interfaceName)
    : TunnelTeardown(interfaceName, TunnelFiles(interfaceName), Steps::kernel(interfaceName)) {}

TunnelTeardown::TunnelTeardown(std::string interfaceName, TunnelFiles files, Steps steps)
    : name_(std::move(interfaceName)), files_(std::move(files)), steps_(std::move(steps)) {}

bool TunnelTeardown::anythingLeft() const {
    return TunnelRemains::any(name_, kRunDir, kResolverStateDir);
}

bool TunnelTeardown::run() {
    // A link that cannot be looked up may be there: taking it for gone would remove the records its
    // owner needs to take it down. Nothing is changed until a lookup can tell.
    const LinkLookup link = steps_.lookup(name_);
    if (link.unknown()) {
        tell(link.describe(name_) + "; nothing was undone");
        return false;
    }
    std::optional<TunnelFiles::TableState> table;
    try {
        table = files_.readTable();
    } catch (const StepFailure& e) {
        tell(std::string(e.what()) + "; nothing was undone");
        return false;
    }
    if (!table && link.present()) {
        if (auto mark = WireguardLink::fwmarkOf(name_)) {
            table = TunnelFiles::TableState{.table = *mark,
                                            .ipv4 = true,
                                            .ipv6 = true,
                                            .ipv6Blocked = false,
                                            .ipv4Rules = {},
                                            .ipv6Rules = {}};
        }
    }
    // The resolver points into the tunnel: the tunnel stays until the resolver is the user's again,
    // so that no name is asked of the tunnel's server outside it.
    const std::optional<std::string> server = steps_.tunnelServer();
    if (!steps_.restoreResolver()) {
        tell("the resolver could not be put back; `" + name_ + "' is left up");
        return false;
    }
    bool ok = steps_.removeLink(link, table);
    const LinkLookup after = steps_.lookup(name_);
    if (!after.absent()) {
        if (after.unknown()) {
            tell(after.describe(name_));
        }
        // Still up, the tunnel keeps its own resolver: with the machine's, every lookup would leave
        // beside it. Its IPv6 block stays with it too.
        if (!server) {
            tell("`" + name_ + "' is still there");
        } else if (steps_.setResolver(*server)) {
            tell("`" + name_ + "' is still there; its resolver points at " + *server + " again");
        } else {
            tell("`" + name_ + "' is still there, and its resolver could not be pointed at " + *server +
                 " again");
        }
        return false;
    }
    // The IPv6 block goes with the link, never before it.
    if (table && table->ipv6Blocked && !steps_.liftIpv6Block(*table)) {
        ok = false;
    }
    // The records go only with everything they stand for: while anything failed, a later `down`
    // needs them (the owner to be let at the tunnel, the table to find its rules).
    if (!ok) {
        return false;
    }
    for (const auto* file : {&files_.socket, &files_.name, &files_.table, &files_.owner}) {
        attempt(ok, [&] { removeStateFile(*file); });
    }
    return ok;
}

} // namespace hv::wgquick
