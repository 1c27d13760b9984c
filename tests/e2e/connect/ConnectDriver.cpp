// The application's coordinator (HVAppManager) over the real VPN core and HalvernHelper, driven by
// line commands on standard input and reporting JSON lines on standard output. Connect, cancel and
// disconnect go through the coordinator's toggle, as the tray menu and the dashboard do. The
// end-to-end test and the connect benchmark run it inside the client's network and mount
// namespaces, so HalvernHelper and wg-quick act on that namespace only.
//
// Commands: "signin <email> <password>", "choose <country code>", "filter <off|ads|malware|both>",
// "keepalive <on|off>", "connect", "cancel", "disconnect", "currentip", "usage", "secrets",
// "exportlogs <archive path>", "quit". The application's own log file is written as the app writes
// it (the "Halvern" log folder).
// Events: {"event": "status"|"stage", "value": ..., "ms": ...}, "candidates" (endpoints in order),
// "signedIn" (once the sign-in sequence reached the signed-in screens, or failed), "currentIp",
// "disconnected", "alert" (what the user would be shown), "ignored" (a command the toggle does not
// do in the tunnel's present state), "usage" (CPU time so far and resident memory), "memory",
// "secrets" (the stored private key and sign-in token, for a test to look for), "exported".
#include "DriverSetup.h"
#include "app/HVAlert.h"
#include "app/HVAppManager.h"
#include "app/HVVpnPlusSelectionItem.h"
#include "common/Log.h"
#include "common/Paths.h"
#include "common/QtScheduler.h"
#include "common/SettingsStore.h"
#include "foundation/HVLogger.h"
#include "foundation/HVLoggerController.h"
#include "platform/NetworkReachabilityFake.h"
#include "platform/NetworkServicesFake.h"
#include "platform/NotificationAuthorization.h"
#include "platform/SecretStoreFake.h"
#include "platform/WifiNetworkName.h"

#include <QCoreApplication>
#include <QUrl>
#include <chrono>
#include <iostream>
#include <nlohmann/json.hpp>
#include <spdlog/sinks/stdout_sinks.h>
#include <sstream>
#include <sys/resource.h>
#include <thread>

using namespace hv;
using hv::e2e::report;
using nlohmann::json;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::cerr << "usage: ConnectDriver <graphql url> <ca file>\n";
        return 2;
    }
    LogDispatcher::shared().addSink(std::make_shared<spdlog::sinks::stderr_sink_mt>());
    HVLogger::Options logOptions;
    logOptions.folder = Paths::logsDir("Halvern");
    logOptions.systemLog = false;
    HVLogger fileLog(logOptions);

    e2e::DriverCoordinator coordinator(&app, argv[1], argv[2]);
    HVAppManager& appManager = *coordinator.app;
    SettingsStore& settings = coordinator.settings;
    HVVpnTunnelsManager& tunnels = appManager.vpnTunnelsManager();
    ConnectionController& connection = appManager.connection();

    bool disconnecting = false;
    auto tunnelEvents = e2e::reportTunnelEvents(connection, tunnels, &app);
    auto disconnectedEvents = connection.tunnelStatus.subscribe(&app, [&](TunnelStatus status) {
        if (disconnecting && status == TunnelStatus::inactive) {
            disconnecting = false;
            report({{"event", "disconnected"}});
        }
    });

    auto screenEvents = appManager.userAuthViewState.subscribe(&app, [](HVAuthenticationViewState state) {
        report({{"event", "screen"}, {"value", std::string(toString(state))}});
    });

    // The toggle acts by the tunnel's status: each command runs it only in the status it is meant for.
    auto toggleIn = [&](TunnelStatus expected, const std::string& command) {
        if (connection.tunnelStatus.get() != expected) {
            report({{"event", "ignored"},
                    {"value", command},
                    {"status", std::string(toString(connection.tunnelStatus.get()))}});
            return false;
        }
        appManager.toggleVPN();
        return true;
    };

    auto handle = [&](const std::string& line) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        if (command == "signin") {
            coordinator.signIn(words);
        } else if (command == "choose") {
            std::string code;
            words >> code;
            appManager.vpnManager().setConfig(HVVPNManagerConfig(code, code, std::nullopt, false));
            report({{"event", "chosen"}, {"value", code}});
        } else if (command == "filter") {
            std::string choice;
            words >> choice;
            settings.set(kVpnPlusKey, choice);
            report({{"event", "filtered"}, {"value", choice}});
        } else if (command == "keepalive") {
            std::string choice;
            words >> choice;
            settings.set("HVKeepAliveOnSleep", choice == "on");
            report({{"event", "keepalive"}, {"value", choice}});
        } else if (command == "connect") {
            toggleIn(TunnelStatus::inactive, command);
        } else if (command == "cancel") {
            toggleIn(TunnelStatus::activating, command);
        } else if (command == "disconnect") {
            disconnecting = toggleIn(TunnelStatus::active, command);
        } else if (command == "signout") {
            appManager.logout([](bool signedOut) { report({{"event", "signedOut"}, {"ok", signedOut}}); });
        } else if (command == "currentip") {
            appManager.datalayer().currentIp(
                [](HVDatalayerResult<std::optional<CurrentIpQuery::Data>> result) {
                    json event{{"event", "currentIp"}};
                    if (result.isSuccess() && result.value()) {
                        event["address"] = result.value()->currentIp().ip();
                    } else if (result.isError()) {
                        event["error"] = HVAlert::messageForErrors(result.errors());
                    }
                    report(event);
                });
        } else if (command == "usage") {
            rusage usage{};
            ::getrusage(RUSAGE_SELF, &usage);
            const auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
            report({{"event", "usage"},
                    {"cpuMs", ms(usage.ru_utime) + ms(usage.ru_stime)},
                    {"maxRssKiB", usage.ru_maxrss}});
        } else if (command == "secrets") {
            report({{"event", "secrets"},
                    {"privateKey", coordinator.secrets.get(HVKeyManager::privateKeyKey).value_or("")},
                    {"token", coordinator.secrets.get(HVConfig::kAuthTokenKey).value_or("")}});
        } else if (command == "exportlogs") {
            std::string path;
            std::getline(words >> std::ws, path);
            const auto [ok, url] = HVLoggerController::writeLogForExport(path, appManager.userSecrets());
            report({{"event", "exported"}, {"ok", ok}});
        } else if (command == "quit") {
            rusage usage{};
            ::getrusage(RUSAGE_SELF, &usage);
            report({{"event", "memory"}, {"maxRssKiB", usage.ru_maxrss}});
            QCoreApplication::quit();
        } else if (!command.empty()) {
            report({{"event", "unknown"}, {"value", line}});
        }
    };

    e2e::runCommandLoop(&app, handle);
}
