#pragma once
// The event lines the drivers write on standard output (ConnectDriverProcess reads them): one JSON
// object per line, with the milliseconds since the driver started.

#include "common/Log.h"
#include "vpn/ConnectionController.h"
#include "vpn/HVVpnTunnelsManager.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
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
inline std::vector<Subscription> reportTunnelEvents(ConnectionController& connection,
                                                    HVVpnTunnelsManager& tunnels, QObject* context) {
    std::vector<Subscription> subscriptions;
    subscriptions.push_back(connection.tunnelStatus.subscribe(context, [&tunnels](TunnelStatus status) {
        nlohmann::json event{{"event", "status"}, {"value", std::string(toString(status))}};
        const int index = tunnels.tunnelConfigurationIndex();
        if (status == TunnelStatus::active && index >= 0 &&
            static_cast<std::size_t>(index) < tunnels.tunnelConfigurations().size())
            event["endpoint"] = tunnels.tunnelConfigurations()[static_cast<std::size_t>(index)].endpoint;
        report(event);
    }));
    subscriptions.push_back(
        connection.tunnelConnectionStage.subscribe(context, [&tunnels](TunnelConnectionStage stage) {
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

// Reads line commands from standard input on a thread of its own and hands each to `handle` on the
// main thread; the end of input quits. Reports "ready", runs the event loop, runs `atExit`, and ends
// the process (the reader may still block on standard input).
[[noreturn]] inline void runCommandLoop(QObject* context, std::function<void(const std::string&)> handle,
                                        std::function<void()> atExit = {}) {
    std::thread reader([context, handle] {
        std::string line;
        while (std::getline(std::cin, line))
            QMetaObject::invokeMethod(
                context, [handle, line] { handle(line); }, Qt::QueuedConnection);
        QMetaObject::invokeMethod(
            context, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    });
    reader.detach();
    report({{"event", "ready"}});
    const int status = QCoreApplication::exec();
    if (atExit)
        atExit();
    LogDispatcher::shared().flush();
    std::_Exit(status);
}

} // namespace hv::e2e
