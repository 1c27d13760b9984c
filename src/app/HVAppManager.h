#pragma once

#include "api/HVConfig.h"
#include "api/HVDatalayer.h"
#include "app/HVAlert.h"
#include "app/HVAppUpdateLink.h"
#include "app/HVAuthenticationViewState.h"
#include "app/HVSubscriptionExpiredPresenter.h"
#include "common/Observable.h"
#include "common/Scheduler.h"
#include "common/SettingsStore.h"
#include "foundation/HVAppVersion.h"
#include "foundation/HVLoggerManager.h"
#include "foundation/HVSentryManager.h"
#include "foundation/HVUserProfileManager.h"
#include "platform/CrashReportClient.h"
#include "platform/DesktopNotifier.h"
#include "platform/NetworkReachability.h"
#include "platform/NetworkServices.h"
#include "platform/NotificationAuthorization.h"
#include "platform/SecretStore.h"
#include "platform/WifiNetworkName.h"
#include "vpn/ConnectionController.h"
#include "vpn/CrashReporter.h"
#include "vpn/HVConnetionValidator.h"
#include "vpn/HVKeyManager.h"
#include "vpn/HVServerDatalayer.h"
#include "vpn/HVServerManager.h"
#include "vpn/HVTunnelCandidates.h"
#include "vpn/HVVPNHelper.h"
#include "vpn/HVVPNManager.h"
#include "vpn/HVVpnTunnelsManager.h"

#include <QObject>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hv {

// Everything the coordinator is built on that differs between the desktop and a test.
struct HVAppEnvironment {
    SettingsStore* settings = nullptr;
    SecretStore* secrets = nullptr;
    std::shared_ptr<Scheduler> scheduler;
    std::shared_ptr<NetworkReachability> reachability;
    std::shared_ptr<WifiNetworkName> wifiName;
    std::shared_ptr<NetworkServices> networkServices;
    std::shared_ptr<NotificationAuthorization> notifications;
    // Default (null): the desktop's notification service.
    std::shared_ptr<DesktopNotifier> notifier;
    // Makes the bridge to HalvernHelper (tests put a fake in).
    std::function<std::unique_ptr<HVVPNHelper>(CrashReporter&)> makeHelper;
    // Default: HVSentryManager::standardOptions(*settings).
    std::optional<CrashReportOptions> crashReportOptions;
    HVVpnTunnelsManager::Options tunnelOptions;
    HVAppUpdateLink::Options updateLink;

    // The desktop: the standard stores, Qt timers and the Linux backends.
    static HVAppEnvironment system();
};

// The application's one coordinator. It owns every manager (made in a fixed order, see the
// constructor), publishes the application-wide state the screens observe, turns the sign-in state
// into the screen family with a fixed sign-in sequence, signs the user out on an unauthorized API
// error, refreshes the public address when the tunnel settles, checks the profile every 60 s and
// watches the network path. It also holds the connection toggle (commands of the connection
// controller), the auto-connect rule, the reconnect and the hand-offs to the dashboard and to the
// updater.
//
// Main thread only. There is no global instance: the window side is handed this object.
class HVAppManager final {
public:
    static constexpr const char* kLastExpiredScreenShowTimeKey = "HVLastExpiredScreenShowTime";
    static constexpr std::chrono::seconds profileCheckInterval{60};
    static constexpr std::chrono::seconds expiredScreenInterval{3600};
    static constexpr std::chrono::seconds networkReturnDelay{5};
    static constexpr const char* kSettingsNotSavedTitle = "Settings Not Saved";

    // `alert` must outlive the coordinator.
    HVAppManager(HVAppEnvironment environment, HVAlert& alert);
    ~HVAppManager();
    HVAppManager(const HVAppManager&) = delete;
    HVAppManager& operator=(const HVAppManager&) = delete;

    // The managers, alive as long as the coordinator.
    HVConfig& config() { return *config_; }
    HVDatalayer& datalayer() { return *datalayer_; }
    HVSentryManager& sentry() { return *sentry_; }
    HVVPNManager& vpnManager() { return *vpnManager_; }
    // Every command that connects, cancels, disconnects or reconnects goes through it.
    ConnectionController& connection() { return *connection_; }
    HVVpnTunnelsManager& vpnTunnelsManager() { return *vpnTunnelsManager_; }
    HVServerManager& serverManager() { return *serverManager_; }
    HVKeyManager& keyManager() { return *keyManager_; }
    // The user's secrets as they stand (sign-in token, WireGuard private key), for what must keep
    // them out of text that leaves the machine (the log archive). Main thread.
    std::vector<std::string> userSecrets();
    HVUserProfileManager& userProfileManager() { return *userProfileManager_; }
    const std::shared_ptr<HVLoggerManager>& loggerManager() const { return loggerManager_; }
    HVAppUpdateLink& updateLink() { return *updateLink_; }
    HVVPNHelper& vpnHelper() { return *helper_; }
    CrashReporter& crashReporter() { return *crashReporter_; }
    HVAlert& alert() { return alert_; }
    SettingsStore& settings() { return *env_.settings; }
    Scheduler& scheduler() { return *env_.scheduler; }
    NetworkReachability& reachability() { return *env_.reachability; }
    NotificationAuthorization& notificationAuthorization() { return *env_.notifications; }

    // Published values (delivered on the main thread; a new subscriber gets the current value).
    Observable<bool> currentInternetAvailability{true};
    Observable<std::optional<HVAppVersion>> newAppVersion;
    Observable<HVAuthenticationViewState> userAuthViewState{HVAuthenticationViewState::unknown};
    Observable<std::string> userIpAddress{std::string()};
    // True from a change of the tunnel status to `active` or `inactive` until the public-address
    // answer that follows it: the address, country and provider known before belong to the other
    // status. Cleared before that answer's address is published.
    Observable<bool> userIpAddressChecking{false};
    Observable<bool> openAtLogin{false};
    Observable<bool> showDockIcon{true};
    // The tunnel's status and stage are the connection controller's: connection().tunnelStatus.
    TunnelStatus tunnelStatus() const { return connection_->tunnelStatus.get(); }

    // From the last successful public-address answer.
    const std::string& userIspProvider() const { return userIspProvider_; }
    const std::string& userCountryName() const { return userCountryName_; }
    // The Wi-Fi name the untrusted auto-connect rule last tested.
    const std::string& ssid() const { return ssid_; }

    // The signed-in screen while it exists (nullptr when it goes).
    void setDashboardViewController(HVSubscriptionExpiredPresenter* dashboard) { dashboard_ = dashboard; }
    HVSubscriptionExpiredPresenter* dashboardViewController() const { return dashboard_; }

    // Installs the three subscriptions (API errors, sign-in state, tunnel status).
    // Once, at launch; a stored sign-in token starts the sign-in sequence at once.
    void configureAppStates();
    void updateUserCurrentIpAddress();
    void startProfileCheckTimer();
    bool isProfileCheckTimerRunning() const { return userProfileCheckTimer_ != 0; }
    bool shouldShowExpiredScreen() const;
    bool isUnauthorizedUser(const std::optional<ApiErrors>& errors) const;
    void configureSentry(bool loggedIn);

    // Connect, cancel or disconnect by the tunnel status.
    void toggleVPN();
    // Down and up again with the tunnels already chosen.
    void reconnect();
    // The auto-connect rule (only while the tunnel is inactive).
    bool shouldAutoConnectToVPN();
    // "" offline, "Ethernet" on a wired (or other) network, the Wi-Fi's name or "Wi-Fi".
    std::string currentNetworkName() const;
    // The subscription ran out: stop a tunnel in use and show the dashboard's sheet. A tunnel
    // stopped while the sheet cannot be seen (the window is closed) is also explained by a desktop
    // notification, where the user allows them.
    void handleSubscriptionExpired(std::function<void()> completion = {});
    static constexpr const char* kVpnTurnedOffTitle = "VPN turned off";
    // Asks HalvernUpdater to download newAppVersion.
    void updateHVMacClient();
    // Signs out: the tunnel, or an attempt under way, is taken down first; once it is down the token,
    // the profile and its cache, the keys, the location choice and the crash identity are forgotten
    // and the login screens show. A tunnel of this user's that stays up keeps the user signed in, at
    // the dashboard that can disconnect it, and the alert "Still Signed In" says why. `done` hears
    // whether the user was signed out.
    void logout(std::function<void(bool signedOut)> done = {});
    static constexpr const char* kStillSignedInTitle = "Still Signed In";
    static constexpr const char* kStillSignedInText =
        "You are still signed in: your VPN is still connected, and signing out would leave it without a "
        "way to disconnect it. Disconnect the VPN, then sign out again.";

private:
    class ProfileDelegate;

    void watchSettingsSaving();
    void setUpReachability();
    void signInSequence();
    void getUserProfile(bool loggedIn, bool showExpiredScreen,
                        std::function<void(std::optional<ApiErrors>)> completion);
    void profileCheckTick();
    void stopProfileCheckTimer();
    void applyCurrentIp(const HVDatalayerResult<std::optional<CurrentIpQuery::Data>>& result);
    void onTunnelStatus(TunnelStatus status);
    // Connects to the stored choice; a failure other than a cancel is shown.
    void connectAndTell();
    // The sign-out once no tunnel of this user's is up.
    void finishLogout();
    // The subscription's end turned the VPN off while its sheet could not be seen.
    void notifyTurnedOff();

    HVAppEnvironment env_;
    HVAlert& alert_;
    QObject context_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    std::shared_ptr<HVConfig> config_;
    std::unique_ptr<HVAppUpdateLink> updateLink_;
    std::shared_ptr<HVLoggerManager> loggerManager_;
    std::unique_ptr<HVDatalayer> datalayer_;
    std::unique_ptr<HVSentryManager> sentry_;
    std::unique_ptr<CrashReporter> crashReporter_;
    std::unique_ptr<HVVPNHelper> helper_;
    std::unique_ptr<HVKeyManager> keyManager_;
    std::unique_ptr<HVConnetionValidator> validator_;
    std::unique_ptr<HVVpnTunnelsManager> vpnTunnelsManager_;
    std::unique_ptr<HVDatalayerServerSource> serverSource_;
    std::unique_ptr<HVServerManager> serverManager_;
    std::unique_ptr<HVTunnelCandidates> candidates_;
    std::shared_ptr<ProfileDelegate> profileDelegate_;
    std::unique_ptr<HVVPNManager> vpnManager_;
    std::unique_ptr<ConnectionController> connection_;
    std::unique_ptr<HVUserProfileManager> userProfileManager_;

    std::vector<Subscription> apiErrorsCancellable_;
    std::vector<Subscription> authenticatedCancellable_;
    TimerId userProfileCheckTimer_ = 0;
    // Bumped by every sign-in and sign-out: answers of an earlier sign-in do nothing.
    std::uint64_t signInGeneration_ = 0;
    // Bumped by every public-address request: only the answer of the latest one is shown, so an
    // answer from before a change of route never stands for the status after it.
    std::uint64_t ipRequestGeneration_ = 0;
    TunnelStatus lastTunnelStatus_ = TunnelStatus::inactive;
    bool signedIn_ = false;
    bool signingOut_ = false;
    std::vector<std::function<void(bool)>> logoutWaiters_;
    std::string userIspProvider_;
    std::string userCountryName_;
    std::string ssid_;
    HVSubscriptionExpiredPresenter* dashboard_ = nullptr;
};

} // namespace hv
