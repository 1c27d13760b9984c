#pragma once

#include "common/Scheduler.h"
#include "common/TunnelTraces.h"
#include "vpn/HVErrorsCompletion.h"
#include "vpn/HVNetworkSettingsRestore.h"
#include "vpn/HVTunnelConfiguration.h"
#include "vpn/HVTunnelPortMemory.h"
#include "vpn/HVVPNHelper.h"
#include "vpn/TunnelDns.h"
#include "vpn/TunnelIntegrity.h"
#include "vpn/TunnelStatus.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hv {

class HVDatalayer;
class NetworkServices;
class SettingsStore;

// The WireGuard tunnel itself, as the connection controller drives it: the ordered candidates of the
// current connection and the position in them, HalvernHelper's tunnel tasks (counted, so that a late
// "up" knows whether anything was asked after it), who the live tunnel belongs to, the port memory,
// the network-settings restore, the tunnel's DNS and the check that it is still whole. It decides
// nothing about the connection: ConnectionController does, and alone changes the status.
//
// Main thread only: the bridge and the data layer answer there.
class HVVpnTunnelsManager {
public:
    // One public-address query: nothing on success, the errors on failure; never called when the
    // data layer gives no answer (an unauthorized request).
    using ConnectivityCheck = std::function<void(HVErrorsCompletion completion)>;

    struct Options {
        // What an earlier run or another user left; default TunnelTraces::Places::system(). The
        // interface's name is the run file's (hv0.name: "hv0").
        TunnelTraces::Places traces;
        std::filesystem::path networksetup; // default <libexec>/networksetup
        std::filesystem::path ipv6Script;   // default Paths::resetIpv6Script()
        HVTunnelPortMemory::RandomIndex randomIndex;
        // Whether the tunnel's interface exists; default: the kernel knows the interface named by
        // the run file (hv0.name: "hv0").
        std::function<bool()> tunnelInterfacePresent;
        // The resolver file HalvernHelper's dnssetup writes; default /etc/resolv.conf.
        std::filesystem::path resolverFile;
        // systemd-resolved's list of its servers; default /run/systemd/resolve/resolv.conf.
        std::filesystem::path resolvedServersFile;
        // The kernel's policy rules and routes, read at every watchdog period while active; default:
        // netlink dumps.
        TunnelIntegrity::RoutingReader tunnelRouting;
    };

    HVVpnTunnelsManager(HVVPNHelper& helper, NetworkServices& networkServices, SettingsStore& settings,
                        Scheduler& scheduler, CrashReporter& crashReporter, Options options = {});
    ~HVVpnTunnelsManager();
    HVVpnTunnelsManager(const HVVpnTunnelsManager&) = delete;
    HVVpnTunnelsManager& operator=(const HVVpnTunnelsManager&) = delete;

    void setConnectivityCheck(ConnectivityCheck check) { connectivityCheck_ = std::move(check); }
    // The application's check: the data layer's `currentIp` query (the address itself is not used).
    static ConnectivityCheck currentIpCheck(HVDatalayer& datalayer);
    // One public-address query.
    void confirmInternetConnectivity(HVErrorsCompletion completion);

    // What the machine holds at start: nothing, this user's tunnel, another user's, or traces left.
    TunnelTraces::Verdict judgeTraces() const;
    // Another user's live tunnel carries this machine's traffic: this user must leave it alone.
    bool anotherUsersTunnel() const;
    // hv0 is up and its owner record names this user: the only tunnel this user's status speaks of.
    bool ownTunnelUp() const;
    HVVPNHelper& helper() { return helper_; }

    // The ordered candidates of the current connection (set with index 0 when a connect found them).
    const std::vector<HVTunnelConfiguration>& tunnelConfigurations() const { return tunnelConfigurations_; }
    void setTunnelConfigurations(std::vector<HVTunnelConfiguration> candidates);
    int tunnelConfigurationIndex() const { return tunnelConfigurationIndex_; }
    void setTunnelConfigurationIndex(int index) { tunnelConfigurationIndex_ = index; }
    // The candidate at the current index, if the index is within the list.
    std::optional<HVTunnelConfiguration> currentCandidate() const;

    // HalvernHelper's tunnel tasks, in the order asked for; the last one asked decides what is up.
    void runDown(HVVPNHelper::Completion completion);
    // The "down" before an attempt's "up": HalvernHelper only when something is left to undo.
    void runDownBeforeUp(HVVPNHelper::Completion completion);
    // Returns the task's number, for takeDownReplacedTunnel().
    std::uint64_t runUp(const std::string& configuration, HVVPNHelper::Completion completion);
    void runDnssetup(const std::string& server, TunnelDns::Done done);
    // An "up" whose attempt was replaced came up: taken down unless a task was asked for after it.
    void takeDownReplacedTunnel(std::uint64_t upTask);
    // Whether an "up" was not answered within its deadline: its run goes on as root, out of this
    // user's reach, and may still bring the tunnel up. The controller forgets it once this user's
    // tunnel was seen since, or once no such run can still be going.
    bool upGivenUp() const { return *upsGivenUp_ != upsForgotten_; }
    void forgetUpGivenUp() { upsForgotten_ = *upsGivenUp_; }
    // How many "up"s were given up on so far: a new one starts its wait anew.
    std::uint64_t upsGivenUp() const { return *upsGivenUp_; }

    // Port memory.
    static constexpr const char* defaultPortKey = HVTunnelPortMemory::defaultPortKey;
    HVTunnelPortMemory& portMemory() { return portMemory_; }
    const std::optional<HVVpnManagerDefaultPortConfig>& defaultPortConfig() const {
        return portMemory_.defaultPortConfig();
    }
    bool setDefaultPortConfig(std::optional<HVVpnManagerDefaultPortConfig> config) {
        return portMemory_.setDefaultPortConfig(std::move(config));
    }
    void loadDefaultTunnelPortConfig() { portMemory_.loadDefaultTunnelPortConfig(); }
    int fetchTunnelDefaultPort() const { return portMemory_.fetchTunnelDefaultPort(); }
    void updateDefaultPortConfiguration();

    // Network-settings restore.
    HVNetworkSettingsRestore& networkSettingsRestore() { return restore_; }
    const std::string& ipv6RestoreScript() const { return restore_.ipv6RestoreScript(); }
    void prepareIPv6RestoreScript(std::function<void()> done) {
        restore_.prepareIPv6RestoreScript(std::move(done));
    }
    std::optional<std::string> writeIPv6RestoreScript() { return restore_.writeIPv6RestoreScript(); }
    // `status` is the connection's, which the reset applies only while a tunnel is up.
    void changeDNSToDefault(TunnelStatus status);

    TunnelDns& dns() { return dns_; }
    TunnelIntegrity& integrity() { return integrity_; }

private:
    HVVPNHelper& helper_;
    HVTunnelPortMemory portMemory_;
    HVNetworkSettingsRestore restore_;
    TunnelDns dns_;
    TunnelIntegrity integrity_;
    ConnectivityCheck connectivityCheck_;
    TunnelTraces::Places traces_;

    std::vector<HVTunnelConfiguration> tunnelConfigurations_{HVTunnelConfiguration()};
    int tunnelConfigurationIndex_ = 0;
    std::uint64_t tunnelTasks_ = 0;
    // Shared with the answers of the "up"s under way, which may come after this manager is gone.
    std::shared_ptr<std::uint64_t> upsGivenUp_ = std::make_shared<std::uint64_t>(0);
    std::uint64_t upsForgotten_ = 0;
};

} // namespace hv
