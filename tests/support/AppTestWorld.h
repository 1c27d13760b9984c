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
    explicit AppTestWorld(Options options);
    ~AppTestWorld();

    void create();

    // hv0 is up, and HalvernHelper recorded `uid` as its owner.
    void setLiveOwner(uid_t uid);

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
    void answerHelper();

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
