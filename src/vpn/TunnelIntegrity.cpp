/*
 * Checks that the tunnel's policy routing and firewall are still in place, and reports what is
 * gone as command-like pieces. firstLook stops any earlier watch, forgets the learned tables and
 * reads the routing once. check answers a single time, asking the helper's statistics for firewall
 * gaps only when the routing is whole. watch repeats that on a scheduler timer, and found hands
 * the first gaps to its callback and stops it. Each stop moves generations_ on, and every helper
 * request is wrapped by the current generation's guard.
 */
#include "vpn/TunnelIntegrity.h"

#include "common/Log.h"
#include "vpn/HVVPNHelper.h"
#include "vpn/HVWireguardRuntimeInfo.h"

#include <algorithm>
#include <sys/socket.h>

namespace hv {

namespace {

// Only spaces are trimmed, not tabs; text that is all spaces becomes empty.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The table of a rule ahead of the tunnel's own that takes every packet of its family somewhere
// with a default route out of another link (the main table's through the network): the packets are
// sent before the tunnel's rule is ever read, in the clear. A rule moved behind the main table's, or
// one put ahead of it, leaves the tunnel's rules all there and the traffic outside.
std::optional<std::uint32_t> overtaking(const TunnelRouting& routing, const TunnelRouting::Rule& ours) {
    // A rule is skipped unless it is of the same family, matches every packet, has no
    // suppress_prefixlength, has a lower priority number than ours (so it is read first) and
    // points at another table.
    for (const auto& rule : routing.rules) {
        if (rule.family != ours.family || !rule.everyPacket || rule.suppressPrefixLength ||
            rule.priority >= ours.priority || rule.table == ours.table) {
            continue;
        }
        const bool leadsOut =
            std::any_of(routing.routes.begin(), routing.routes.end(), [&](const auto& route) {
                // A default route (prefix length 0) in that table whose output link is set and is
                // not the tunnel counts as leading out.
                return route.family == rule.family && route.table == rule.table && route.prefixLength == 0 &&
                       route.outputIndex != 0 && route.outputIndex != routing.tunnelIndex;
            });
        if (leadsOut) {
            return rule.table;
        }
    }
    return std::nullopt;
}

} // namespace

TunnelIntegrity::Expected TunnelIntegrity::Expected::routing(std::string_view ranges) {
    Expected expected;
    while (!ranges.empty()) {
        const auto comma = ranges.find(',');
        const auto range = trimmed(ranges.substr(0, comma));
        expected.ipv4 = expected.ipv4 || range == "0.0.0.0/0";
        expected.ipv6 = expected.ipv6 || range == "::/0";
        // A trailing comma ends the loop with an empty rest; an empty piece matches neither
        // default range.
        ranges = comma == std::string_view::npos ? std::string_view() : ranges.substr(comma + 1);
    }
    expected.ipv6Blocked = expected.ipv4 && !expected.ipv6;
    return expected;
}

TunnelIntegrity::TunnelIntegrity(HVVPNHelper& helper, Scheduler& scheduler, RoutingReader reader)
    : helper_(helper), scheduler_(scheduler), reader_(std::move(reader)) {
    if (!reader_) {
        // When no reader is given, the live routing of interfaceName is read.
        reader_ = [] { return TunnelRouting::read(interfaceName); };
    }
}

TunnelIntegrity::~TunnelIntegrity() {
    // Cancelling the timer keeps its callback, which captures this, from firing after destruction.
    scheduler_.cancel(timer_);
}

std::optional<std::vector<std::string>> TunnelIntegrity::firstLook(Expected expected) {
    stop();
    expected_ = expected;
    // The tables are forgotten, so each look learns them again from the routes found now.
    tables_[0].reset();
    tables_[1].reset();
    const auto routing = reader_();
    // A read that works but finds no tunnel link gives nothing: watch then does not start, and
    // check answers with an empty list.
    if (routing && routing->tunnelIndex == 0) {
        logDebug("[TunnelIntegrity] -> no tunnel link to look at");
        return std::nullopt;
    }
    // A failed read reports nothing missing rather than everything.
    return routing ? missingRouting(*routing) : std::vector<std::string>{};
}

void TunnelIntegrity::watch(Expected expected, std::chrono::milliseconds period, Missing missing) {
    // Learns the tables; whatever is missing already is told at the first tick.
    if (!firstLook(expected)) {
        return;
    }
    missing_ = std::move(missing);
    timer_ = scheduler_.every(period, [this] { tick(); });
}

void TunnelIntegrity::check(Expected expected, Missing done) {
    const auto routing = firstLook(expected);
    // When routing is already missing, or there is no tunnel link, check answers at once without
    // asking the helper.
    if (!routing || !routing->empty()) {
        done(routing.value_or(std::vector<std::string>{}));
        return;
    }
    helper_.fetchWireguardTunnelInfo(generations_.current().guard(
        [done = std::move(done)](const std::optional<HVError>& error, const std::string& output) {
            // A failed helper run counts as nothing missing.
            done(error ? std::vector<std::string>{} : missingFirewall(output));
        }));
}

// firstLook calls this first, so each check or watch starts with no timer, no callback and no
// statistics request counted as pending.
void TunnelIntegrity::stop() {
    scheduler_.cancel(timer_);
    timer_ = 0;
    missing_ = nullptr;
    statisticsAsked_ = false;
    generations_.next();
}

std::vector<std::string> TunnelIntegrity::missingRouting(const TunnelRouting& routing) {
    std::vector<std::string> pieces;
    const std::string name = interfaceName;
    // A kernel with IPv6 always lists rules of it (its own lookups of the local and main tables).
    const bool kernelIpv6 =
        std::any_of(routing.rules.begin(), routing.rules.end(),
                    [](const TunnelRouting::Rule& rule) { return rule.family == AF_INET6; });
    for (const int family : {AF_INET, AF_INET6}) {
        const bool routed = family == AF_INET ? expected_.ipv4 : expected_.ipv6;
        const bool blocked = family == AF_INET6 && !routed && expected_.ipv6Blocked && kernelIpv6;
        if (!routed && !blocked) {
            continue;
        }
        const std::string ip = family == AF_INET ? "ip -4 " : "ip -6 ";
        // Slot 0 holds IPv4's table and slot 1 holds IPv6's, each learned from the matching route
        // and kept across ticks.
        auto& table = tables_[family == AF_INET ? 0 : 1];
        const auto route = std::find_if(routing.routes.begin(), routing.routes.end(), [&](const auto& r) {
            // Routes in the main table never count, because the tunnel's default lives in a table
            // of its own.
            if (r.family != family || r.prefixLength != 0 || r.table == TunnelRouting::mainTable) {
                return false;
            }
            const bool throughTunnel = routing.tunnelIndex != 0 && r.outputIndex == routing.tunnelIndex;
            // The block is in the tunnel's table; IPv6 sent into the tunnel instead leaves no more.
            return blocked ? (r.unreachable || throughTunnel) && (!tables_[0] || r.table == *tables_[0])
                           : throughTunnel;
        });
        if (route != routing.routes.end()) {
            table = route->table;
        } else if (blocked) {
            // The missing piece names this family's table if it is known, else IPv4's, else a
            // placeholder.
            pieces.push_back(ip + "route unreachable default table " +
                             (table        ? std::to_string(*table)
                              : tables_[0] ? std::to_string(*tables_[0])
                                           : std::string("<its own>")));
        } else {
            pieces.push_back(ip + "route default dev " + name + " table " +
                             (table ? std::to_string(*table) : std::string("<its own>")));
        }
        // A blocked family with no table of its own checks its rules against IPv4's table, which
        // the IPv4 pass filled first.
        if (blocked && !table) {
            table = tables_[0];
        }
        auto hasRule = [&](auto matches) {
            return std::any_of(
                routing.rules.begin(), routing.rules.end(),
                [&](const TunnelRouting::Rule& rule) { return rule.family == family && matches(rule); });
        };
        if (table) {
            const std::string mark = std::to_string(*table);
            // Our rule is an inverted fwmark match whose mark equals its table: packets not
            // carrying that mark look the table up.
            const auto ours = std::find_if(routing.rules.begin(), routing.rules.end(), [&](const auto& rule) {
                return rule.family == family && rule.invert && rule.fwmark == *table && rule.table == *table;
            });
            if (ours == routing.rules.end()) {
                pieces.push_back(ip + "rule not fwmark " + mark + " table " + mark);
            } else if (const auto ahead = overtaking(routing, *ours)) {
                pieces.push_back(
                    ip + "rule not fwmark " + mark + " table " + mark + " ahead of lookup " +
                    (*ahead == TunnelRouting::mainTable ? std::string("main") : std::to_string(*ahead)));
            }
        }
        // Each checked family needs the main-table rule with suppress_prefixlength 0, which uses
        // main's routes except its default ones.
        if (!hasRule([](const TunnelRouting::Rule& rule) {
                return !rule.invert && rule.table == TunnelRouting::mainTable &&
                       rule.suppressPrefixLength == 0u;
            })) {
            pieces.push_back(ip + "rule table main suppress_prefixlength 0");
        }
    }
    return pieces;
}

std::string TunnelIntegrity::listed(const std::vector<std::string>& pieces) {
    std::string text;
    for (const auto& piece : pieces) {
        // Pieces are joined with ", ", and no separator goes before the first.
        text += (text.empty() ? "" : ", ") + piece;
    }
    return text;
}

std::vector<std::string> TunnelIntegrity::missingFirewall(const std::string& statistics) {
    std::string text = statistics;
    // Newlines are removed before decoding. Text that is not JSON, or that has no firewall list,
    // gives no pieces.
    std::erase(text, '\n');
    const auto info = HVWireguardRuntimeInfo::decode(text);
    return info && info->firewallMissing ? *info->firewallMissing : std::vector<std::string>{};
}

void TunnelIntegrity::tick() {
    // One look at a time: a slow HalvernHelper must not pile up runs.
    if (statisticsAsked_) {
        // A tick is skipped while a statistics request is still pending.
        return;
    }
    // Unreadable routing falls through to the firewall check rather than being reported as gone.
    if (const auto routing = reader_()) {
        if (const auto pieces = missingRouting(*routing); !pieces.empty()) {
            found(pieces);
            return;
        }
    } else {
        logWarning("[TunnelIntegrity] -> the policy rules and routes cannot be read");
    }
    // The flag is set before the request and cleared in its answer, so only one helper run is
    // pending at a time.
    statisticsAsked_ = true;
    helper_.fetchWireguardTunnelInfo(
        generations_.current().guard([this](const std::optional<HVError>& error, const std::string& output) {
            statisticsAsked_ = false;
            // No answer says nothing of the firewall; a dead tunnel is the handshake's to judge.
            if (error) {
                return;
            }
            if (const auto pieces = missingFirewall(output); !pieces.empty()) {
                found(pieces);
            }
        }));
}

void TunnelIntegrity::found(const std::vector<std::string>& pieces) {
    logWarning("[TunnelIntegrity] -> gone from the connected tunnel: " + listed(pieces));
    // The callback is moved out before stop() clears it, so it is called once and may start a new
    // watch itself.
    const Missing missing = std::move(missing_);
    stop();
    if (missing) {
        missing(pieces);
    }
}

} // namespace hv
