// The VPN core as the application wires it, driven by line commands on standard input and reporting
// JSON lines on standard output. The end-to-end test and the connect benchmark run it inside the
// client's network and mount namespaces, so HalvernHelper and wg-quick act on that namespace only.
//
// Commands: "signin <email> <password>", "choose <country code>", "filter <off|ads|malware|both>",
// "keepalive <on|off>",
// "connect", "cancel", "disconnect", "currentip", "quit".
// Events: {"event": "status"|"stage", "value": ..., "ms": ...}, "candidates" (endpoints in order),
// "completion" (errors), "signedIn", "currentIp", "disconnected", "alert", "memory".
#include "api/HVDatalayer.h"
#include "common/Log.h"
#include "common/QtScheduler.h"
#include "common/SettingsStore.h"
#include "platform/NetworkServicesFake.h"
#include "platform/SecretStoreFake.h"
#include "vpn/CrashReporter.h"
#include "vpn/HVConnetionValidator.h"
#include "vpn/HVKeyManager.h"
#include "vpn/HVServerDatalayer.h"
#include "vpn/HVServerManager.h"
#include "vpn/HVTunnelCandidates.h"
#include "vpn/HVVPNHelper.h"
#include "vpn/HVVPNManager.h"
#include "vpn/HVVpnTunnelsManager.h"

#include <QCoreApplication>
#include <chrono>
#include <iostream>
#include <nlohmann/json.hpp>
#include <spdlog/sinks/stdout_sinks.h>
#include <sstream>
#include <sys/resource.h>
#include <thread>

using namespace hv;
using nlohmann::json;

namespace {

const auto started = std::chrono::steady_clock::now();

void report(json event) {
    event["ms"] =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
            .count();
    std::cout << event.dump() << std::endl;
}

json describeErrors(const std::optional<ApiErrors>& errors) {
    json list = json::array();
    if (errors) {
        for (const auto& e : *errors) {
            list.push_back(e.description());
        }
    }
    return list;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::cerr << "usage: ConnectDriver <graphql url> <ca file>\n";
        return 2;
    }
    LogDispatcher::shared().addSink(std::make_shared<spdlog::sinks::stderr_sink_mt>());

    SettingsStore& settings = SettingsStore::standard();
    settings.set(HVApiController::kTrustedCAFileKey, std::string(argv[2]));
    SecretStoreFake secrets;
    auto config = std::make_shared<HVConfig>(secrets, settings);
    config->setServer(HVGraphQLServer::custom(argv[1]));
    HVDatalayer datalayer(config);
    // Through a dead tunnel a query must fail in seconds, not in the production 10 s.
    datalayer.apiController().setNoDataTimeoutForTesting(std::chrono::seconds(4));

    NullCrashReporter reporter;
    QtScheduler scheduler;
    HVVPNHelper helper(reporter);
    HVKeyManager keys(helper, settings, secrets, scheduler);
    HVConnetionValidator validator(helper, scheduler, reporter);
    // The machine's network services are not the namespace's: the IPv6 script restores none.
    NetworkServicesFake services;
    HVVpnTunnelsManager tunnels(validator, helper, keys, services, settings, scheduler, reporter);
    tunnels.setConnectivityCheck(HVVpnTunnelsManager::currentIpCheck(datalayer));
    tunnels.setAlertPresenter([](const std::string& title, const ApiErrors& errors) {
        report({{"event", "alert"}, {"title", title}, {"errors", describeErrors(errors)}});
    });
    tunnels.loadDefaultTunnelPortConfig();
    HVDatalayerServerSource source(datalayer);
    HVServerManager catalogue(source, settings, reporter, keys, [&] { return tunnels.tunnelStatus.get(); });
    HVTunnelCandidates candidates(catalogue, source, keys, reporter,
                                  [&] { return tunnels.fetchTunnelDefaultPort(); });
    HVVPNManager vpn(tunnels, catalogue, candidates, keys, settings, scheduler, reporter);

    auto statusEvents = tunnels.tunnelStatus.subscribe(&app, [&](TunnelStatus status) {
        json event{{"event", "status"}, {"value", std::string(toString(status))}};
        const int index = tunnels.tunnelConfigurationIndex();
        if (status == TunnelStatus::active && index >= 0 &&
            static_cast<std::size_t>(index) < tunnels.tunnelConfigurations().size()) {
            event["endpoint"] = tunnels.tunnelConfigurations()[static_cast<std::size_t>(index)].endpoint;
        }
        report(event);
    });
    auto stageEvents = tunnels.tunnelConnectionStage.subscribe(&app, [&](TunnelConnectionStage stage) {
        json event{{"event", "stage"}, {"value", std::string(toString(stage))}};
        if (stage == TunnelConnectionStage::launchingHelper) {
            json endpoints = json::array();
            for (const auto& c : tunnels.tunnelConfigurations()) {
                endpoints.push_back(c.endpoint);
            }
            event["candidates"] = endpoints;
            event["index"] = tunnels.tunnelConfigurationIndex();
        }
        report(event);
    });

    // The coordinator's cancel: `deactivating`, then finish by stage (before HalvernHelper runs: at
    // once; while it launches: at the next stage; once the tunnel is up: through disconnect).
    bool cancelling = false;
    auto finishCancel = [&](TunnelConnectionStage stage) {
        if (!cancelling || tunnels.tunnelStatus.get() != TunnelStatus::deactivating) {
            return;
        }
        if (stage == TunnelConnectionStage::preparing || stage == TunnelConnectionStage::findingServer) {
            cancelling = false;
            tunnels.tunnelStatus.set(TunnelStatus::inactive);
        } else if (stage != TunnelConnectionStage::launchingHelper) {
            cancelling = false;
            tunnels.disconnect();
        }
    };
    auto cancelEvents = tunnels.tunnelConnectionStage.subscribe(&app, finishCancel);

    auto handle = [&](const std::string& line) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        if (command == "signin") {
            std::string email, password;
            words >> email;
            std::getline(words >> std::ws, password);
            datalayer.authenticate(email, password, [&](HVDatalayerResult<bool> result) {
                const bool ok = result.isSuccess() && result.value();
                if (ok) {
                    vpn.loadLastSelectedServer();
                }
                report({{"event", "signedIn"}, {"ok", ok}});
            });
        } else if (command == "choose") {
            std::string code;
            words >> code;
            vpn.setConfig(HVVPNManagerConfig(code, code, std::nullopt, false));
            report({{"event", "chosen"}, {"value", code}});
        } else if (command == "filter") {
            std::string choice;
            words >> choice;
            settings.set("HVVPNPlusSettings", choice);
            report({{"event", "filtered"}, {"value", choice}});
        } else if (command == "keepalive") {
            std::string choice;
            words >> choice;
            settings.set("HVKeepAliveOnSleep", choice == "on");
            report({{"event", "keepalive"}, {"value", choice}});
        } else if (command == "connect") {
            tunnels.tunnelStatus.set(TunnelStatus::activating);
            vpn.connect([](const std::optional<ApiErrors>& errors) {
                report({{"event", "completion"}, {"errors", describeErrors(errors)}});
            });
        } else if (command == "cancel") {
            cancelling = true;
            tunnels.tunnelStatus.set(TunnelStatus::deactivating);
            scheduler.after(std::chrono::seconds(1),
                            [&] { finishCancel(tunnels.tunnelConnectionStage.get()); });
        } else if (command == "disconnect") {
            vpn.disconnect([](const std::optional<ApiErrors>& errors) {
                report({{"event", "disconnected"}, {"errors", describeErrors(errors)}});
            });
        } else if (command == "currentip") {
            datalayer.currentIp([](HVDatalayerResult<std::optional<CurrentIpQuery::Data>> result) {
                json event{{"event", "currentIp"}};
                if (result.isSuccess() && result.value()) {
                    event["address"] = result.value()->currentIp().ip();
                } else {
                    event["errors"] =
                        describeErrors(result.isError() ? std::optional(result.errors()) : std::nullopt);
                }
                report(event);
            });
        } else if (command == "quit") {
            rusage usage{};
            ::getrusage(RUSAGE_SELF, &usage);
            report({{"event", "memory"}, {"maxRssKiB", usage.ru_maxrss}});
            QCoreApplication::quit();
        } else if (!command.empty()) {
            report({{"event", "unknown"}, {"value", line}});
        }
    };

    // Standard input is read on its own thread; each line is handled on the main thread.
    std::thread reader([&] {
        std::string line;
        while (std::getline(std::cin, line)) {
            QMetaObject::invokeMethod(
                &app, [handle, line] { handle(line); }, Qt::QueuedConnection);
        }
        QMetaObject::invokeMethod(
            &app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    });
    reader.detach();
    report({{"event", "ready"}});
    const int status = QCoreApplication::exec();
    LogDispatcher::shared().flush();
    std::_Exit(status); // the reader thread may still block on standard input
}
