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
} // namespace

TunnelDns::TunnelDns(HVVPNHelper& helper, SettingsStore& settings, CrashReporter& crashReporter,
                     std::filesystem::path resolverFile)
    : helper_(helper), settings_(settings), crashReporter_(crashReporter),
      resolverFile_(resolverFile.empty() ? std::filesystem::path("/etc/resolv.conf")
                                         : std::move(resolverFile)) {}

TunnelDns::~TunnelDns() {
    alive_.reset();
}

std::string TunnelDns::serverFor(const HVTunnelConfiguration& candidate) const {
    return candidate.dnsServerIp(settings_).value_or("");
}

void TunnelDns::apply(const std::string& server, Done done) {
    std::weak_ptr<bool> alive = alive_;
    helper_.setupDNSServer(server, [this, alive, server, done = std::move(done)](
                                       const std::optional<HVError>& error, const std::string& output) {
        if (alive.expired()) {
            return;
        }
        if (!error) {
            written_ = nameservers();
            const bool holds = std::find(written_.begin(), written_.end(), server) != written_.end();
            server_ = holds ? server : std::string();
        }
        if (done) {
            done(error, output);
        }
    });
}

bool TunnelDns::changed() const {
    return watching() && nameservers() != written_;
}

void TunnelDns::forget() {
    server_.clear();
    written_.clear();
}

std::vector<std::string> TunnelDns::nameservers() const {
    std::vector<std::string> servers;
    std::ifstream in(resolverFile_);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string keyword, address;
        if (words >> keyword >> address && keyword == "nameserver") {
            servers.push_back(address);
        }
    }
    return servers;
}

void TunnelDns::changeToDefault(const std::vector<HVTunnelConfiguration>& candidates, int index,
                                TunnelStatus status) {
    logDebug("[HVVPNTunnelsManager] -> Resetting DNS settings to default");
    const auto choice = settings_.text(filteringKey);
    if (!choice || *choice == "off") {
        return;
    }
    // Without a tunnel there is nothing to restore and no resolver of ours to change: the reset
    // scripts belong to the next disconnect, and the next connect picks the "off" server by itself.
    const bool tunnelUp = status == TunnelStatus::active;
    if (tunnelUp) {
        helper_.resetDNS();
    }
    settings_.set(filteringKey, "off");
    if (!tunnelUp) {
        return;
    }
    if (index < 0 || static_cast<std::size_t>(index) >= candidates.size()) {
        logDebug("[HVVPNTunnelsManager] -> No current tunnel configuration; DNS server left as it is");
        return;
    }
    const std::string address = serverFor(candidates[static_cast<std::size_t>(index)]);
    if (address.empty()) {
        return;
    }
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
