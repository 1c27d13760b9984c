/*
 * Builds the app's services from an HVAppEnvironment and drives sign-in, sign-out, the VPN toggle
 * and the reactions to tunnel and network changes. The constructor creates the configuration, data
 * layer, crash reporting and VPN core in dependency order, then hands callbacks to the connection
 * controller and key manager that route errors to HVAlert. configureAppStates subscribes to API
 * errors, to authentication and to tunnel status. Sign-in sequences and IP requests carry
 * generation counters, so answers from a superseded one are ignored. Callbacks that may outlive
 * the manager hold a weak reference to alive_ and do nothing once it has expired.
 */
#include "app/HVAppManager.h"

#include "app/HVVpnAutoConnectSettings.h"
#include "common/HVAppIdentity.h"
#include "common/Log.h"
#include "common/QtScheduler.h"
#include "vpn/HVSentryCrashReporter.h"
#include "vpn/HVVpnManagerError.h"

#include <QMetaObject>
#include <algorithm>

namespace hv {

namespace {
// The sign-in's alert when HalvernHelper is missing or this user may not use it yet.
constexpr const char* helperNotReadyTitle = "Halvern Cannot Connect Yet";
} // namespace

// The profile manager holds its delegate weakly; the coordinator is not shared, so this small
// forwarder is what it holds.
class HVAppManager::ProfileDelegate final : public HVUserProfileManagerDelegate {
public:
    // Holds only a reference to its owner, which keeps it in profileDelegate_ for its own
    // lifetime.
    explicit ProfileDelegate(HVAppManager& owner) : owner_(owner) {}
    void handleSubscriptionExpired(std::function<void()> completion) override {
        owner_.handleSubscriptionExpired(std::move(completion));
    }
    // Switches the view state directly, without running the manager's sign-out sequence.
    void showLoginAfterLogout() override { owner_.userAuthViewState.set(HVAuthenticationViewState::login); }

private:
    HVAppManager& owner_;
};

// Notifications are built from the settings store, so settings must be assigned before them.
HVAppEnvironment HVAppEnvironment::system() {
    HVAppEnvironment env;
    env.settings = &SettingsStore::standard();
    env.secrets = &SecretStore::standard();
    env.scheduler = std::make_shared<QtScheduler>();
    env.reachability = NetworkReachability::system();
    env.wifiName = WifiNetworkName::system();
    env.networkServices = NetworkServices::systemDefault();
    env.notifications = NotificationAuthorization::system(*env.settings);
    env.notifier = DesktopNotifier::system();
    // Deferred as a factory because the helper needs the crash reporter, which exists only inside
    // the manager's constructor.
    env.makeHelper = [](CrashReporter& reporter) { return std::make_unique<HVVPNHelper>(reporter); };
    return env;
}

HVAppManager::HVAppManager(HVAppEnvironment environment, HVAlert& alert)
    : env_(std::move(environment)), alert_(alert) {
    SettingsStore& settings = *env_.settings;
    Scheduler& scheduler = *env_.scheduler;

    // Installed first, so that writes made by the steps below, such as the key removal, already
    // report their failures.
    watchSettingsSaving();
    config_ = std::make_shared<HVConfig>(*env_.secrets, settings);
    updateLink_ = std::make_unique<HVAppUpdateLink>(alert_, scheduler, env_.updateLink);
    logDebug("[HVAppManager] -> Init");
    // Removing the last expired-screen time makes shouldShowExpiredScreen return true at the first
    // check of each run.
    settings.remove(kLastExpiredScreenShowTimeKey);
    userAuthViewState.set(HVAuthenticationViewState::unknown);
    loggerManager_ = std::make_shared<HVLoggerManager>();
    // The server is set on the config before the data layer is built from it.
    config_->setServer(HVGraphQLServer::production());
    datalayer_ = std::make_unique<HVDatalayer>(config_);
    sentry_ = std::make_unique<HVSentryManager>(
        loggerManager_, env_.crashReportOptions.value_or(HVSentryManager::standardOptions(settings)));
    crashReporter_ = std::make_unique<HVSentryCrashReporter>(*sentry_);

    // The VPN core takes its neighbours by reference, so the bridge and the key manager come before
    // the validator, the tunnel and the connection controller that use them.
    helper_ = env_.makeHelper(*crashReporter_);
    keyManager_ = std::make_unique<HVKeyManager>(*helper_, settings, *env_.secrets, scheduler);
    // Dereferences connection_, which is created further down, so none of the objects given this
    // lambda may call it before the connection controller exists.
    auto status = [this] { return connection_->tunnelStatus.get(); };
    validator_ = std::make_unique<HVConnetionValidator>(*helper_, scheduler, *crashReporter_, status);
    vpnTunnelsManager_ = std::make_unique<HVVpnTunnelsManager>(
        *helper_, *env_.networkServices, settings, scheduler, *crashReporter_, env_.tunnelOptions);
    vpnTunnelsManager_->setConnectivityCheck(HVVpnTunnelsManager::currentIpCheck(*datalayer_));

    serverSource_ = std::make_unique<HVDatalayerServerSource>(*datalayer_);
    serverManager_ =
        std::make_unique<HVServerManager>(*serverSource_, settings, *crashReporter_, *keyManager_, status);
    candidates_ =
        std::make_unique<HVTunnelCandidates>(*serverManager_, *serverSource_, *keyManager_, *crashReporter_,
                                             [this] { return vpnTunnelsManager_->fetchTunnelDefaultPort(); });
    vpnManager_ = std::make_unique<HVVPNManager>(*serverManager_, settings);
    connection_ = std::make_unique<ConnectionController>(*vpnManager_, *vpnTunnelsManager_, *serverManager_,
                                                         *candidates_, *keyManager_, *validator_, settings,
                                                         scheduler, *crashReporter_);
    // Connection errors go through the same title-deduplicated error alert as every other error.
    connection_->setAlertPresenter([this](const std::string& title, const ApiErrors& errors) {
        alert_.showAlertForError(title, errors);
    });
    // Kept as a shared member so that the profile manager's weak hold stays valid for the
    // manager's lifetime.
    profileDelegate_ = std::make_shared<ProfileDelegate>(*this);
    userProfileManager_ = std::make_unique<HVUserProfileManager>(*datalayer_, profileDelegate_, *connection_,
                                                                 *keyManager_, settings);

    // Set only after the profile manager exists, because both callbacks reach it.
    connection_->setSubscriptionGate({[this] { return userProfileManager_->isSubscriptionExpired(); },
                                      [this] { handleSubscriptionExpired(); }});
    // In this wiring, "signed in" means the app screen is showing, and the key manager's reconnect
    // goes through connectAndTell so that its failures reach the user.
    keyManager_->setCoordinator({
        [this] { return userAuthViewState.get() == HVAuthenticationViewState::app; },
        status,
        [this] { connectAndTell(); },
        [this](HVErrorsCompletion completion) { connection_->disconnect(std::move(completion)); },
        [this] { return connection_->commandsAsked(); },
        [this](const std::string& title, const ApiErrors& errors) {
            alert_.showAlertForError(title, errors);
        },
    });
    // Done last, because the path handler may at once start an IP refresh that uses the data
    // layer.
    setUpReachability();
}

HVAppManager::~HVAppManager() {
    *alive_ = false;
    // The settings store and reachability hold handlers that capture this, so they are cleared
    // before the members go away.
    env_.settings->setSaveFailureHandler({});
    stopProfileCheckTimer();
    env_.reachability->setPathHandler({});
}

// Settings that cannot be written come back changed at the next start, so the user is told, once
// per run however many writes fail. The store calls from whichever thread wrote.
void HVAppManager::watchSettingsSaving() {
    // The failure's reason is copied into the queued lambda; the posting uses context_, so a call
    // still queued when the manager goes is dropped.
    env_.settings->setSaveFailureHandler([this](const SettingsStore::SaveFailure& failure) {
        QMetaObject::invokeMethod(
            &context_,
            [this, reason = failure.reason] {
                const std::string name = AppIdentity::appName();
                alert_.showAlertController(kSettingsNotSavedTitle,
                                           name + " cannot save your settings (" + reason +
                                               "). Changes you make now are kept only until " + name +
                                               " quits.",
                                           {}, "OK", {}, std::nullopt, AlertDisplay::Rank::error);
            },
            Qt::QueuedConnection);
    });
}

void HVAppManager::setUpReachability() {
    // Only a change from offline to online schedules an IP refresh after networkReturnDelay;
    // repeated online reports do nothing more.
    env_.reachability->setPathHandler([this](bool satisfied) {
        if (!satisfied) {
            logDebug("There's no internet connection.");
            currentInternetAvailability.set(false);
            return;
        }
        logDebug("Internet connection is on.");
        if (!currentInternetAvailability.get()) {
            std::weak_ptr<bool> alive = alive_;
            // The delay can outlast the manager; the weak alive flag stops the refresh if it is
            // gone.
            env_.scheduler->after(networkReturnDelay, [this, alive] {
                if (!alive.expired())
                    updateUserCurrentIpAddress();
            });
        }
        currentInternetAvailability.set(true);
    });
}

void HVAppManager::configureAppStates() {
    apiErrorsCancellable_.push_back(
        datalayer_->apiErrors.subscribe(&context_, [this](const std::optional<ApiErrors>& errors) {
            if (!errors)
                return;
            for (const auto& error : *errors) {
                if (error.isUnauthorizedFieldError()) {
                    logout();
                    return;
                }
            }
        }));
    authenticatedCancellable_.push_back(
        datalayer_->isAuthenticated.subscribe(&context_, [this](bool authenticated) {
            if (authenticated) {
                signInSequence();
            } else if (signedIn_) {
                // Signed out behind the coordinator's back (the facade's own logout): forget the user all
                // the same, once the tunnel is down. A sign-out waiting for it shows the login screens
                // itself.
                if (!signingOut_)
                    logout();
            } else {
                // Never signed in during this run: go to the login screens.
                userAuthViewState.set(HVAuthenticationViewState::login);
            }
        }));
    authenticatedCancellable_.push_back(connection_->tunnelStatus.subscribe(
        &context_, [this](TunnelStatus status) { onTunnelStatus(status); }));
}

void HVAppManager::onTunnelStatus(TunnelStatus status) {
    // lastTunnelStatus_ makes the connection drop happen once per change, while the IP refresh
    // below runs on every active or inactive report.
    if (status != lastTunnelStatus_) {
        lastTunnelStatus_ = status;
        // The routes changed with the tunnel coming up or going down: no request made from here on
        // may ride a socket opened before.
        if (status == TunnelStatus::active || status == TunnelStatus::inactive)
            datalayer_->apiController().dropIdleConnections();
    }
    if ((status == TunnelStatus::inactive || status == TunnelStatus::active) &&
        userAuthViewState.get() == HVAuthenticationViewState::app) {
        // Details of the previous route are cleared, so none of them show while the new IP is
        // fetched.
        userCountryName_.clear();
        userIspProvider_.clear();
        userIpAddressChecking.set(true);
        updateUserCurrentIpAddress();
    }
}

void HVAppManager::signInSequence() {
    signedIn_ = true;
    // Each sign-in gets a new generation, and finishLogout bumps it too, so callbacks of an
    // earlier sequence see current() false and stop.
    const std::uint64_t generation = ++signInGeneration_;
    auto current = [this, generation] { return generation == signInGeneration_; };
    // Ties crash reports to the user through a request that runs alongside the server refresh.
    configureSentry(true);
    serverManager_->refreshServers(
        [this, current](const std::optional<ApiErrors>&) {
            if (!current())
                return;
            vpnManager_->loadLastSelectedServer();
            vpnTunnelsManager_->loadDefaultTunnelPortConfig();
            getUserProfile(true, true, [this, current](std::optional<ApiErrors> errors) {
                // A sign-out while the profile was on its way: this sequence is over.
                if (!current())
                    return;
                // An unauthorized profile answer signs out instead of entering the app.
                if (isUnauthorizedUser(errors)) {
                    logout();
                    return;
                }
                userAuthViewState.set(HVAuthenticationViewState::app);
                sentry_->log(std::string("User successfully authorized on app startup"));
                updateUserCurrentIpAddress();
                // Started only after the view state is app, because each tick stops the timer when
                // it is not.
                startProfileCheckTimer();
                keyManager_->checkAndUpdatePublicKey([this](const std::optional<ApiErrors>& keyErrors) {
                    // No errors means the key check succeeded; helper access errors skip the crash
                    // log and get their own title.
                    if (!keyErrors)
                        return;
                    if (HVVPNHelper::isAccessError(*keyErrors)) {
                        // Not a key fault: the user has a step to take, and the message names it.
                        alert_.showAlertForError(helperNotReadyTitle, *keyErrors);
                        return;
                    }
                    sentry_->log(HVAlert::messageForErrors(keyErrors), "Public Key Update Error", 1001);
                    alert_.showAlertForError("Public Key Update Error", *keyErrors);
                });
            });
        },
        false);
}

void HVAppManager::getUserProfile(bool loggedIn, bool showExpiredScreen,
                                  std::function<void(std::optional<ApiErrors>)> completion) {
    if (!loggedIn)
        return;
    userProfileManager_->refreshUserProfile(showExpiredScreen, std::move(completion));
}

void HVAppManager::updateUserCurrentIpAddress() {
    // Only the latest request's answer is applied; finishLogout bumps this counter too, so an
    // answer arriving after sign-out is dropped.
    const std::uint64_t generation = ++ipRequestGeneration_;
    datalayer_->currentIp([this, generation](HVDatalayerResult<std::optional<CurrentIpQuery::Data>> result) {
        if (generation == ipRequestGeneration_)
            applyCurrentIp(result);
    });
}

void HVAppManager::applyCurrentIp(const HVDatalayerResult<std::optional<CurrentIpQuery::Data>>& result) {
    // On failure the IP is cleared and checking ends, so the screen never keeps waiting.
    if (result.isError()) {
        const std::string text = describe(result.errors());
        logDebug("Record Connection: Failed: " + text);
        sentry_->log(text, "User IP Address", 1002);
        userIpAddressChecking.set(false);
        userIpAddress.set(std::string());
        return;
    }
    const auto& data = result.value();
    logDebug(std::string("Record Connection: Success ") +
             (data ? "and IP data is present" : "but IP data is empty"));
    // A success without data clears country, ISP and IP rather than keeping the old ones.
    userCountryName_ = data ? data->currentIp().countryName() : std::string();
    userIspProvider_ = data ? data->currentIp().isp() : std::string();
    userIpAddressChecking.set(false);
    userIpAddress.set(data ? data->currentIp().ip() : std::string());
}

void HVAppManager::startProfileCheckTimer() {
    // Stopping first keeps at most one timer running when sign-in repeats.
    stopProfileCheckTimer();
    userProfileCheckTimer_ = env_.scheduler->every(profileCheckInterval, [this] { profileCheckTick(); });
}

void HVAppManager::stopProfileCheckTimer() {
    // 0 means no timer; exchange resets the id before cancelling, so a second stop does nothing.
    if (userProfileCheckTimer_ != 0)
        env_.scheduler->cancel(std::exchange(userProfileCheckTimer_, 0));
}

void HVAppManager::profileCheckTick() {
    // Covers leaving the app screen by any route, such as the profile delegate switching straight
    // to login.
    if (userAuthViewState.get() != HVAuthenticationViewState::app) {
        stopProfileCheckTimer();
        return;
    }
    // Read before the refresh to detect a lost plan: if the user had VPN Plus, the refresh
    // succeeds, and VPN remains but Plus does not, DNS goes back to the default.
    const bool hadVpnPlus = userProfileManager_->hasVPNPlus();
    getUserProfile(true, shouldShowExpiredScreen(), [this, hadVpnPlus](std::optional<ApiErrors> errors) {
        if (errors)
            return;
        if (userProfileManager_->hasVPN() && hadVpnPlus && !userProfileManager_->hasVPNPlus())
            vpnTunnelsManager_->changeDNSToDefault(connection_->tunnelStatus.get());
    });
}

bool HVAppManager::shouldShowExpiredScreen() const {
    const auto shown = env_.settings->date(kLastExpiredScreenShowTimeKey);
    // With no stored time the screen is due; the key is removed at every start.
    if (!shown)
        return true;
    // Floored to whole seconds and compared strictly; for example, an interval of 60 s and a
    // showing 60.9 s ago floor to 60, which is not greater, so the screen is not due yet.
    const auto elapsed = std::chrono::floor<std::chrono::seconds>(env_.scheduler->clock().now() - *shown);
    return elapsed > expiredScreenInterval;
}

bool HVAppManager::isUnauthorizedUser(const std::optional<ApiErrors>& errors) const {
    // Either the readable text contains "Unauthorized access", or the first error, and only the
    // first, is an unauthorized field error.
    if (HVAlert::messageForErrors(errors.value_or(ApiErrors{})).find("Unauthorized access") !=
        std::string::npos)
        return true;
    return errors && !errors->empty() && errors->front().isUnauthorizedFieldError();
}

void HVAppManager::configureSentry(bool loggedIn) {
    if (!loggedIn) {
        sentry_->clearScope();
        return;
    }
    // The generation of this sign-in is captured, so that an answer arriving after a sign-out or a
    // new sign-in leaves the scope alone.
    const std::uint64_t generation = signInGeneration_;
    datalayer_->me([this, generation](HVDatalayerResult<std::optional<MeQuery::Data>> result) {
        if (result.isError()) {
            alert_.showAlertForError("User Profile Error", result.errors());
            return;
        }
        // An answer for a user who has signed out since must not identify the next reports.
        if (generation == signInGeneration_ && signedIn_)
            sentry_->configureScope(result.value());
    });
}

void HVAppManager::logout(std::function<void(bool signedOut)> done) {
    // Calls made during a sign-out join it; each waiter is later told once whether the user was
    // signed out.
    if (signingOut_) {
        // The sign-out under way answers for both.
        if (done)
            logoutWaiters_.push_back(std::move(done));
        return;
    }
    signingOut_ = true;
    if (done)
        logoutWaiters_.push_back(std::move(done));
    // The login screens offer no way to disconnect, and the requests of an attempt under way may
    // never be answered once the sign-in is gone: whatever tunnel or attempt there is goes down
    // first, and the user is signed out only once it is.
    if (tunnelStatus() == TunnelStatus::inactive) {
        // No tunnel or attempt to take down, so the user is signed out at once.
        finishLogout();
        return;
    }
    logInfo("[HVAppManager] -> Signing out once the VPN is disconnected");
    std::weak_ptr<bool> alive = alive_;
    connection_->disconnect([this, alive](const std::optional<ApiErrors>& errors) {
        if (alive.expired())
            return;
        // The outcome rests on the status read after the disconnect, not on whether errors came
        // back.
        if (tunnelStatus() == TunnelStatus::inactive) {
            finishLogout();
            return;
        }
        // This user's tunnel is still up (the "down" found it busy, say): the dashboard, which can
        // disconnect it, stays, and says why.
        logWarning("[HVAppManager] -> Not signed out: the VPN is still connected");
        // Cleared before the waiters run, so that any of them may start a new sign-out.
        signingOut_ = false;
        alert_.showAlertForError(
            kStillSignedInTitle,
            textErrors(std::string(kStillSignedInText) +
                       (errors ? " " + HVAlert::messageForErrors(errors) : std::string())));
        // exchange empties the list before the calls, so a waiter that calls logout again is
        // queued for the next sign-out, not for this loop.
        for (const auto& waiter : std::exchange(logoutWaiters_, {}))
            waiter(false);
    });
}

void HVAppManager::finishLogout() {
    // Bumping both generations makes pending sign-in and IP answers fail their checks.
    ++signInGeneration_;
    signedIn_ = false;
    stopProfileCheckTimer();
    ++ipRequestGeneration_;
    userIpAddressChecking.set(false);
    sentry_->clearScope();
    userProfileManager_->logout();
    userAuthViewState.set(HVAuthenticationViewState::login);
    // As in the failure path, the flag is cleared before the waiters hear true.
    signingOut_ = false;
    for (const auto& waiter : std::exchange(logoutWaiters_, {}))
        waiter(true);
}

void HVAppManager::toggleVPN() {
    // Only inactive, active and activating act; the states in transition ignore the toggle.
    switch (tunnelStatus()) {
    case TunnelStatus::inactive:
        logDebug("[VPN] app will start a connection");
        connectAndTell();
        break;
    case TunnelStatus::active:
        logDebug("[VPN] app will disconnect");
        connection_->disconnect([this](const std::optional<ApiErrors>& errors) {
            if (errors)
                alert_.showAlertForError("VPN Connection", *errors);
        });
        break;
    case TunnelStatus::activating:
        logDebug("[VPN] app will cancel in progress connection");
        sentry_->log(std::string("App will cancel in progress connection"));
        connection_->cancel();
        break;
    case TunnelStatus::deactivating:
    case TunnelStatus::reasserting:
    case TunnelStatus::restarting:
    case TunnelStatus::waiting:
        break;
    }
}

void HVAppManager::connectAndTell() {
    connection_->connect([this](const std::optional<ApiErrors>& errors) {
        if (!errors)
            return;
        // A cancelled connect has already ended as the user asked: nothing to tell.
        if (!errors->empty() && isError(errors->front(), HVVpnManagerError::cancelled))
            return;
        // Any other failure, including an empty error list (shown as "Unknown error"), goes out
        // under this shared title.
        alert_.showAlertForError("VPN Connection", *errors);
    });
}

void HVAppManager::reconnect() {
    connection_->reconnect(ConnectionController::Reason::userRequest);
}

bool HVAppManager::shouldAutoConnectToVPN() {
    // Only an idle tunnel may be auto-connected.
    if (tunnelStatus() != TunnelStatus::inactive)
        return false;
    const auto mode = env_.settings->text(kAutoConnectKey);
    const auto ignored = storedIgnoredWifiList(*env_.settings);
    const auto kind = env_.reachability->connectionKind();
    logDebug("[VPN] -> Autoconnect Option -> " + mode.value_or("explicitly off"));
    logDebug("[VPN] -> Reachability -> " + NetworkReachability::describe(kind));
    logDebug("[AppManager] Rechability -> reachable");
    // An absent setting counts as off, and any unrecognised value also ends in false.
    if (!mode)
        return false;
    if (*mode == "always") {
        logDebug("[VPN] -> Autoconnect : Always");
        return true;
    }
    if (*mode == "wireless") {
        logDebug("[VPN] -> Autoconnect : Wifi");
        return kind == NetworkReachability::ConnectionKind::wifi;
    }
    if (*mode == "untrusted") {
        logDebug("[VPN] -> Autoconnect : Untrusted");
        // ssid_ is kept as a side effect; with no SSID the name is empty, so the VPN connects
        // unless an empty name is in the ignored list.
        ssid_ = env_.wifiName->currentSsid().value_or(std::string());
        return std::find(ignored.begin(), ignored.end(), ssid_) == ignored.end();
    }
    if (*mode == "off")
        logDebug("[VPN] -> Autoconnect : OFF");
    return false;
}

std::string HVAppManager::currentNetworkName() const {
    switch (env_.reachability->connectionKind()) {
    case NetworkReachability::ConnectionKind::none:
        return "";
    case NetworkReachability::ConnectionKind::wifi:
        // Wi-Fi without a readable SSID shows "Wi-Fi"; every other kind except none counts as
        // Ethernet.
        return env_.wifiName->currentSsid().value_or("Wi-Fi");
    default:
        return "Ethernet";
    }
}

void HVAppManager::handleSubscriptionExpired(std::function<void()> completion) {
    const TunnelStatus status = tunnelStatus();
    // Only an activating or active tunnel is taken down; the dashboard is told in every case.
    if (status == TunnelStatus::activating || status == TunnelStatus::active) {
        // Read before disconnecting, so the notification decision reflects whether the dashboard
        // was visible when the expiry came.
        const bool unseen = !(dashboard_ && dashboard_->isOnScreen());
        connection_->disconnect([this, unseen](const std::optional<ApiErrors>& errors) {
            // The notification says the VPN was turned off: a "down" that found the tunnel busy, say,
            // and left it up is told as that instead, and one a connect replaced says nothing.
            if (errors) {
                if (tunnelStatus() == TunnelStatus::active)
                    alert_.showAlertForError(ConnectionController::stillConnectedTitle, *errors);
                return;
            }
            // With the dashboard visible the user already sees the change, so the notification
            // goes out only when it is not and the tunnel has really ended inactive.
            if (unseen && tunnelStatus() == TunnelStatus::inactive)
                notifyTurnedOff();
        });
    }
    if (dashboard_)
        dashboard_->handleSubscriptionExpired(std::move(completion));
}

void HVAppManager::notifyTurnedOff() {
    if (!env_.notifier)
        return;
    std::weak_ptr<bool> alive = alive_;
    // The post waits for the authorization answer; it is skipped unless the answer is authorized,
    // or if the manager is gone by then.
    env_.notifications->status([this, alive](NotificationAuthorization::Status allowed) {
        if (alive.expired() || allowed != NotificationAuthorization::Status::authorized)
            return;
        const std::string name = AppIdentity::appName();
        env_.notifier->post(kVpnTurnedOffTitle, "Your subscription has expired, so " + name +
                                                    " turned the VPN off. Open " + name + " to renew it.");
    });
}

void HVAppManager::updateHVMacClient() {
    const auto version = newAppVersion.get();
    // With no new version known, an empty argument and an empty version string are sent.
    updateLink_->send(HVUpdaterCommandType::download,
                      version ? QString::fromStdString(version->asXPCString()) : QString(),
                      version ? version->version : std::string());
}

std::vector<std::string> HVAppManager::userSecrets() {
    std::vector<std::string> secrets;
    // The auth token comes first, then the private key; an absent or empty value is skipped.
    for (auto secret : {config_->authToken(), keyManager_->getPrivateKey()}) {
        if (secret && !secret->empty()) {
            secrets.push_back(*secret);
        }
    }
    return secrets;
}

} // namespace hv
