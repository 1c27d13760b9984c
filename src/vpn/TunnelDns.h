#pragma once

#include "common/HVError.h"
#include "vpn/TunnelStatus.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hv {

class CrashReporter;
class HVVPNHelper;
class SettingsStore;
struct HVTunnelConfiguration;

// The application's side of the tunnel's DNS: which server the user's filtering choice asks for, when
// HalvernHelper points the resolver at it ("dnssetup"), and whether the resolver still holds it.
//
// HalvernHelper's resolver step uses systemd-resolved when it owns the resolver file, else resolvconf,
// else the resolver file itself. What it did is remembered right after it succeeded, from what a user
// of the machine can read:
//  - the resolver file's nameserver lines holding the tunnel's server (the file itself, or resolvconf,
//    which writes the file from its records): a DHCP client that renews its lease while connected
//    rewrites those lines, and from then on lookups leave outside the tunnel;
//  - the lines naming systemd-resolved's stub: the server is the tunnel link's, and resolved lists every
//    link's servers in its own resolver file. The server gone from that list (the link's DNS reset,
//    by networkd, NetworkManager or `resolvectl revert`), or the stub gone from the resolver file (a
//    DHCP client that writes its own), sends lookups elsewhere. Resolved may list the server a moment
//    after dnssetup answered, so its absence counts only once it has been seen there.
// Anything else is not watched, so a backend that keeps the server where we cannot see it is never
// mistaken for a changed one. changed() says when lookups no longer go to the tunnel's server.
//
// Main thread only; the bridge answers there.
class TunnelDns {
public:
    using Done = std::function<void(const std::optional<HVError>& error, const std::string& output)>;

    // `resolverFile`: by default /etc/resolv.conf; `resolvedServersFile`: systemd-resolved's list of
    // the servers it uses, by default /run/systemd/resolve/resolv.conf.
    TunnelDns(HVVPNHelper& helper, SettingsStore& settings, CrashReporter& crashReporter,
              std::filesystem::path resolverFile = {}, std::filesystem::path resolvedServersFile = {});
    ~TunnelDns();
    TunnelDns(const TunnelDns&) = delete;
    TunnelDns& operator=(const TunnelDns&) = delete;

    // The server of the user's filtering choice for the candidate; empty when it has none (the
    // resolver is then left as it is).
    std::string serverFor(const HVTunnelConfiguration& candidate) const;

    // Has HalvernHelper point the resolver at `server`. A run that fails (HalvernHelper missing, not
    // usable, or ending with a non-zero status) answers with the error.
    void apply(const std::string& server, Done done);

    // The server last applied while a resolver holding it is watched; empty otherwise.
    const std::string& server() const { return server_; }
    bool watching() const { return !server_.empty(); }
    // True when the watched resolver no longer sends lookups to the tunnel's server.
    bool changed();
    // The tunnel is gone: nothing is watched any more.
    void forget();

    // When the account lost DNS filtering: sets the filtering choice back to "off" and, while a tunnel
    // is up, runs the reset scripts and applies the unfiltered server of the tunnel's configuration
    // (candidate `index`). Nothing happens when the choice already is "off" or missing; an index
    // outside the candidate list applies no server.
    void changeToDefault(const std::vector<HVTunnelConfiguration>& candidates, int index,
                         TunnelStatus status);

private:
    enum class Watch { nothing, resolverFile, resolved };

    void watchAfterDnssetup(const std::string& server);

    HVVPNHelper& helper_;
    SettingsStore& settings_;
    CrashReporter& crashReporter_;
    std::filesystem::path resolverFile_;
    std::filesystem::path resolvedServersFile_;
    Watch watch_ = Watch::nothing;
    std::string server_;
    std::vector<std::string> written_; // the resolver file's nameserver lines right after dnssetup
    bool resolvedListed_ = false;      // resolved has been seen listing the server
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace hv
