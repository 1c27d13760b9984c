// The application's coordinator over the real VPN core and HalvernHelper with the control panel's
// views on it (offscreen), driven by the connect driver's line commands. Besides the tunnel's status it
// reports what the views show once each status has reached them.
//
// Commands: "signin <email> <password>", "choose <country code> <country name>", "keepalive <on|off>",
// "connect", "cancel", "disconnect", "panel" (report the views now), "quit".
// Events: "ready", "signedIn", "status" and "stage" (from the tunnel manager), "panel" (the views after
// a status or an address reached them, or when asked: connect button's two lines and the animations
// playing, the card's status, badge, address and provider, the location button's text and whether it
// can be pressed), "ignored".
#include "DriverSetup.h"
#include "app/HVAlert.h"
#include "app/HVAppManager.h"
#include "common/Log.h"
#include "common/Paths.h"
#include "common/QtScheduler.h"
#include "common/SettingsStore.h"
#include "platform/NetworkReachabilityFake.h"
#include "platform/NetworkServicesFake.h"
#include "platform/NotificationAuthorization.h"
#include "platform/SecretStoreFake.h"
#include "platform/WifiNetworkName.h"
#include "ui/dashboard/panel/HVConnectionAnimationView.h"
#include "ui/dashboard/panel/HVProtectionVpnStatusView.h"
#include "ui/dashboard/panel/HVSelectedLocationView.h"
#include "ui/kit/HVAnimationPlayer.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <chrono>
#include <iostream>
#include <nlohmann/json.hpp>
#include <spdlog/sinks/stdout_sinks.h>
#include <sstream>
#include <thread>

using namespace hv;
using namespace hv::ui;
using hv::e2e::report;
using nlohmann::json;

namespace {

std::string text(const QWidget* root, const char* name) {
    const auto* label = root->findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text().toStdString() : std::string("<missing>");
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 3) {
        std::cerr << "usage: PanelDriver <graphql url> <ca file>\n";
        return 2;
    }
    LogDispatcher::shared().addSink(std::make_shared<spdlog::sinks::stderr_sink_mt>());

    e2e::DriverCoordinator coordinator(&app, argv[1], argv[2]);
    HVAppManager& appManager = *coordinator.app;
    SettingsStore& settings = coordinator.settings;
    ConnectionController& controller = appManager.connection();

    // The views as the control panel and the protection page hold them.
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* connection = new HVConnectionAnimationView(appManager, &window);
    auto* location = new HVSelectedLocationView(appManager, &window);
    auto* card = new HVProtectionVpnStatusView(appManager, &window);
    layout->addWidget(connection);
    layout->addWidget(location);
    layout->addWidget(card);
    window.resize(379, 760);
    window.show();

    auto reportPanel = [&](const std::string& cause) {
        json playing = json::array();
        for (const auto* player : connection->findChildren<HVAnimationPlayer*>()) {
            if (player->isPlaying())
                playing.push_back(player->animationName().toStdString() + (player->isLooping() ? "~" : ""));
        }
        report({{"event", "panel"},
                {"playing", playing},
                {"cause", cause},
                {"connection", text(connection, "connectionStatusLabel")},
                {"encryption", text(connection, "encryptionStatusLabel")},
                {"card", text(card, "vpnStatusLabel")},
                {"badge", text(card, "secureStatusLabel")},
                {"ip", text(card, "currentIPLabel")},
                {"isp", text(card, "currentIspLabel")},
                {"cardLocation", text(card, "currentLocationLabel")},
                {"location", text(location, "locationTextLabel")},
                {"locationEnabled", location->locationButton()->isEnabled()}});
    };

    // Subscribed after the views: each report is queued behind the views' own task for that status.
    auto statusEvents = controller.tunnelStatus.subscribe(&app, [&](TunnelStatus status) {
        const std::string value(toString(status));
        report({{"event", "status"}, {"value", value}});
        QMetaObject::invokeMethod(
            &app, [reportPanel, value] { reportPanel(value); }, Qt::QueuedConnection);
    });
    auto stageEvents = controller.tunnelConnectionStage.subscribe(&app, [&](TunnelConnectionStage stage) {
        report({{"event", "stage"}, {"value", std::string(toString(stage))}});
    });
    auto addressEvents = appManager.userIpAddress.subscribe(&app, [&](const std::string&) {
        QMetaObject::invokeMethod(
            &app, [reportPanel] { reportPanel("address"); }, Qt::QueuedConnection);
    });

    auto toggleIn = [&](TunnelStatus expected, const std::string& command) {
        if (controller.tunnelStatus.get() != expected) {
            report({{"event", "ignored"}, {"value", command}});
            return;
        }
        // The connect button, as the user presses it.
        connection->findChild<QPushButton*>(QStringLiteral("connectionButton"))->click();
    };

    auto handle = [&](const std::string& line) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        if (command == "signin") {
            coordinator.signIn(words);
        } else if (command == "choose") {
            std::string code, name;
            words >> code;
            std::getline(words >> std::ws, name);
            appManager.vpnManager().setConfig(HVVPNManagerConfig(code, name, std::nullopt, false));
            report({{"event", "chosen"}, {"value", code}});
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
            toggleIn(TunnelStatus::active, command);
        } else if (command == "panel") {
            reportPanel("asked");
        } else if (command == "quit") {
            QCoreApplication::quit();
        } else if (!command.empty()) {
            report({{"event", "unknown"}, {"value", line}});
        }
    };

    e2e::runCommandLoop(&app, handle);
}
