#pragma once
// The event lines the drivers write on standard output (ConnectDriverProcess reads them): one JSON
// object per line, with the milliseconds since the driver started.

#include "vpn/HVVpnTunnelsManager.h"

#include <chrono>
#include <iostream>
#include <nlohmann/json.hpp>
#include <vector>

namespace hv::e2e {

inline void report(nlohmann::json event) {
    static const auto started = std::chrono::steady_clock::now();
    event["ms"] =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
            .count();
    std::cout << event.dump() << std::endl;
}

// Reports every status of the tunnel ("status", with the endpoint once active) and every stage of an
// attempt ("stage", with the candidates in order when HalvernHelper is started).
inline std::vector<Subscription> reportTunnelEvents(HVVpnTunnelsManager& tunnels, QObject* context) {
    std::vector<Subscription> subscriptions;
    subscriptions.push_back(tunnels.tunnelStatus.subscribe(context, [&tunnels](TunnelStatus status) {
        nlohmann::json event{{"event", "status"}, {"value", std::string(toString(status))}};
        const int index = tunnels.tunnelConfigurationIndex();
        if (status == TunnelStatus::active && index >= 0 &&
            static_cast<std::size_t>(index) < tunnels.tunnelConfigurations().size())
            event["endpoint"] = tunnels.tunnelConfigurations()[static_cast<std::size_t>(index)].endpoint;
        report(event);
    }));
    subscriptions.push_back(
        tunnels.tunnelConnectionStage.subscribe(context, [&tunnels](TunnelConnectionStage stage) {
            nlohmann::json event{{"event", "stage"}, {"value", std::string(toString(stage))}};
            if (stage == TunnelConnectionStage::launchingHelper) {
                nlohmann::json endpoints = nlohmann::json::array();
                for (const auto& c : tunnels.tunnelConfigurations())
                    endpoints.push_back(c.endpoint);
                event["candidates"] = endpoints;
                event["index"] = tunnels.tunnelConfigurationIndex();
            }
            report(event);
        }));
    return subscriptions;
}

} // namespace hv::e2e
