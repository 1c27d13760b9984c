/*
 * Holds the tunnel's parts for the connection controller and forwards most work to them:
 * HVVPNHelper runs the tasks, while the port memory, restore, DNS and integrity members hold the
 * rest. Every tunnel task raises tunnelTasks_, so takeDownReplacedTunnel can tell whether anything
 * was asked after a given up. runUp also counts timed-out ups in a counter shared with their
 * answers. Who owns a live tunnel is judged from traces_ against the process's real user id.
 */
#include "vpn/HVVpnTunnelsManager.h"

#include "api/HVDatalayer.h"
#include "common/Log.h"
#include "common/SettingsStore.h"
#include "vpn/CrashReporter.h"

#include <unistd.h>

namespace hv {

HVVpnTunnelsManager::HVVpnTunnelsManager(HVVPNHelper& helper, NetworkServices& networkServices,
                                         SettingsStore& settings, Scheduler& scheduler,
                                         CrashReporter& crashReporter, Options options)
    : helper_(helper), portMemory_(settings, crashReporter, std::move(options.randomIndex)),
      restore_(networkServices, crashReporter, std::move(options.networksetup),
               std::move(options.ipv6Script)),
      dns_(helper, settings, crashReporter, std::move(options.resolverFile),
           std::move(options.resolvedServersFile)),
      integrity_(helper, scheduler, std::move(options.tunnelRouting)) {
    logDebug("[HVVPNTunnelsManager] -> Init");
    // An empty runFile means no places were given, so the system's places are used; otherwise the
    // given places are kept whole.
    traces_ = options.traces.runFile.empty() ? TunnelTraces::Places::system() : std::move(options.traces);
    if (options.tunnelInterfacePresent) {
        traces_.interfacePresent = std::move(options.tunnelInterfacePresent);
    } else {
        // The default probe captures a copy of traces_ as it stands here, before interfacePresent
        // is set, so it holds no reference to this object.
        traces_.interfacePresent = [places = traces_] { return TunnelTraces::interfacePresent(places); };
    }
}

HVVpnTunnelsManager::~HVVpnTunnelsManager() = default;

TunnelTraces::Verdict HVVpnTunnelsManager::judgeTraces() const {
    return TunnelTraces::judge(::getuid(), traces_);
}

bool HVVpnTunnelsManager::anotherUsersTunnel() const {
    return judgeTraces().finding == TunnelTraces::Finding::anotherUsersTunnel;
}

bool HVVpnTunnelsManager::ownTunnelUp() const {
    return TunnelTraces::liveOwner(traces_) == ::getuid();
}

void HVVpnTunnelsManager::setTunnelConfigurations(std::vector<HVTunnelConfiguration> candidates) {
    tunnelConfigurations_ = std::move(candidates);
}

std::optional<HVTunnelConfiguration> HVVpnTunnelsManager::currentCandidate() const {
    // A negative index, or one past the end, gives no candidate instead of reading outside the
    // list.
    if (tunnelConfigurationIndex_ < 0 ||
        static_cast<std::size_t>(tunnelConfigurationIndex_) >= tunnelConfigurations_.size()) {
        return std::nullopt;
    }
    return tunnelConfigurations_[static_cast<std::size_t>(tunnelConfigurationIndex_)];
}

void HVVpnTunnelsManager::runDown(HVVPNHelper::Completion completion) {
    ++tunnelTasks_;
    helper_.disconnect(std::move(completion));
}

void HVVpnTunnelsManager::runDownBeforeUp(HVVPNHelper::Completion completion) {
    ++tunnelTasks_;
    helper_.disconnectBeforeUp(std::move(completion));
}

std::uint64_t HVVpnTunnelsManager::runUp(const std::string& configuration,
                                         HVVPNHelper::Completion completion) {
    // Pre-increment makes the task's number equal to the counter right after it is asked for,
    // which is the value takeDownReplacedTunnel compares against.
    const std::uint64_t task = ++tunnelTasks_;
    helper_.connect(configuration,
                    [givenUp = std::weak_ptr<std::uint64_t>(upsGivenUp_), completion = std::move(completion)](
                        const std::optional<HVError>& error, const std::string& output) {
                        if (HelperAnswer::kindOf(error) == HelperAnswer::Kind::timedOut) {
                            if (const auto count = givenUp.lock()) {
                                ++*count;
                            }
                        }
                        if (completion) {
                            completion(error, output);
                        }
                    });
    return task;
}

void HVVpnTunnelsManager::runDnssetup(const std::string& server, TunnelDns::Done done) {
    // dnssetup counts as a tunnel task too, so an up followed by it is no longer the last task and
    // is not taken down.
    ++tunnelTasks_;
    dns_.apply(server, std::move(done));
}

void HVVpnTunnelsManager::takeDownReplacedTunnel(std::uint64_t upTask) {
    // A task asked for after this "up" runs after it and decides what is up; without one, the
    // tunnel of an attempt nobody wants any more would stay up under a status that says otherwise.
    if (upTask != tunnelTasks_) {
        return;
    }
    logDebug("[HVVPNTunnelsManager] -> The tunnel of a replaced attempt came up; taking it down");
    // This down raises the counter itself, so a second call with the same task number does
    // nothing.
    runDown({});
}

void HVVpnTunnelsManager::confirmInternetConnectivity(HVErrorsCompletion completion) {
    // With no check set, connectivity is taken as confirmed.
    if (!connectivityCheck_) {
        if (completion) {
            completion(std::nullopt);
        }
        return;
    }
    connectivityCheck_(std::move(completion));
}

HVVpnTunnelsManager::ConnectivityCheck HVVpnTunnelsManager::currentIpCheck(HVDatalayer& datalayer) {
    return [&datalayer](HVErrorsCompletion completion) {
        datalayer.currentIp([completion = std::move(completion)](
                                HVDatalayerResult<std::optional<CurrentIpQuery::Data>> result) {
            // An empty completion is skipped. Otherwise the query's errors are passed on
            // unchanged.
            if (!completion) {
                return;
            }
            if (result.isError()) {
                completion(result.errors());
            } else {
                completion(std::nullopt);
            }
        });
    };
}

void HVVpnTunnelsManager::updateDefaultPortConfiguration() {
    // Nothing is recorded when the index lies outside the candidates.
    if (const auto candidate = currentCandidate()) {
        portMemory_.updateDefaultPortConfiguration(*candidate);
    }
}

void HVVpnTunnelsManager::changeDNSToDefault(TunnelStatus status) {
    dns_.changeToDefault(tunnelConfigurations_, tunnelConfigurationIndex_, status);
}

} // namespace hv
