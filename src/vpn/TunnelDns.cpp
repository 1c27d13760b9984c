/*
 * Applies the DNS server of the user's filtering choice through the helper's dnssetup run, then
 * watches the resolver files to tell when lookups stop reaching that server. apply starts the run.
 * On success, watchAfterDnssetup records which file holds the server, and changed compares later
 * reads against that record until forget clears it. changeToDefault resets the filtering setting
 * and, while a tunnel is up, reapplies the candidate's server. The alive_ token lets answers that
 * arrive after destruction return without touching the object.
 */
#include "vpn/TunnelDns.h"

#include "common/Log.h"
#include "common/SettingsStore.h"
#include "vpn/CrashReporter.h"
#include "vpn/HVTunnelConfiguration.h"
#include "vpn/HVVPNHelper.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace hv {

namespace {
constexpr const char* filteringKey = "HVVPNPlusSettings";
// What the resolver file names while systemd-resolved answers lookups.
constexpr const char* resolvedStub = "127.0.0.53";

// Collects the second word of each line whose first word is nameserver. An unreadable file gives
// an empty list, and a nameserver line with no address is skipped.
std::vector<std::string> nameservers(const std::filesystem::path& file) {
    std::vector<std::string> servers;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string keyword, address;
        if (words >> keyword >> address && keyword == "nameserver") {
            servers.push_back(address);
        }
    }
    return servers;
}

bool holds(const std::vector<std::string>& servers, const std::string& server) {
    return std::find(servers.begin(), servers.end(), server) != servers.end();
}
} // namespace

// An empty path picks the system default for that file.
TunnelDns::TunnelDns(HVVPNHelper& helper, SettingsStore& settings, CrashReporter& crashReporter,
                     std::filesystem::path resolverFile, std::filesystem::path resolvedServersFile)
    : helper_(helper), settings_(settings), crashReporter_(crashReporter),
      resolverFile_(resolverFile.empty() ? std::filesystem::path("/etc/resolv.conf")
                                         : std::move(resolverFile)),
      resolvedServersFile_(resolvedServersFile.empty()
                               ? std::filesystem::path("/run/systemd/resolve/resolv.conf")
                               : std::move(resolvedServersFile)) {}

TunnelDns::~TunnelDns() {
    // Resetting the only shared_ptr expires every weak copy held by a pending dnssetup callback,
    // so an answer still on its way returns without touching this object.
    alive_.reset();
}

std::string TunnelDns::serverFor(const HVTunnelConfiguration& candidate) const {
    return candidate.dnsServerIp(settings_).value_or("");
}

void TunnelDns::apply(const std::string& server, Done done) {
    std::weak_ptr<bool> alive = alive_;
    helper_.setupDNSServer(server, [this, alive, server, done = std::move(done)](
                                       const std::optional<HVError>& error, const std::string& output) {
        // The callback captures this, so the weak token is checked first and nothing runs on a
        // destroyed object.
        if (alive.expired()) {
            return;
        }
        if (!error) {
            // The watch is set up before done runs, so done already sees the new server() and
            // watching().
            watchAfterDnssetup(server);
        }
        if (done) {
            done(error, output);
        }
    });
}

void TunnelDns::watchAfterDnssetup(const std::string& server) {
    // The whole nameserver list is kept, so any later rewrite of the file counts, not only the
    // loss of the server.
    written_ = nameservers(resolverFile_);
    resolvedListed_ = false;
    if (holds(written_, server)) {
        watch_ = Watch::resolverFile;
    } else if (holds(written_, resolvedStub)) {
        watch_ = Watch::resolved;
        resolvedListed_ = holds(nameservers(resolvedServersFile_), server);
    } else {
        watch_ = Watch::nothing;
    }
    // With nothing watched, server_ stays empty, so watching() is false and changed() answers
    // false until the next successful apply.
    server_ = watch_ == Watch::nothing ? std::string() : server;
}

bool TunnelDns::changed() {
    if (!watching()) {
        return false;
    }
    // The lists are compared in order, so a reordered or added nameserver line also counts as
    // changed.
    if (nameservers(resolverFile_) != written_) {
        return true;
    }
    if (watch_ != Watch::resolved) {
        return false;
    }
    // Other links' servers come and go in resolved's list (a Wi-Fi network's own): only ours counts.
    if (holds(nameservers(resolvedServersFile_), server_)) {
        resolvedListed_ = true;
        return false;
    }
    // The server is absent now. That is a change only if it was seen listed before, since resolved
    // may list it a moment late.
    return resolvedListed_;
}

void TunnelDns::forget() {
    watch_ = Watch::nothing;
    server_.clear();
    written_.clear();
    resolvedListed_ = false;
}

void TunnelDns::changeToDefault(const std::vector<HVTunnelConfiguration>& candidates, int index,
                                TunnelStatus status) {
    logDebug("[HVVPNTunnelsManager] -> Resetting DNS settings to default");
    const auto choice = settings_.text(filteringKey);
    // An unset or "off" choice leaves nothing to reset, so not even the reset scripts run.
    if (!choice || *choice == "off") {
        return;
    }
    // Without a tunnel there is nothing to restore and no resolver of ours to change: the reset
    // scripts belong to the next disconnect, and the next connect picks the "off" server by itself.
    const bool tunnelUp = status == TunnelStatus::active;
    if (tunnelUp) {
        helper_.resetDNS();
    }
    // The setting changes even without a tunnel, so the next connect picks the unfiltered server
    // by itself.
    settings_.set(filteringKey, "off");
    if (!tunnelUp) {
        return;
    }
    // index may be negative or past the list; both are checked before the candidate is read.
    if (index < 0 || static_cast<std::size_t>(index) >= candidates.size()) {
        logDebug("[HVVPNTunnelsManager] -> No current tunnel configuration; DNS server left as it is");
        return;
    }
    const std::string address = serverFor(candidates[static_cast<std::size_t>(index)]);
    if (address.empty()) {
        return;
    }
    // Failures are logged and sent to the crash reporter under code 1025. Success needs nothing
    // more, because apply has already set up the watch.
    apply(address, [this](const std::optional<HVError>& error, const std::string& output) {
        if (!error) {
            return;
        }
        const std::string text = "Unable to setup DNS server values: logs " + output;
        logDebug(text);
        crashReporter_.logError("HVVPNTunnelsManager", 1025, text);
    });
}

} // namespace hv
