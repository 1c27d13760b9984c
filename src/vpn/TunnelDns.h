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
// What HalvernHelper wrote is remembered as the resolver file's nameserver lines right after it
// succeeded; only a resolver seen holding the tunnel's server then is watched, so a backend that keeps
// the server elsewhere (systemd-resolved's stub) is never mistaken for a rewritten one. A DHCP client
// that renews its lease while connected rewrites those lines, and from then on lookups leave outside
// the tunnel: changed() says so.
//
// Main thread only; the bridge answers there.
class TunnelDns {
public:
    using Done = std::function<void(const std::optional<HVError>& error, const std::string& output)>;

    // `resolverFile`: by default /etc/resolv.conf.
    TunnelDns(HVVPNHelper& helper, SettingsStore& settings, CrashReporter& crashReporter,
              std::filesystem::path resolverFile = {});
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
    // True when the watched resolver no longer holds what HalvernHelper wrote.
    bool changed() const;
    // The tunnel is gone: nothing is watched any more.
    void forget();

    // When the account lost DNS filtering: sets the filtering choice back to "off" and, while a tunnel
    // is up, runs the reset scripts and applies the unfiltered server of the tunnel's configuration
    // (candidate `index`). Nothing happens when the choice already is "off" or missing; an index
    // outside the candidate list applies no server.
    void changeToDefault(const std::vector<HVTunnelConfiguration>& candidates, int index,
                         TunnelStatus status);

private:
    std::vector<std::string> nameservers() const;

    HVVPNHelper& helper_;
    SettingsStore& settings_;
    CrashReporter& crashReporter_;
    std::filesystem::path resolverFile_;
    std::string server_;
    std::vector<std::string> written_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace hv
