#pragma once
// The coordinator as the application builds it, on fakes: the platform (network path, Wi-Fi name,
// notification permission, network services), HalvernHelper (a bridge the test answers), the manual
// scheduler, a recording alert display and private settings and secrets. Optionally against a
// halvern-service (the API, with a user already signed in); without one the API cannot be reached.
//
//     hv::testing::AppTestWorld world(AppTestWorld::Options().against(service).signedIn("ada@example.org"));
//     world.start();                       // configureAppStates()
//     ASSERT_TRUE(world.waitForState(hv::HVAuthenticationViewState::app));
//     world.app->toggleVPN();
//
// Screen tests hand `*world.app` to the screen under test. Link hv_test_support_app.

#include "../vpn/VpnFakes.h"
#include "QtTestSupport.h"
#include "ServiceFixture.h"
#include "TempDir.h"
#include "app/HVAlert.h"
#include "app/HVAppManager.h"
#include "app/HVVpnAutoConnectSettings.h"
#include "app/HVVpnPlusSelectionItem.h"
#include "common/ManualScheduler.h"
#include "common/SettingsStore.h"
#include "platform/DesktopNotifier.h"
#include "platform/NetworkReachabilityFake.h"
#include "platform/NetworkServicesFake.h"
#include "platform/NotificationAuthorization.h"
#include "platform/SecretStoreFake.h"
#include "platform/WifiNetworkName.h"

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace hv::testing {

// Records every alert; the test answers them (or sets `autoAnswer` to answer each at once).
class RecordingAlertDisplay final : public AlertDisplay {
public:
    struct Shown {
        Request request;
        std::function<void(Answer)> answered;
    };
    void show(const Request& request, std::function<void(Answer)> answered) override {
        shown.push_back({request, std::move(answered)});
        if (autoAnswer) {
            auto& last = shown.back();
            if (auto callback = std::exchange(last.answered, nullptr))
                callback(*autoAnswer);
        }
    }
    // Answers the alert at `index` (once).
    void answer(std::size_t index, Answer answer) {
        if (auto callback = std::exchange(shown.at(index).answered, nullptr))
            callback(answer);
    }
    std::vector<std::string> titles() const {
        std::vector<std::string> list;
        for (const auto& s : shown)
            list.push_back(s.request.title);
        return list;
    }
    std::vector<Shown> shown;
    std::optional<Answer> autoAnswer;
};

class AppTestWorld {
public:
    static constexpr const char* clientPrivateKey = "yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=";
    static constexpr const char* clientPublicKey = "xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg=";

    struct Options {
        ServiceFixture* service = nullptr;
        // Signs this user in before the coordinator is made (a token stored by an earlier run).
        std::string signedInAs;
        // A fresh WireGuard key pair is stored, so a connect does not ask HalvernHelper for one.
        bool withKeys = true;
        // Made but not yet created: tests adjust the world first and call create() themselves.
        bool deferCreate = false;

        Options& against(ServiceFixture* s) {
            service = s;
            return *this;
        }
        Options& signedIn(std::string email) {
            signedInAs = std::move(email);
            return *this;
        }
        Options& withoutKeys() {
            withKeys = false;
            return *this;
        }
        Options& deferred() {
            deferCreate = true;
            return *this;
        }
    };

    AppTestWorld() : AppTestWorld(Options()) {}
    explicit AppTestWorld(Options options) : options_(std::move(options)) {
        testApplication();
        if (options_.service) {
            settings.set(HVApiController::kTrustedCAFileKey, options_.service->caFile());
            settings.set(HVGraphQLServer::kProductionHostKey,
                         "127.0.0.1:" + std::to_string(options_.service->port()));
            if (!options_.signedInAs.empty())
                secrets.set(HVConfig::kAuthTokenKey, options_.service->signIn(options_.signedInAs));
        } else {
            // Nothing listens on port 1: every request fails at once.
            settings.set(HVGraphQLServer::kProductionHostKey, "127.0.0.1:1");
        }
        if (options_.withKeys) {
            secrets.set(HVKeyManager::privateKeyKey, clientPrivateKey);
            settings.set(HVKeyManager::publicKeyKey, std::string(clientPublicKey));
            settings.set(HVKeyManager::generatedDateKey, scheduler->clock().now());
        }
        if (!options_.deferCreate)
            create();
    }
    ~AppTestWorld() {
        app.reset();
        // Bridge answers posted to the event loop must not outlive the world's stores.
        QCoreApplication::processEvents();
    }

    void create() {
        HVAppEnvironment env;
        env.settings = &settings;
        env.secrets = &secrets;
        env.scheduler = scheduler;
        env.reachability = reachability;
        env.wifiName = wifi;
        env.networkServices = networkServices;
        env.notifications = notifications;
        env.notifier = notifier;
        env.makeHelper = [this](CrashReporter& reporter) -> std::unique_ptr<HVVPNHelper> {
            if (makeRealHelper)
                return makeRealHelper(reporter);
            auto fake = std::make_unique<test::FakeVPNHelper>(reporter);
            helper = fake.get();
            return fake;
        };
        CrashReportOptions crash;
        crash.installCrashHandler = false;
        crash.cacheDirectory = (dir.path / "crashes").string();
        env.crashReportOptions = crash;
        env.tunnelOptions.traces.runFile = dir.path / "run" / "hv0.name";
        env.tunnelOptions.traces.ownerFile = dir.path / "run" / "hv0.owner";
        env.tunnelOptions.tunnelInterfacePresent = [this] { return interfaceUp; };
        env.tunnelOptions.networksetup = "/usr/bin/true";
        env.tunnelOptions.ipv6Script = dir.path / "support" / "reset_ipv6.sh";
        env.tunnelOptions.resolverFile = dir.path / "resolv.conf";
        if (!systemUpdater)
            env.updateLink.startUpdater = startUpdater ? startUpdater : [] { return false; };
        env.updateLink.installerLaunched = [this] { ++quitRequests; };
        app = std::make_unique<HVAppManager>(std::move(env), alert);
    }

    // hv0 is up, and HalvernHelper recorded `uid` as its owner.
    void setLiveOwner(uid_t uid) {
        std::filesystem::create_directories(dir.path / "run");
        std::ofstream(dir.path / "run" / "hv0.owner") << TunnelTraces::ownerText(uid);
        interfaceUp = true;
    }

    // configureAppStates(), as the launch does.
    void start() { app->configureAppStates(); }

    bool waitForState(HVAuthenticationViewState state) {
        return spinUntil([&] { return app->userAuthViewState.get() == state; });
    }
    TunnelStatus status() const { return app->connection().tunnelStatus.get(); }
    void setStatus(TunnelStatus status) { app->connection().setStatusForTesting(status); }
    void setStage(TunnelConnectionStage stage) { app->connection().setStageForTesting(stage); }

    // Runs what is due on the manual clock, then answers every pending HalvernHelper call with an
    // empty output (a "down", a "dnssetup").
    void answerHelper() {
        scheduler->runDue();
        while (helper && !helper->calls.empty())
            helper->answer("");
    }

    Options options_;
    bool interfaceUp = false; // whether hv0 exists, as the tunnel manager sees it
    TempDir dir;
    SettingsStore settings{dir.path / "settings.json"};
    SecretStoreFake secrets;
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    std::shared_ptr<NetworkReachabilityFake> reachability = std::make_shared<NetworkReachabilityFake>();
    std::shared_ptr<WifiNetworkNameFake> wifi = std::make_shared<WifiNetworkNameFake>();
    std::shared_ptr<NetworkServicesFake> networkServices = std::make_shared<NetworkServicesFake>();
    std::shared_ptr<DesktopNotifierFake> notifier = std::make_shared<DesktopNotifierFake>();
    std::shared_ptr<NotificationAuthorizationFake> notifications =
        std::make_shared<NotificationAuthorizationFake>();
    RecordingAlertDisplay display;
    HVAlert alert{&display};
    // How the update link starts the user's updater; none can be started unless a test sets this
    // before create().
    std::function<bool()> startUpdater;
    // The link starts the HalvernUpdater program itself, as the application does.
    bool systemUpdater = false;
    int quitRequests = 0;                  // the update link's hand-overs to the quit
    test::FakeVPNHelper* helper = nullptr; // owned by the coordinator
    // Set before create(): the coordinator gets this bridge instead of the fake (`helper` stays null).
    std::function<std::unique_ptr<HVVPNHelper>(CrashReporter&)> makeRealHelper;
    std::unique_ptr<HVAppManager> app;
};

} // namespace hv::testing
