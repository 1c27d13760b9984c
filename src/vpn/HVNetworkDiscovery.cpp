/*
 * Runs Wi-Fi scans on Qt's global thread pool and hands each result's SSIDs to the owner's
 * completion. The state shared with pool tasks sits behind a shared_ptr, so a task finishing after
 * the object is destroyed still reaches valid data. The mutex guards the networks, the completion
 * and the running count. The separate delivery mutex serialises result delivery and lets the
 * destructor wait out a handler call.
 */
#include "vpn/HVNetworkDiscovery.h"

#include "common/Log.h"

#include <QThreadPool>

namespace hv {

std::unique_ptr<HVNetworkDiscovery> HVNetworkDiscovery::create(std::shared_ptr<WifiScanner> scanner,
                                                               Completion completion) {
    // A null scanner or one without an interface name yields no object, and no scan starts.
    if (!scanner || scanner->interfaceName().empty()) {
        return nullptr;
    }
    std::unique_ptr<HVNetworkDiscovery> discovery(
        new HVNetworkDiscovery(std::move(scanner), std::move(completion)));
    discovery->findNetworks();
    return discovery;
}

HVNetworkDiscovery::HVNetworkDiscovery(std::shared_ptr<WifiScanner> scanner, Completion completion)
    : state_(std::make_shared<State>()) {
    interfacesNames_.push_back(scanner->interfaceName());
    state_->scanner = std::move(scanner);
    state_->completion = std::move(completion);
}

HVNetworkDiscovery::~HVNetworkDiscovery() {
    // Waits for a handler call in progress: after this, the owner hears nothing more.
    std::lock_guard delivering(state_->delivery);
    std::lock_guard lock(state_->mutex);
    state_->completion = nullptr;
}

std::vector<WifiScanner::Network> HVNetworkDiscovery::networks() const {
    std::lock_guard lock(state_->mutex);
    return state_->networks;
}

void HVNetworkDiscovery::waitForScans() const {
    std::unique_lock lock(state_->mutex);
    state_->idle.wait(lock, [this] { return state_->running == 0; });
}

void HVNetworkDiscovery::findNetworks() {
    {
        std::lock_guard lock(state_->mutex);
        // Counted before the task is queued, so waitForScans cannot see zero while a scan is
        // pending.
        ++state_->running;
    }
    std::shared_ptr<State> state = state_;
    QThreadPool::globalInstance()->start([state] {
        const WifiScanner::ScanResult result = state->scanner->scan();
        // From here to the handler's return, one scan at a time: results are kept and delivered in
        // the order the scans finish.
        std::unique_lock delivering(state->delivery);
        std::vector<std::optional<std::string>> ssids;
        Completion completion;
        {
            std::lock_guard lock(state->mutex);
            // A failed scan keeps the previous network list and delivers an empty SSID list.
            if (result.networks) {
                state->networks = *result.networks;
                for (const auto& network : *result.networks) {
                    ssids.push_back(network.ssid);
                }
            }
            // The completion is copied under the lock and called outside it, so the handler can
            // call networks() without deadlocking on the same mutex.
            completion = state->completion;
        }
        if (!result.networks) {
            logError(result.error);
        }
        if (completion) {
            completion(ssids);
        }
        delivering.unlock();
        std::lock_guard lock(state->mutex);
        --state->running;
        state->idle.notify_all();
    });
}

} // namespace hv
