#include "tools/helper/wgquick/TunnelTeardown.h"

#include "common/TunnelRemains.h"
#include "tools/helper/wgquick/NftRuleset.h"
#include "tools/helper/wgquick/RouteNetlink.h"
#include "tools/helper/wgquick/StepTrace.h"
#include "tools/helper/wgquick/TunnelFiles.h"
#include "tools/helper/wgquick/TunnelPaths.h"
#include "tools/helper/wgquick/TunnelResolver.h"
#include "tools/helper/wgquick/WireguardLink.h"

#include <net/if.h>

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

// Every rule of the table and every main-table suppressor, as wg-quick's own `down` removes them.
void deleteRules(RouteNetlink& routing, int family, std::uint32_t table) {
    for (const RuleEntry& rule : routing.rules(family)) {
        std::string step;
        if (rule.table == table) {
            step = "ip " + familyFlag(family) + " rule delete table " + std::to_string(table);
        } else if (rule.table == RouteNetlink::kMainTable && rule.suppressPrefixLength == 0u &&
                   !rule.selective) {
            step = "ip " + familyFlag(family) + " rule delete table main suppress_prefixlength 0";
        } else {
            continue;
        }
        runStep(step, [&] { return routing.deleteRule(rule); });
    }
}

} // namespace

TunnelTeardown::TunnelTeardown(std::string interfaceName) : name_(std::move(interfaceName)) {}

bool TunnelTeardown::anythingLeft() const {
    return TunnelRemains::any(name_, kRunDir, kResolverStateDir);
}

bool TunnelTeardown::restoreResolver() {
    return TunnelResolver(name_).restore();
}

bool TunnelTeardown::run() {
    const TunnelFiles files(name_);
    bool ok = restoreResolver();
    std::optional<TunnelFiles::TableState> table = files.readTable();
    if (!table && ::if_nametoindex(name_.c_str()) != 0) {
        if (auto mark = WireguardLink::fwmarkOf(name_)) {
            table = TunnelFiles::TableState{*mark, true, true};
        }
    }
    const std::string nftTable = "wg-quick-" + name_;
    // Adding a table that exists changes nothing, so each delete always has something to delete.
    attempt(ok, [&] {
        NftRuleset::apply("add table ip " + nftTable + "\ndelete table ip " + nftTable + "\nadd table ip6 " +
                          nftTable + "\ndelete table ip6 " + nftTable + "\n");
    });
    attempt(ok, [&] {
        RouteNetlink routing;
        if (table && table->ipv6) {
            attempt(ok, [&] { deleteRules(routing, AF_INET6, table->table); });
        }
        if (const unsigned index = ::if_nametoindex(name_.c_str())) {
            attempt(ok, [&] {
                runStep("ip link delete dev " + name_,
                        [&] { return routing.deleteLink(static_cast<int>(index)); });
            });
        }
        if (table && table->ipv4) {
            attempt(ok, [&] { deleteRules(routing, AF_INET, table->table); });
        }
    });
    if (::if_nametoindex(name_.c_str()) != 0) {
        ok = false;
    } else {
        attempt(ok, [&] { removeStateFile(files.socket); });
    }
    for (const auto* file : {&files.name, &files.table, &files.owner}) {
        attempt(ok, [&] { removeStateFile(*file); });
    }
    return ok;
}

} // namespace hv::wgquick
