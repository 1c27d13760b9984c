#pragma once
// What the driver programs set up alike: the service as the application's production host, and the
// coordinator's environment inside the client namespace.

#include "DriverEvents.h"
#include "app/HVAlert.h"
#include "app/HVAppManager.h"
#include "common/Paths.h"
#include "common/QtScheduler.h"
#include "common/SettingsStore.h"
#include "platform/NetworkReachabilityFake.h"
#include "platform/NetworkServicesFake.h"
#include "platform/NetworkServicesSysfs.h"
#include "platform/NotificationAuthorization.h"
#include "platform/SecretStoreFake.h"
#include "platform/WifiNetworkName.h"

#include <QString>
#include <QUrl>
#include <chrono>
#include <cstdlib>
#include <istream>
#include <memory>
#include <string>

namespace hv::e2e {

// The way an installation's settings point the application at its service.
inline void pointAtService(SettingsStore& settings, const char* graphqlUrl, const char* caFile) {
    const QUrl graphql(QString::fromLocal8Bit(graphqlUrl));
    settings.set(HVGraphQLServer::kProductionHostKey,
                 QStringLiteral("%1:%2").arg(graphql.host()).arg(graphql.port(443)).toStdString());
    settings.set(HVApiController::kTrustedCAFileKey, std::string(caFile));
}

// The real HalvernHelper on the namespace's own network: online, and none of the machine's network
// services (the IPv6 script restores none); the desktop's services are fakes. With
// HALVERN_E2E_NAMESPACE_SERVICES set the network services are the namespace's own interfaces (its
// keeper runs under `ip netns exec`, which gives it the namespace's sysfs), so IPv6 goes off and
// back on there.
inline HVAppEnvironment driverEnvironment(SettingsStore& settings, SecretStore& secrets) {
    HVAppEnvironment env;
    env.settings = &settings;
    env.secrets = &secrets;
    env.scheduler = std::make_shared<QtScheduler>();
    env.reachability = std::make_shared<NetworkReachabilityFake>();
    env.wifiName = std::make_shared<WifiNetworkNameFake>();
    if (std::getenv("HALVERN_E2E_NAMESPACE_SERVICES"))
        env.networkServices = std::make_shared<NetworkServicesSysfs>();
    else
        env.networkServices = std::make_shared<NetworkServicesFake>();
    env.notifications = std::make_shared<NotificationAuthorizationFake>();
    env.makeHelper = [](CrashReporter& reporter) { return std::make_unique<HVVPNHelper>(reporter); };
    CrashReportOptions crash;
    crash.installCrashHandler = false;
    crash.cacheDirectory = (Paths::dataDir() / "Crash Reports").string();
    env.crashReportOptions = crash;
    return env;
}

// Reports what the user would be shown; nobody answers.
class ReportingAlertDisplay final : public AlertDisplay {
public:
    void show(const Request& request, std::function<void(Answer)>) override {
        report({{"event", "alert"}, {"title", request.title}, {"message", request.message}});
    }
};

// The coordinator as the connect and panel drivers run it: on the namespace's environment with the
// service as its production host, secrets kept in memory, alerts reported, and the sign-in command.
class DriverCoordinator {
public:
    DriverCoordinator(QObject* context, const char* graphqlUrl, const char* caFile)
        : settings(SettingsStore::standard()) {
        pointAtService(settings, graphqlUrl, caFile);
        app = std::make_unique<HVAppManager>(driverEnvironment(settings, secrets), alert);
        // Through a dead tunnel a query must fail in seconds, not in the production 10 s.
        app->datalayer().apiController().setNoDataTimeoutForTesting(std::chrono::seconds(4));
        app->configureAppStates();
        signedIn_ = app->userAuthViewState.subscribe(context, [this](HVAuthenticationViewState state) {
            if (signingIn_ && state == HVAuthenticationViewState::app) {
                signingIn_ = false;
                report({{"event", "signedIn"}, {"ok", true}});
            }
        });
    }

    // "signin <email> <password>", the words after the command: reports "signedIn" once the sign-in
    // sequence has reached the signed-in screens, or failed.
    void signIn(std::istream& words) {
        std::string email, password;
        words >> email;
        std::getline(words >> std::ws, password);
        signingIn_ = true;
        app->datalayer().authenticate(email, password, [this](HVDatalayerResult<bool> result) {
            if (!(result.isSuccess() && result.value())) {
                signingIn_ = false;
                report({{"event", "signedIn"}, {"ok", false}});
            }
        });
    }

    SettingsStore& settings;
    SecretStoreFake secrets;
    ReportingAlertDisplay display;
    HVAlert alert{&display};
    std::unique_ptr<HVAppManager> app;

private:
    bool signingIn_ = false;
    Subscription signedIn_;
};

} // namespace hv::e2e
