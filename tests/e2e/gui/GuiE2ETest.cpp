// The application as a user meets it, through its widgets: the GUI driver (the shipping application
// with a command channel) inside the client's namespaces, against halvern-service in WireGuard mode,
// with the real HalvernHelper, wg-quick and wireguard-go.
#include "ClientNamespaceTest.h"
#include "DesktopStart.h"
#include "common/SettingsStore.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/wait.h>

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

namespace hv::e2e {
namespace {

constexpr const char* kEmail = "ada@example.org";
constexpr const char* kPassword = "correct horse battery staple";

class GuiE2E : public ClientNamespaceTest {
protected:
    void startApp() { startDriver(GUI_DRIVER_PATH); }
    // Keep-alive on, as a user sets it in the VPN settings: nothing else talks through a tunnel
    // while it is validated, and the keep-alive makes its handshake happen at once.
    void startAppWithKeepAlive() {
        SettingsStore(settingsFile()).set("HVKeepAliveOnSleep", true);
        startApp();
    }

    // Sends a command and waits for its answer; the value it reported, or a failure.
    std::optional<json> run(const std::string& command, std::chrono::seconds bound = 200s) {
        const auto answer = answerTo(command, bound);
        if (!answer) {
            ADD_FAILURE() << "no answer to \"" << command << "\"";
            return std::nullopt;
        }
        if (!(*answer)["ok"].get<bool>()) {
            ADD_FAILURE() << "\"" << command << "\" failed: " << answer->dump();
            return std::nullopt;
        }
        return answer->value("value", json());
    }
    std::optional<json> alert(const std::string& title, std::chrono::seconds bound = 60s) {
        return driver->waitFor(
            [&](const json& e) { return e.value("event", "") == "alert" && e["title"] == title; }, bound);
    }

    std::string tunnelIpOn(const std::string& serverId) const {
        const json grants = net.admin("GET", "/admin/grants");
        for (const auto& g : grants["grants"])
            if (g["serverId"] == serverId) {
                const std::string ip = g["tunnelIp"];
                return ip.substr(0, ip.find('/'));
            }
        return {};
    }
    static std::string nameserver(const std::string& serverId, const char* profile) {
        return "nameserver " + seedServer(serverId)["dns"][profile].get<std::string>() + "\n";
    }
    fs::path settingsFile() const { return home / ".config/Halvern/settings.json"; }
    // The address the service sees when the client's traffic does not go through a tunnel.
    std::string ownAddress() const { return net.value("HALVERN_NETNS_CLIENT_ADDRESS"); }

    // The dashboard after a start with the stored token (the notification question comes first, as
    // notifications are never allowed here).
    void toDashboard() {
        ASSERT_TRUE(run("screen HVNotificationsView 60"));
        ASSERT_TRUE(run("click disallowNotificationsButton"));
        ASSERT_TRUE(run("screen HVDashboardView 30"));
    }

    // The service offers a newer version to an account with a subscription: its sheet comes up once
    // the dashboard has asked, and every alert or sheet after it waits until it is closed, as a user
    // would close it.
    void closeTheUpdateSheet() {
        ASSERT_TRUE(run("wait updateButton - 60")) << driver->describeEvents();
        ASSERT_TRUE(run("click closeButton"));
        ASSERT_TRUE(run("wait connectionStatusLabel - 10"));
    }

    // Austria chosen in the location picker, which connects, while neither of its servers answers.
    void connectToAustriaWithBothServersDead() {
        for (const char* id : {"at-1", "at-2"})
            net.setServerDead(id, true);
        ASSERT_TRUE(run("click locationButton"));
        ASSERT_TRUE(run("wait locationSearchTextField - 10"));
        ASSERT_TRUE(run("clicktext Austria"));
        ASSERT_TRUE(run("click continueButton"));
    }

    void connectFromTheButton() {
        ASSERT_TRUE(run("click connectionButton"));
        ASSERT_TRUE(driver->waitForEvent("status", "active", 120s)) << driver->describeEvents();
    }

    // Connected, then killed (kill -9) and the machine rebooted: the interface, its rules and /run gone,
    // what lives on disk kept.
    void killedWhileConnectedThenRebooted() {
        startAppWithKeepAlive();
        signIn();
        toDashboard();
        connectFromTheButton();
        driver->signal(SIGKILL);
        ASSERT_TRUE(driver->waitForExit(30s));
        const auto cleared = keeper.run({"/bin/sh", "-c", kRebootScript});
        ASSERT_EQ(cleared.exitStatus, 0) << cleared.output;
    }

    // The machine as it was before any tunnel: no interface, policy rules, nft table, run or
    // resolver-state files, and the namespace's own resolver.
    void expectRestored(const std::string& when) {
        SCOPED_TRACE(when);
        EXPECT_NE(keeper.run({"ip", "link", "show", "dev", "hv0"}).exitStatus, 0) << "hv0 is still there";
        for (const char* family : {"-4", "-6"}) {
            const std::string rules = keeper.run({"ip", family, "rule", "show"}).output;
            EXPECT_EQ(rules.find("lookup 5182"), std::string::npos) << rules;
            EXPECT_EQ(rules.find("suppress_prefixlength"), std::string::npos) << rules;
        }
        const std::string tables = keeper.run({"nft", "list", "tables"}).output;
        EXPECT_EQ(tables.find("wg-quick-hv0"), std::string::npos) << tables;
        for (const char* file : {"/var/run/wireguard/hv0.name", "/var/run/wireguard/hv0.table",
                                 "/var/lib/halvern/hv0.dns", "/var/lib/halvern/hv0.resolv.conf"})
            EXPECT_FALSE(fs::exists(keeper.inside(file))) << file;
        EXPECT_EQ(resolver(), originalResolver);
    }

    // A signal's end: the process ended by itself (not by the signal) after its teardown.
    void expectEndedBySignal(int number) {
        driver->signal(number);
        const auto status = driver->waitForExit(60s);
        ASSERT_TRUE(status) << "still running after signal " << number << "\n" << driver->describeEvents();
        EXPECT_TRUE(WIFEXITED(*status))
            << "killed by signal " << (WIFSIGNALED(*status) ? WTERMSIG(*status) : 0);
        const auto exited = driver->waitForEvent("exited", "", 5s);
        ASSERT_TRUE(exited) << driver->describeEvents();
        EXPECT_EQ((*exited)["status"], "inactive");
    }

    // The driver's answer to a command (its "done" line), or none within the bound.
    std::optional<json> answerTo(const std::string& command, std::chrono::seconds bound) {
        driver->send(command);
        return driver->waitFor(
            [&](const json& e) {
                return e.value("event", "") == "done" && e.value("command", "") == command;
            },
            bound);
    }

    // Like run(), for a command that may fail without failing the test.
    bool tryRun(const std::string& command, std::chrono::seconds bound) {
        const auto answer = answerTo(command, bound);
        return answer && (*answer)["ok"].get<bool>();
    }

    // The update sheet comes up when the service's answer arrives and has a "closeButton" too: the
    // press may have closed the sheet instead of the tab view, so it is repeated until the card shows.
    void closeTheTabView() {
        for (int press = 0; press < 3; ++press) {
            ASSERT_TRUE(run("click closeButton"));
            if (tryRun("wait currentIPLabel - 2", 10s))
                return;
        }
        FAIL() << "the card did not come back";
    }

    // From the settings page's "Sign out", answered yes, to the login screens.
    void signOut() {
        ASSERT_TRUE(run("click settingsButton"));
        ASSERT_TRUE(run("clickat segmentView 0.75 0.5"));
        ASSERT_TRUE(run("click logoutButton"));
        ASSERT_TRUE(run("click dashboardLogoutAlertYesButton"));
        ASSERT_TRUE(run("screen HVLoginStartView 30"));
    }

    void signIn(const std::string& email = kEmail) {
        ASSERT_TRUE(run("screen HVLoginStartView 60"));
        ASSERT_TRUE(run("click openSigninButton"));
        ASSERT_TRUE(run("screen HVLoginCredentialView 10"));
        ASSERT_TRUE(run("type emailIdField " + email));
        ASSERT_TRUE(run(std::string("type passwordField ") + kPassword));
        ASSERT_TRUE(run("click signInButton"));
    }
};

TEST_F(GuiE2E, SignInConnectThroughThePickerChangeFilteringQuitAndSignOut) {
    startApp();

    // Signed out → sign in → the notification question, with no notification service to ask.
    signIn();
    ASSERT_TRUE(run("screen HVNotificationsView 60"));
    ASSERT_TRUE(run("click allowNotificationsButton"));
    const auto error = alert("Error");
    ASSERT_TRUE(error) << driver->describeEvents();
    // No desktop here whose notification settings could be opened: nothing offers to go there.
    EXPECT_EQ((*error)["buttons"], json::array({"OK"}));
    ASSERT_TRUE(run("answer OK"));
    ASSERT_TRUE(run("screen HVDashboardView 30"));
    closeTheUpdateSheet();
    ASSERT_TRUE(run("wait connectionStatusLabel =Not Connected 10"));
    ASSERT_TRUE(run("wait currentIPLabel =" + ownAddress() + " 30"));

    // Austria: both servers dead until the order of the candidates is known, then the second lives.
    connectToAustriaWithBothServersDead();
    ASSERT_TRUE(run("wait connectionStatusLabel Connecting... 30"));
    ASSERT_TRUE(run("wait locationTextLabel Austria 10"));
    const auto launching = driver->waitForEvent("stage", "launchingHelper", 60s);
    ASSERT_TRUE(launching) << driver->describeEvents();
    const auto candidates = (*launching)["candidates"].get<std::vector<std::string>>();
    ASSERT_EQ(candidates.size(), 2u);
    const std::string second = serverIdOf(candidates[1]);
    net.setServerDead(second, false);
    net.setServerDead(serverIdOf(candidates[0]), false);

    const auto active = driver->waitForEvent("status", "active", 120s);
    ASSERT_TRUE(active) << "no fail-over to the second server";
    EXPECT_EQ((*active)["endpoint"], candidates[1]);
    ASSERT_TRUE(run("wait connectionStatusLabel =Connected 30"));
    const std::string tunnelIp = tunnelIpOn(second);
    ASSERT_FALSE(tunnelIp.empty()) << second << " " << net.admin("GET", "/admin/grants").dump();
    // The address is asked for on a new connection through the tunnel: a socket opened before the
    // routes changed would leave the row waiting for its 10 s timeout.
    ASSERT_TRUE(run("wait currentIPLabel =" + tunnelIp + " 10"));
    EXPECT_EQ(run("actiontext connectMenuItem"), json("Disconnect"));
    EXPECT_EQ(resolver(), nameserver(second, "default"));

    // A filtering tier changed while connected asks first, then reconnects with its DNS.
    ASSERT_TRUE(run("click secureVpnButton"));
    ASSERT_TRUE(run("click vpnPlusButton"));
    ASSERT_TRUE(run("click adsButton"));
    ASSERT_TRUE(alert("VPN Reconnect Required"));
    ASSERT_TRUE(run("answer Reconnect"));
    ASSERT_TRUE(driver->waitForEvent("status", "inactive", 60s));
    ASSERT_TRUE(driver->waitForEvent("status", "active", 120s)) << driver->describeEvents();
    const std::string now = resolver();
    EXPECT_TRUE(now == nameserver("at-1", "ad_blocking") || now == nameserver("at-2", "ad_blocking")) << now;

    // Back to the card, which the filtering page lies over; then disconnect from the tray: everything
    // restored.
    ASSERT_TRUE(run("click backButton"));
    closeTheTabView();
    ASSERT_TRUE(run("action connectMenuItem"));
    ASSERT_TRUE(run("wait connectionStatusLabel =Not Connected 60")); // shown at `inactive` only
    ASSERT_TRUE(run("wait currentIPLabel =" + ownAddress() + " 10"));
    EXPECT_NE(run("text currentIspLabel"), json("Halvern Networks"));
    EXPECT_EQ(resolver(), originalResolver);
    EXPECT_FALSE(tunnelLeftBehind());
    EXPECT_EQ(run("actiontext connectMenuItem"), json("Connect to VPN"));

    // Connect again from the big button, then quit: the guard asks, and the process ends only after
    // the teardown.
    ASSERT_TRUE(run("click connectionButton"));
    ASSERT_TRUE(driver->waitForEvent("status", "active", 120s));
    ASSERT_TRUE(run("quit"));
    ASSERT_TRUE(alert("Disconnect and quit?"));
    ASSERT_TRUE(run("answer Disconnect"));
    const auto exited = driver->waitForEvent("exited", "", 60s);
    ASSERT_TRUE(exited) << driver->describeEvents();
    EXPECT_EQ((*exited)["status"], "inactive");
    EXPECT_EQ(resolver(), originalResolver);
    EXPECT_FALSE(tunnelLeftBehind());

    // Started again: signed in from the stored token (notifications are still not allowed, so the
    // question comes first), the chosen location restored.
    startApp();
    toDashboard();
    closeTheUpdateSheet();
    ASSERT_TRUE(run("wait locationTextLabel Austria 30"));

    // Sign out from the settings: the login screens, with the profile cache and the keys gone.
    signOut();
    ASSERT_TRUE(run("wait openSigninButton - 5")); // the sign-out has been written by then
    EXPECT_EQ(readFile(settingsFile()).find("HVProfileData"), std::string::npos);
    EXPECT_EQ(readFile(settingsFile()).find("wgPublicKey"), std::string::npos);
    for (const char* secret : {"authToken", "wgPrivateKey"})
        EXPECT_FALSE(fs::exists(home / ".local/share/Halvern/secrets" / secret)) << secret;
}

// The dashboard is kept for the life of the window: the next account must meet its own name, e-mail
// and plan in the account panel, never the previous account's.
TEST_F(GuiE2E, TheNextAccountMeetsItsOwnAccountPanel) {
    startApp();
    signIn();
    toDashboard();
    closeTheUpdateSheet();
    ASSERT_TRUE(run("wait userName =Ada L. 30"));
    ASSERT_TRUE(run("wait userEmailId =ada@example.org 5"));
    ASSERT_TRUE(run("wait userPlanTextLabel =VPN 5"));
    ASSERT_TRUE(run("wait vpnPlusImageView =PLUS 5"));

    signOut();
    signIn("nosub@example.org");
    toDashboard();
    ASSERT_TRUE(run("wait userName =Emmy N. 30"));
    EXPECT_EQ(run("text userEmailId"), json("nosub@example.org"));
    // Neither the plan badge nor the VPN Plus mark: nosub has no subscription.
    for (const char* mark : {"userPlanTextLabel", "vpnPlusImageView"})
        EXPECT_FALSE(tryRun(std::string("text ") + mark, 5s)) << mark << " is shown";
}

// The login screens offer no way to disconnect: the sign-out takes the tunnel down first.
TEST_F(GuiE2E, ATokenRevokedWhileConnectedReturnsToTheLoginScreenWithTheTunnelDown) {
    startApp();
    signIn();
    ASSERT_TRUE(run("screen HVNotificationsView 60"));
    ASSERT_TRUE(run("click disallowNotificationsButton"));
    ASSERT_TRUE(run("screen HVDashboardView 30"));
    ASSERT_TRUE(run("click connectionButton"));
    ASSERT_TRUE(driver->waitForEvent("status", "active", 120s)) << driver->describeEvents();

    net.admin("POST", "/admin/tokens/revoke", json{{"email", kEmail}});
    // The next request with the revoked token (the watchdog's address query, or the profile check)
    // signs out.
    ASSERT_TRUE(driver->waitForEvent("status", "inactive", 120s)) << driver->describeEvents();
    ASSERT_TRUE(run("screen HVLoginStartView 30")) << driver->describeEvents();
    EXPECT_EQ(run("actiontext connectMenuItem"), json("Connect to VPN"));
    EXPECT_EQ(resolver(), originalResolver);
    EXPECT_FALSE(tunnelLeftBehind());
}

// Every signal that ends a session or a program takes the quit road: whatever the tunnel is doing —
// up, validating a dead server, coming down — the process ends only after it is down and the
// machine is as it was.
TEST_F(GuiE2E, SignalsEndTheApplicationOnlyAfterTheTeardown) {
    startAppWithKeepAlive();
    signIn();
    toDashboard();

    // Active: SIGTERM, as a shutdown sends it.
    connectFromTheButton();
    ASSERT_NE(resolver(), originalResolver);
    expectEndedBySignal(SIGTERM);
    expectRestored("SIGTERM while active");

    // Validating a server that never answers: SIGINT, as Ctrl-C in a terminal.
    startApp();
    toDashboard();
    connectToAustriaWithBothServersDead();
    ASSERT_TRUE(driver->waitForEvent("stage", "validating", 120s)) << driver->describeEvents();
    ASSERT_TRUE(fs::exists(keeper.inside("/var/run/wireguard/hv0.name")));
    expectEndedBySignal(SIGINT);
    expectRestored("SIGINT while validating");
    for (const char* id : {"at-1", "at-2"})
        net.setServerDead(id, false);

    // Coming down: SIGHUP, as the terminal or the session going away.
    startApp();
    toDashboard();
    connectFromTheButton();
    ASSERT_TRUE(run("click connectionButton"));
    ASSERT_TRUE(driver->waitFor(
        [](const json& e) {
            return e.value("event", "") == "status" &&
                   (e["value"] == "waiting" || e["value"] == "deactivating");
        },
        30s));
    expectEndedBySignal(SIGHUP);
    expectRestored("SIGHUP while deactivating");
}

// A shared computer: the account that signs in after another meets none of its favourites and not its
// way of choosing locations.
TEST_F(GuiE2E, TheNextAccountMeetsNoneOfThePreviousAccountsChoices) {
    startApp();
    signIn();
    toDashboard();
    closeTheUpdateSheet();

    // The first account stars Canada and chooses locations by state.
    ASSERT_TRUE(run("click locationButton"));
    ASSERT_TRUE(run("wait locationSearchTextField - 10"));
    ASSERT_TRUE(run("clickbeside favouriteButton Canada"));
    EXPECT_EQ(run("shows Favorites"), json(true));
    ASSERT_TRUE(run("click closeRegionViewButton"));
    ASSERT_TRUE(run("click secureVpnButton"));
    ASSERT_TRUE(run("clickat segmentView 0.75 0.5"));
    ASSERT_TRUE(run("click showStateSelectionButton"));
    EXPECT_EQ(run("checked showStateSelectionButton"), json(true));
    signOut();

    signIn("basic@example.org");
    toDashboard();
    ASSERT_TRUE(run("click locationButton"));
    ASSERT_TRUE(run("wait locationSearchTextField - 10"));
    EXPECT_EQ(run("shows Canada"), json(true));
    EXPECT_EQ(run("shows Favorites"), json(false)) << "the first account's favourites";
    ASSERT_TRUE(run("click closeRegionViewButton"));
    ASSERT_TRUE(run("click secureVpnButton"));
    ASSERT_TRUE(run("clickat segmentView 0.75 0.5"));
    EXPECT_EQ(run("checked showStateSelectionButton"), json(false)) << "the first account's choice";
}

// The session manager's question before a logout is not the session's end: the user may still cancel
// the logout, and Halvern stays, connected. The session's real end ("die") takes the tunnel down
// before the process goes.
TEST_F(GuiE2E, ACancelledLogoutKeepsTheTunnelAndTheSessionsEndTakesItDown) {
    ConnectDriverProcess session;
    std::string failure;
    const auto ready =
        startDesktopSession(session, keeper, home, net.folder() / "desktop-session.log", {}, failure);
    ASSERT_TRUE(ready) << failure;
    driverEnvironment = {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + (*ready)["display"].get<std::string>(),
                         "SESSION_MANAGER=" + (*ready)["sessionManager"].get<std::string>()};
    startAppWithKeepAlive();
    ASSERT_TRUE(session.waitForEvent("registered", "", 60s)) << session.describeEvents();
    signIn();
    toDashboard();
    connectFromTheButton();
    const std::size_t connected = driver->events().size();

    // The logout asks, Halvern answers (after its commit), the user cancels the logout.
    session.send("logout");
    ASSERT_TRUE(session.waitForEvent("saved", "", 60s)) << session.describeEvents();
    session.send("cancel");
    ASSERT_TRUE(session.waitForEvent("done", "", 10s));
    // Anything the question started was queued before this command's answer.
    EXPECT_EQ(run("actiontext connectMenuItem"), json("Disconnect"));
    ASSERT_TRUE(run("wait connectionStatusLabel =Connected 10"));
    const auto& events = driver->events();
    EXPECT_TRUE(std::none_of(
        events.begin() + static_cast<std::ptrdiff_t>(connected), events.end(),
        [](const json& e) { return e.value("event", "") == "status" && e["value"] != "active"; }))
        << driver->describeEvents();
    EXPECT_TRUE(tunnelLeftBehind()) << "the tunnel came down at a logout that did not happen";
    EXPECT_NE(resolver(), originalResolver);

    // The logout again, not cancelled this time: the session ends.
    session.send("logout");
    ASSERT_TRUE(session.waitForEvent("saved", "", 60s)) << session.describeEvents();
    session.send("die");
    const auto status = driver->waitForExit(60s);
    ASSERT_TRUE(status) << "still running at the session's end\n" << driver->describeEvents();
    EXPECT_TRUE(WIFEXITED(*status)) << "killed by signal " << (WIFSIGNALED(*status) ? WTERMSIG(*status) : 0);
    expectRestored("at the session's end");
}

// kill -9 leaves everything up; the next start puts it back before it shows its first status, which
// is the true one, and a connect works.
TEST_F(GuiE2E, AKilledRunIsCleanedUpAtTheNextStart) {
    startAppWithKeepAlive();
    signIn();
    toDashboard();
    const auto own = run("wait currentIPLabel . 30");
    ASSERT_TRUE(own && !own->get<std::string>().empty());

    connectFromTheButton();
    driver->signal(SIGKILL);
    ASSERT_TRUE(driver->waitForExit(30s));
    ASSERT_TRUE(tunnelLeftBehind());
    ASSERT_NE(resolver(), originalResolver);

    startApp();
    // Cleaned up before the coordinator's first status.
    expectRestored("at the start after kill -9");
    // The coordinator's first status, reported before the driver was ready.
    const auto& events = driver->events();
    const auto first = std::find_if(events.begin(), events.end(),
                                    [](const json& e) { return e.value("event", "") == "status"; });
    ASSERT_NE(first, events.end()) << driver->describeEvents();
    EXPECT_EQ((*first)["value"], "inactive");
    toDashboard();
    ASSERT_TRUE(run("wait connectionStatusLabel =Not Connected 10"));
    ASSERT_TRUE(run("wait currentIPLabel =" + own->get<std::string>() + " 30"));

    connectFromTheButton();
    ASSERT_TRUE(run("wait connectionStatusLabel =Connected 30"));
}

// The resolver's backup outlives a reboot: killed while connected, the machine switched off (the
// interface and its rules gone, /run emptied), the next start puts the user's resolver back.
TEST_F(GuiE2E, TheResolverComesBackAfterAKillAndAReboot) {
    killedWhileConnectedThenRebooted();
    if (HasFatalFailure())
        return;
    ASSERT_NE(resolver(), originalResolver) << "the VPN's resolver outlives the reboot";

    startApp();
    expectRestored("at the start after the reboot");
    toDashboard();
    connectFromTheButton();
    ASSERT_TRUE(run("action connectMenuItem"));
    ASSERT_TRUE(driver->waitForEvent("status", "inactive", 60s));
    EXPECT_EQ(resolver(), originalResolver) << "the VPN's resolver was taken for the user's";
}

// Killed while connected, then a reboot on another network, which wrote its own resolver: neither the
// login clean-up nor the next start puts back the resolver of the network before the reboot.
TEST_F(GuiE2E, ANewNetworksResolverStaysAfterAKillAndAReboot) {
    killedWhileConnectedThenRebooted();
    if (HasFatalFailure())
        return;
    const std::string newNetwork = "nameserver 10.254.0.77\n";
    std::ofstream(net.clientResolvConf()) << newNetwork;

    HVShellOptions login = systemOptions();
    login.environment = {{"HOME", home.string()}};
    const auto cleanup = keeper.run({DNS_HELPER_PATH}, login);
    EXPECT_EQ(cleanup.exitStatus, 0) << cleanup.output;
    EXPECT_EQ(resolver(), newNetwork) << "the login clean-up put the old network's resolver back";

    startApp();
    toDashboard();
    ASSERT_TRUE(run("wait connectionStatusLabel =Not Connected 10"));
    EXPECT_EQ(resolver(), newNetwork) << "the start put the old network's resolver back";
    for (const char* file : {"/var/lib/halvern/hv0.dns", "/var/lib/halvern/hv0.resolv.conf"})
        EXPECT_FALSE(fs::exists(keeper.inside(file))) << file << " was kept";
}

// The application on a user's desktop: an X server of a laptop's or a monitor's size with a window
// manager (title bars, placement, focus), the pointer and the keys from xdotool as a user's hands give
// them. The driver only reports what the window shows.
class GuiOnADesktop : public GuiE2E {
protected:
    // The desktop (`screen` as "1366x768") and the application on it, with `scaling` in its
    // environment ("QT_SCALE_FACTOR=1.5", "QT_FONT_DPI=144") when given.
    void startOnDesktop(const std::string& screen, const std::string& scaling = {}) {
        // The application first: it must not lose its display under it.
        if (driver)
            driver->stop();
        if (desktop)
            desktop->stop();
        desktop = std::make_unique<ConnectDriverProcess>();
        std::string failure;
        const auto log = net.folder() / ("desktop-" + std::to_string(++desktops) + "-" + screen + ".log");
        const auto ready = startDesktopSession(
            *desktop, keeper, home, log, {"HV_DESKTOP_SCREEN=" + screen, "HV_DESKTOP_WINDOW_MANAGER=openbox"},
            failure);
        ASSERT_TRUE(ready) << failure;
        display = (*ready)["display"].get<std::string>();
        driverEnvironment = {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + display};
        if (!scaling.empty())
            driverEnvironment.push_back(scaling);
        startApp();
    }
    void TearDown() override {
        GuiE2E::TearDown();
        if (desktop)
            desktop->stop();
    }

    void xdotool(std::vector<std::string> words) {
        words.insert(words.begin(), {"env", "DISPLAY=" + display, "xdotool"});
        const auto result = keeper.run(words);
        ASSERT_EQ(result.exitStatus, 0) << result.output;
    }
    // A click where the widget is (at fractions of its size), as the pointer gives it.
    // The window manager must have shown the window where Qt says it is before the pointer aims, and
    // the press must reach the application: a click lost on the way fails here, not as a screen that
    // never came.
    void clickOn(const std::string& name, const std::string& fractions = "0.5 0.5") {
        const auto w = windowOnce([](const Window&) { return true; });
        ASSERT_TRUE(w && settled(*w))
            << "the window is not shown where Qt has it: " << (w ? w->text() : std::string("no window"));
        const auto at = run("where " + name + " " + fractions);
        ASSERT_TRUE(at);
        xdotool({"mousemove", "--sync", std::to_string((*at)[0].get<int>()),
                 std::to_string((*at)[1].get<int>()), "click", "1"});
        const auto pressed = driver->waitFor(
            [](const json& e) { return e.value("event", "") == "pointer" && e["value"] == "press"; }, 30s);
        ASSERT_TRUE(pressed) << "the click on " << name << " at " << at->dump()
                             << " never reached the application";
        // Qt's pixels and the screen's may round apart by one at a scale.
        const auto off = [&](int i) {
            return std::abs((*pressed)["at"][i].get<int>() - (*at)[i].get<int>());
        };
        EXPECT_TRUE(off(0) <= 1 && off(1) <= 1) << "the press aimed at " << name << " came to "
                                                << (*pressed)["widget"] << " at " << (*pressed)["at"];
    }
    void press(const std::string& key) { xdotool({"key", "--clearmodifiers", key}); }
    // A press, once the application has it: a key that may change nothing has done what it does by
    // the next command's turn.
    ::testing::AssertionResult pressed(const std::string& key) {
        const std::size_t before = driver->events().size();
        press(key);
        const auto arrived = driver->waitFor(
            [&](const json& e) {
                const auto at = static_cast<std::size_t>(&e - driver->events().data());
                return at >= before && e.value("event", "") == "key";
            },
            10s);
        if (arrived)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << key << " never reached the application";
    }
    void typeKeys(const std::string& text) { xdotool({"type", "--delay", "15", text}); }

    // The name of the control with the focus ("" when none, or no answer).
    std::string focusName() {
        const auto focus = answerTo("focus", 10s);
        return focus ? focus->value("value", "") : "";
    }
    // Where the focus is once `arrived` holds for it, or where it is after 10 s.
    template <typename Arrived> std::string focusOnce(Arrived arrived) {
        const auto end = std::chrono::steady_clock::now() + 10s;
        std::string now = focusName();
        while (!arrived(now) && std::chrono::steady_clock::now() < end)
            now = focusName();
        return now;
    }
    // Keys and clicks arrive through the X server: the focus may still be on its way.
    ::testing::AssertionResult focusComesTo(const std::string& name) {
        const std::string now = focusOnce([&](const std::string& at) { return at == name; });
        if (now == name)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the focus is on \"" << now << "\", not " << name;
    }
    // Where the focus is once it has left `from`, or `from` if it stays there 10 s.
    std::string focusLeaving(const std::string& from) {
        return focusOnce([&](const std::string& at) { return at != from; });
    }
    // Tab until the control has the focus, at most `presses` times. Each Tab is waited for until
    // the focus moves, not for the whole wait: the controls on the way are passed, not the target.
    ::testing::AssertionResult tabTo(const std::string& name, int presses = 8) {
        std::string now = focusName();
        for (int i = 0; i < presses && now != name; ++i) {
            press("Tab");
            now = focusLeaving(now);
            // A focus handed on once the key is handled has arrived by the next answer.
            if (now != name)
                now = focusName();
        }
        if (now == name)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "Tab never reached " << name << "; the focus is on \"" << now << "\"";
    }

    // The focus on one of the controls (the sheet that has come up, on whichever of its buttons).
    ::testing::AssertionResult focusComesToOneOf(const std::vector<std::string>& names) {
        const auto among = [&](const std::string& at) {
            return std::find(names.begin(), names.end(), at) != names.end();
        };
        const std::string now = focusOnce(among);
        if (among(now))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the focus is on \"" << now << "\"";
    }
    // The focused control: {"name", "accessible", "inSight"}.
    std::optional<json> focused() { return run("focused"); }
    // The focus on the control of that accessible name (a location row, which shares its object
    // name with the others).
    ::testing::AssertionResult focusComesToControl(const std::string& accessible) {
        std::string now;
        for (const auto end = std::chrono::steady_clock::now() + 10s;
             std::chrono::steady_clock::now() < end;) {
            const auto focus = answerTo("focused", 10s);
            now = focus && (*focus)["ok"].get<bool>() ? (*focus)["value"].value("accessible", "") : "";
            if (now == accessible)
                return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "the focus is on \"" << now << "\", not " << accessible;
    }
    // Tab until the control of that accessible name has the focus, at most `presses` times.
    ::testing::AssertionResult tabToControl(const std::string& accessible, int presses = 8) {
        auto at = focused();
        for (int i = 0; at && i < presses; ++i) {
            if (at->value("accessible", "") == accessible)
                return ::testing::AssertionSuccess();
            press("Tab");
            at = focusMovesFrom(*at);
        }
        if (at && at->value("accessible", "") == accessible)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "Tab never reached " << accessible;
    }
    // The focus somewhere else than `before` (a key has moved it), within the bound.
    std::optional<json> focusMovesFrom(const json& before) {
        for (const auto end = std::chrono::steady_clock::now() + 10s;
             std::chrono::steady_clock::now() < end;) {
            const auto focus = answerTo("focused", 10s);
            if (focus && (*focus)["ok"].get<bool>() && (*focus)["value"] != before)
                return (*focus)["value"];
        }
        return std::nullopt;
    }
    // No status of the tunnel reported after the first `from` events.
    bool noStatusSince(std::size_t from) {
        const auto& events = driver->events();
        return std::none_of(events.begin() + static_cast<std::ptrdiff_t>(from), events.end(),
                            [](const json& e) { return e.value("event", "") == "status"; });
    }

    // In the screen's own pixels.
    struct Rect {
        int x = 0, y = 0, width = 0, height = 0;
        // Qt counts in its own pixels at a scale such as 1.5: a pixel either way is its rounding.
        bool contains(const Rect& r) const {
            constexpr int slack = 1;
            return r.x >= x - slack && r.y >= y - slack && r.x + r.width <= x + width + slack &&
                   r.y + r.height <= y + height + slack;
        }
        double centreX() const { return x + width / 2.0; }
        double centreY() const { return y + height / 2.0; }
        std::string text() const {
            return std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(width) + "x" +
                   std::to_string(height);
        }
    };
    struct Window {
        static constexpr int kTitleBarGuess = 16;
        std::uint64_t id = 0;
        Rect frame, client, available;
        int minimumWidth = 0, minimumHeight = 0;
        int scrollsAcross = 0, scrollsDown = 0;
        int columns = 0; // the dashboard's: 2 beside each other, 1 the page below the panel
        bool centred() const {
            // The frame is the window manager's, its title bar on top: a pixel or two across. Down,
            // the window is placed before the window manager has told Qt its title bar's height, and
            // on a loaded machine Qt's guess of it stands: up to a title bar's difference.
            return std::abs(frame.centreX() - available.centreX()) <= 2 &&
                   std::abs(frame.centreY() - available.centreY()) <= kTitleBarGuess;
        }
        std::string text() const {
            return "frame " + frame.text() + " on " + available.text() + ", at least " +
                   std::to_string(minimumWidth) + "x" + std::to_string(minimumHeight) + ", scrolls " +
                   std::to_string(scrollsAcross) + " across and " + std::to_string(scrollsDown) + " down";
        }
    };
    std::optional<Window> window() {
        const auto value = run("window");
        if (!value)
            return std::nullopt;
        auto rect = [](const json& r) { return Rect{r[0], r[1], r[2], r[3]}; };
        return Window{(*value)["id"],
                      rect((*value)["frame"]),
                      rect((*value)["client"]),
                      rect((*value)["available"]),
                      (*value)["minimum"][0],
                      (*value)["minimum"][1],
                      (*value)["scroll"][0],
                      (*value)["scroll"][1],
                      (*value).value("columns", 0)};
    }
    // Qt reports the place it asked for at once; the window manager's answer comes later. Settled:
    // the X server shows the window where Qt says it is.
    bool settled(const Window& w) {
        const auto result =
            keeper.run({"env", "DISPLAY=" + display, "xwininfo", "-id", std::to_string(w.id)});
        Rect there;
        bool viewable = false;
        std::istringstream lines(result.output);
        for (std::string line; std::getline(lines, line);) {
            const auto start = line.find_first_not_of(' ');
            const auto colon = line.find(':');
            if (start == std::string::npos || colon == std::string::npos || colon < start)
                continue;
            const std::string name = line.substr(start, colon - start);
            const int value = std::atoi(line.c_str() + colon + 1);
            if (name == "Absolute upper-left X")
                there.x = value;
            else if (name == "Absolute upper-left Y")
                there.y = value;
            else if (name == "Width")
                there.width = value;
            else if (name == "Height")
                there.height = value;
            else if (name == "Map State")
                viewable = line.find("IsViewable") != std::string::npos;
        }
        // An unmapped window has its place too, with nothing on the screen to click.
        return result.exitStatus == 0 && viewable && there.contains(w.client) && w.client.contains(there);
    }
    // The window once the window manager has placed it and `done` holds, or as it was when the
    // bound ran out.
    std::optional<Window> windowOnce(const std::function<bool(const Window&)>& done) {
        std::optional<Window> w;
        for (const auto end = std::chrono::steady_clock::now() + 15s;
             std::chrono::steady_clock::now() < end;) {
            w = window();
            if (!w || (settled(*w) && done(*w)))
                return w;
        }
        return w;
    }
    // The window whole on the screen, its title bar included, and small enough to be made smaller;
    // with `across`, nothing in it needs a sideways scroll.
    void expectFits(const std::string& what, bool across) {
        SCOPED_TRACE(what);
        const auto w = windowOnce([](const Window& w) { return w.available.contains(w.frame); });
        ASSERT_TRUE(w);
        EXPECT_TRUE(w->available.contains(w->frame)) << w->text();
        EXPECT_LE(w->minimumWidth, w->available.width) << w->text();
        EXPECT_LE(w->minimumHeight, w->available.height) << w->text();
        if (across) {
            EXPECT_EQ(w->scrollsAcross, 0) << w->text();
        }
    }
    std::unique_ptr<ConnectDriverProcess> desktop;
    std::string display;
    int desktops = 0;
};

// Connected, a click into a field of the account settings and then on the "App Settings" segment: the
// field's page goes, and the focus with it must not fall onto the big Disconnect button, where the
// next Space would drop the VPN unasked.
TEST_F(GuiOnADesktop, ASegmentClickedAwayFromAFocusedFieldLeavesTheConnectButtonAlone) {
    startOnDesktop("1366x768");
    signIn();
    toDashboard();
    closeTheUpdateSheet();
    connectFromTheButton();

    clickOn("settingsButton");
    ASSERT_TRUE(run("wait firstName - 10"));
    clickOn("firstName");
    ASSERT_TRUE(focusComesTo("firstName"));
    clickOn("segmentView", "0.75 0.5");
    ASSERT_TRUE(run("wait logoutButton - 10"));
    EXPECT_TRUE(focusComesTo("segmentView"));
    const std::size_t before = driver->events().size();

    press("space");
    // Keys are handled in turn: once Left has brought the first page back, Space has been handled.
    press("Left");
    ASSERT_TRUE(run("wait firstName - 10"));
    const auto& events = driver->events();
    EXPECT_TRUE(std::none_of(events.begin() + static_cast<std::ptrdiff_t>(before), events.end(),
                             [](const json& e) { return e.value("event", "") == "status"; }))
        << driver->describeEvents();
    EXPECT_EQ(run("actiontext connectMenuItem"), json("Disconnect"));
}

// The forms by the keyboard: Return sends the reset request from its e-mail field and signs in from
// the e-mail field, the credentials screen has a way back, and the notification question's close
// control answers Return.
TEST_F(GuiOnADesktop, TheFormsAnswerTheKeyboard) {
    startOnDesktop("1366x768");
    ASSERT_TRUE(run("screen HVLoginStartView 60"));
    clickOn("openSigninButton");
    ASSERT_TRUE(run("screen HVLoginCredentialView 10"));
    clickOn("backButton");
    ASSERT_TRUE(run("screen HVLoginStartView 10"));
    clickOn("openSigninButton");
    ASSERT_TRUE(run("screen HVLoginCredentialView 10"));

    clickOn("forgotPasswordButton");
    ASSERT_TRUE(run("screen HVLoginForgotPasswordView 10"));
    ASSERT_TRUE(focusComesTo("emailIdField"));
    typeKeys(kEmail);
    ASSERT_TRUE(run(std::string("wait emailIdField =") + kEmail + " 10"));
    press("Return");
    ASSERT_TRUE(run("screen HVLoginPasswordResetView 30")) << driver->describeEvents();

    // The password field's box rings while the field has the focus, as the e-mail field does.
    clickOn("openSigninButton");
    ASSERT_TRUE(run("screen HVLoginCredentialView 10"));
    clickOn("passwordField");
    ASSERT_TRUE(focusComesTo("passwordField"));
    typeKeys(kPassword);
    const auto boxRinged = run("edge fieldBox");
    clickOn("emailIdField");
    ASSERT_TRUE(focusComesTo("emailIdField"));
    EXPECT_NE(run("edge fieldBox"), boxRinged);
    EXPECT_EQ(run("edge emailIdField"), boxRinged);
    // Back from the reset, the address typed for it is still there: nothing to type again.
    ASSERT_TRUE(run(std::string("wait emailIdField =") + kEmail + " 10"));
    press("Return");
    ASSERT_TRUE(run("screen HVNotificationsView 60")) << driver->describeEvents();

    const auto closeUnringed = run("edge closeNotificationAlertButton");
    ASSERT_TRUE(tabTo("closeNotificationAlertButton"));
    EXPECT_NE(run("edge closeNotificationAlertButton"), closeUnringed);
    press("Return");
    ASSERT_TRUE(run("screen HVDashboardView 30"));
}

// A keyboard user's Space and Return change the VPN only from the control that says so. The update
// sheet and an alert hand the focus on to a control of what is shown, never to the big connect
// button; in the picker Return ticks the row and goes on to the picker's own Connect, and Tab stays in
// the open picker.
TEST_F(GuiOnADesktop, NoKeyConnectsUnlessTheFocusIsOnTheControlThatSaysSo) {
    startOnDesktop("1366x768");
    signIn();
    toDashboard();
    ASSERT_TRUE(run("wait updateButton - 60")) << driver->describeEvents();
    ASSERT_TRUE(tabTo("closeButton")); // "Not now"
    press("space");
    EXPECT_TRUE(focusComesTo("locationButton"));

    press("Return");
    ASSERT_TRUE(run("wait locationSearchTextField - 10"));
    EXPECT_TRUE(focusComesTo("locationSearchTextField")) << "the picker opens ready for typing";
    typeKeys("aus");
    ASSERT_TRUE(run("wait locationSearchTextField =aus 10"));
    ASSERT_TRUE(tabToControl("Austria"));
    const std::size_t beforeReturn = driver->events().size();
    press("Return");
    ASSERT_TRUE(focusComesTo("continueButton")) << "ticked, the focus goes on to Connect";
    EXPECT_TRUE(noStatusSince(beforeReturn)) << driver->describeEvents();
    press("Tab");
    EXPECT_TRUE(focusComesTo("closeRegionViewButton")) << "Tab left the open picker";
    press("shift+Tab");
    ASSERT_TRUE(focusComesTo("continueButton"));
    press("space");
    const auto launching = driver->waitForEvent("stage", "launchingHelper", 60s);
    ASSERT_TRUE(launching) << driver->describeEvents();
    for (const auto& candidate : (*launching)["candidates"])
        EXPECT_EQ(serverIdOf(candidate.get<std::string>()).rfind("at-", 0), 0u) << candidate;
    ASSERT_TRUE(driver->waitForEvent("status", "active", 120s)) << driver->describeEvents();
    ASSERT_TRUE(run("wait locationTextLabel Austria 10"));
    // The picker closed with the choice: the panel's first control (the location button, or the next
    // while it is unavailable during the connection), not Disconnect.
    EXPECT_TRUE(focusComesToOneOf({"locationButton", "secureVpnButton"}));

    // An alert that comes while the focus is on the big button, answered from the keyboard: the
    // focus does not go back to the button, and a second Space meant for the alert changes nothing.
    bool onTheButton = false;
    for (int i = 0; i < 3 && !onTheButton; ++i) {
        press("shift+Tab");
        onTheButton = focusComesTo("connectionButton");
    }
    ASSERT_TRUE(onTheButton);
    ASSERT_TRUE(run("quit"));
    ASSERT_TRUE(alert("Disconnect and quit?"));
    ASSERT_TRUE(focusComesTo("cancelButton")) << "the quit is not the default";
    const std::size_t beforeAnswer = driver->events().size();
    press("Escape");
    EXPECT_TRUE(focusComesTo("locationButton"));
    press("space");
    ASSERT_TRUE(run("wait locationSearchTextField - 10"));
    EXPECT_TRUE(noStatusSince(beforeAnswer)) << driver->describeEvents();
    EXPECT_EQ(run("actiontext connectMenuItem"), json("Disconnect"));
}

// Return presses the focused button and Escape closes or steps back, as in the desktops' own windows:
// the sign-in forms, a sheet, the picker and its clear button, the settings and their sub-pages, and
// the feedback sheet, whose message box Tab leaves.
TEST_F(GuiOnADesktop, ReturnPressesTheFocusedButtonAndEscapeStepsBack) {
    startOnDesktop("1366x768");
    ASSERT_TRUE(run("screen HVLoginStartView 60"));
    struct Step {
        const char* key;
        const char* focus; // Tabbed to first, when given
        const char* then;  // "screen NAME" or a widget then shown
    };
    const Step forms[] = {
        {"Return", "openSigninButton", "screen HVLoginCredentialView"},
        {"Escape", nullptr, "screen HVLoginStartView"},
        {"Return", "openSigninButton", "screen HVLoginCredentialView"},
        {"Return", "forgotPasswordButton", "screen HVLoginForgotPasswordView"},
        {"Escape", nullptr, "screen HVLoginCredentialView"},
        {"Escape", nullptr, "screen HVLoginStartView"},
    };
    const auto take = [&](const Step& step) {
        SCOPED_TRACE(std::string(step.key) + " on " + (step.focus ? step.focus : "the screen") + " → " +
                     step.then);
        if (step.focus) {
            ASSERT_TRUE(tabTo(step.focus, 12));
        }
        press(step.key);
        const std::string then = step.then;
        if (then.rfind("screen ", 0) == 0) {
            ASSERT_TRUE(run(then + " 10"));
        } else {
            ASSERT_TRUE(run("wait " + then + " - 10"));
        }
    };
    for (const Step& step : forms)
        take(step);

    signIn();
    toDashboard();
    ASSERT_TRUE(run("wait updateButton - 60")) << driver->describeEvents();
    ASSERT_TRUE(focusComesToOneOf({"updateButton", "closeButton"})) << "the sheet has the focus";
    press("Escape");
    ASSERT_TRUE(focusComesTo("locationButton")) << "the sheet is closed";

    const Step dashboard[] = {
        {"Return", "locationButton", "locationSearchTextField"},
        {"Escape", nullptr, "currentIPLabel"},
        {"Return", "secureVpnButton", "vpnPlusButton"},
        {"Right", "segmentView", "defaultPortButton"},
        {"Return", "defaultPortButton", "dropdownBoxView"},
        {"Escape", nullptr, "regenerateKeyButton"},
        {"Return", "regenerateKeyButton", "publicKeyValueLabel"},
        {"Escape", nullptr, "defaultPortButton"},
        {"Escape", nullptr, "currentIPLabel"},
        {"Return", "settingsButton", "firstName"},
        {"Right", "segmentView", "sendFeedbackButton"},
        {"Return", "sendFeedbackButton", "submitFeedbackTextBox"},
        // Tab leaves the message box for the sheet's Cancel; only a closed sheet lets Escape close
        // the settings after it.
        {"Return", "closeButton", "sendFeedbackButton"},
        {"Escape", nullptr, "currentIPLabel"},
    };
    for (const Step& step : dashboard)
        take(step);

    // The search's clear button, by Return.
    ASSERT_TRUE(tabTo("locationButton"));
    press("Return");
    ASSERT_TRUE(tabTo("locationSearchTextField"));
    typeKeys("ger");
    ASSERT_TRUE(run("wait locationSearchTextField =ger 10"));
    ASSERT_TRUE(tabTo("clearSearchTextFieldButton"));
    press("Return");
    EXPECT_TRUE(run("wait locationSearchTextField = 10"));
}

// At 100%, 150% and 200% on a laptop's screen the control with the focus is on screen: Tab through
// the picker's rows, Space on one (the list is made anew under it), the arrow and page keys, Home and
// End, on the dashboard, in the search field and in the list.
TEST_F(GuiOnADesktop, TheFocusedControlIsAlwaysInSight) {
    for (const char* scaling : {"QT_SCALE_FACTOR=1", "QT_SCALE_FACTOR=1.5", "QT_SCALE_FACTOR=2"}) {
        SCOPED_TRACE(scaling);
        startOnDesktop("1366x768", scaling);
        signIn();
        toDashboard();
        closeTheUpdateSheet();
        ASSERT_TRUE(focusComesTo("locationButton"));
        const auto expectInSight = [&](const std::string& when) {
            const auto focus = focused();
            ASSERT_TRUE(focus);
            EXPECT_TRUE((*focus)["inSight"].get<bool>()) << when << ": " << focus->dump();
        };
        expectInSight("the dashboard");
        // Keys that a control leaves to what lies round it: no page scrolls away from the focus.
        const auto keysStayInSight = [&](const std::vector<const char*>& keys) {
            for (const char* key : keys) {
                ASSERT_TRUE(pressed(key));
                expectInSight(std::string("after ") + key);
            }
        };
        keysStayInSight({"Next", "Next", "End", "Prior", "Home"});
        ASSERT_TRUE(focusComesTo("locationButton"));
        press("Return");
        ASSERT_TRUE(run("wait locationSearchTextField - 10"));
        json at = *focused();
        for (int i = 0; i < 20 && at.value("accessible", "") != "Canada"; ++i) {
            press("Tab");
            const auto next = focusMovesFrom(at);
            ASSERT_TRUE(next) << "Tab did not move the focus from " << at.dump();
            at = *next;
            expectInSight("Tab to " + at.dump());
            if (at.value("name", "") == "locationSearchTextField")
                keysStayInSight({"Next", "Down", "Prior"});
        }
        ASSERT_EQ(at.value("accessible", ""), "Canada");
        press("space");
        ASSERT_TRUE(run("wait continueButton - 10"));
        ASSERT_TRUE(focusComesToControl("Canada"));
        expectInSight("Space on Canada");
        // Through the list: a row, a page, its ends.
        keysStayInSight({"Down", "Down", "Down", "Up", "Up", "Up", "Up", "Up", "Next", "Next", "End", "Prior",
                         "Home", "End", "Home"});
        press("Escape");
        ASSERT_TRUE(run("wait currentIPLabel - 10"));
        signOut();
    }
}

// Every control the keyboard reaches shows a ring that stands out from what is there without it: at
// least as many pixels as a one-pixel line round the control, each changed by a contrast of 3:1 or
// more. Tab goes round each screen: the start screen's dark artwork, the forms and their filled
// buttons, the notification question, the update sheet, the dashboard, the picker with its rows,
// stars and the search's clear button, the settings with the segment control, and an alert.
TEST_F(GuiOnADesktop, EveryControlTheKeyboardReachesShowsARingThatStandsOut) {
    startOnDesktop("1366x768");
    const auto ringsRound = [&](const std::string& screen) {
        SCOPED_TRACE(screen);
        std::vector<json> seen;
        std::optional<json> at;
        for (const auto end = std::chrono::steady_clock::now() + 10s;
             !at && std::chrono::steady_clock::now() < end;)
            if (const auto focus = answerTo("focused", 10s); focus && (*focus)["ok"].get<bool>())
                at = (*focus)["value"];
        ASSERT_TRUE(at) << "nothing has the focus";
        for (int i = 0; i < 40; ++i) {
            press("Tab");
            const auto next = focusMovesFrom(*at);
            ASSERT_TRUE(next) << "Tab did not move the focus from " << at->dump();
            at = next;
            if (std::find(seen.begin(), seen.end(), *at) != seen.end())
                return; // round once
            seen.push_back(*at);
            const auto ring = run("ring");
            ASSERT_TRUE(ring);
            EXPECT_GE((*ring)["strong"].get<int>(), (*ring)["perimeter"].get<int>())
                << "a faint ring on " << at->dump() << ": " << ring->dump();
            EXPECT_GT((*ring)["perimeter"].get<int>(), 0) << "no ring on " << at->dump();
        }
    };

    signIn();
    toDashboard();
    ASSERT_TRUE(run("wait updateButton - 60")) << driver->describeEvents();
    const auto shown = windowOnce([](const Window&) { return true; });
    ASSERT_TRUE(shown && settled(*shown)) << "the window is not on the screen";
    ASSERT_TRUE(focusComesToOneOf({"updateButton", "closeButton"})) << "the sheet has the focus";
    ringsRound("the update sheet");
    press("Escape");
    ASSERT_TRUE(focusComesTo("locationButton"));
    ringsRound("the dashboard");

    ASSERT_TRUE(tabTo("locationButton"));
    press("Return");
    ASSERT_TRUE(tabTo("locationSearchTextField"));
    typeKeys("a");
    ASSERT_TRUE(run("wait clearSearchTextFieldButton - 10"));
    ringsRound("the picker");
    press("Escape");
    ASSERT_TRUE(tabTo("settingsButton"));
    press("Return");
    ASSERT_TRUE(run("wait firstName - 10"));
    ringsRound("the settings");

    ASSERT_TRUE(tabTo("segmentView", 20));
    press("Right");
    ASSERT_TRUE(tabTo("showDockIconButton", 20));
    press("space");
    ASSERT_TRUE(alert("Hide Halvern from the taskbar?")) << driver->describeEvents();
    ASSERT_TRUE(focusComesTo("cancelButton")) << "hiding the window is not the default";
    ringsRound("an alert");
    press("Escape");
    EXPECT_TRUE(focusComesTo("showDockIconButton")) << "back where the alert came from";

    // Signed out: the start screen's dark artwork, the sign-in form with its filled button, and the
    // notification question.
    signOut();
    ringsRound("the start screen");
    ASSERT_TRUE(run("click openSigninButton"));
    ASSERT_TRUE(run("screen HVLoginCredentialView 10"));
    ASSERT_TRUE(run(std::string("type emailIdField ") + kEmail));
    ASSERT_TRUE(run(std::string("type passwordField ") + kPassword));
    ringsRound("the sign-in form");
    ASSERT_TRUE(run("click signInButton"));
    ASSERT_TRUE(run("screen HVNotificationsView 60"));
    ringsRound("the notification question");
}

// The default port by the keyboard: the list's Return takes the row it highlights and gives the focus
// back to "Show ports", Tab moves the focus (never the port), Return on Save saves, Escape closes only
// the list and the port shown before stands; Escape then closes the page, and the focus is back on
// the row that opened it.
TEST_F(GuiOnADesktop, TheDefaultPortListPicksWhatItHighlights) {
    startOnDesktop("1366x768");
    signIn();
    toDashboard();
    closeTheUpdateSheet();
    ASSERT_TRUE(tabTo("secureVpnButton"));
    press("Return");
    ASSERT_TRUE(run("wait vpnPlusButton - 10"));
    ASSERT_TRUE(tabTo("segmentView", 12));
    press("Right");
    ASSERT_TRUE(tabTo("defaultPortButton", 12));
    press("Return");
    ASSERT_TRUE(run("wait dropdownBoxView - 10"));
    ASSERT_TRUE(tabTo("showPortsButton"));
    press("space");
    ASSERT_TRUE(focusComesTo("portValuesTable"));
    press("Down");
    press("Down");
    ASSERT_TRUE(run("wait selectedPortValue =1194 10"));
    press("Return");
    EXPECT_TRUE(focusComesTo("showPortsButton"));
    EXPECT_EQ(run("text selectedPortValue"), json("1194"));
    press("Tab");
    EXPECT_TRUE(focusComesTo("saveButton"));
    EXPECT_EQ(run("text selectedPortValue"), json("1194")) << "Tab moved the choice";
    press("Return");
    ASSERT_TRUE(alert("VPN Settings")) << driver->describeEvents();
    press("Return");
    ASSERT_TRUE(focusComesTo("saveButton"));
    const auto stored = SettingsStore(settingsFile()).data("defaultPortKey");
    ASSERT_TRUE(stored);
    EXPECT_NE(std::string(stored->begin(), stored->end()).find("\"1194\""), std::string::npos);

    press("shift+Tab");
    ASSERT_TRUE(focusComesTo("showPortsButton"));
    press("space");
    ASSERT_TRUE(focusComesTo("portValuesTable"));
    press("Down");
    ASSERT_TRUE(run("wait selectedPortValue =2049 10"));
    press("Escape");
    EXPECT_TRUE(focusComesTo("showPortsButton"));
    EXPECT_TRUE(run("wait selectedPortValue =1194 10"));
    EXPECT_TRUE(run("wait dropdownBoxView - 5")) << "Escape left the page";

    press("Escape");
    ASSERT_TRUE(run("wait regenerateKeyButton - 10"));
    EXPECT_TRUE(focusComesTo("defaultPortButton")) << "back on the row that opened the page";
}

// The DNS filtering options and the settings' switches by the keyboard: an arrow key chooses the next
// option, which shows the ring; Back returns the focus to what opened the page; a switch whose question
// was cancelled is still checked, as it is drawn; Return flips a switch as Space does.
TEST_F(GuiOnADesktop, OptionsAndSwitchesAnswerTheKeyboardAndSayWhatTheyShow) {
    startOnDesktop("1366x768");
    signIn();
    toDashboard();
    closeTheUpdateSheet();
    const auto checkedComesTo = [&](const std::string& name, bool expected) {
        for (const auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;)
            if (const auto answer = answerTo("checked " + name, 10s);
                answer && (*answer)["ok"].get<bool>() && (*answer)["value"] == json(expected))
                return true;
        return false;
    };

    ASSERT_TRUE(tabTo("secureVpnButton"));
    press("Return");
    ASSERT_TRUE(tabTo("vpnPlusButton"));
    press("Return");
    ASSERT_TRUE(run("wait offButton - 10"));
    ASSERT_TRUE(tabTo("offButton"));
    press("Up");
    ASSERT_TRUE(focusComesTo("malwareButton"));
    EXPECT_TRUE(checkedComesTo("malwareButton", true)) << "the arrow chose the option";
    EXPECT_TRUE(checkedComesTo("offButton", false));
    const auto ring = run("ring");
    ASSERT_TRUE(ring);
    EXPECT_GT((*ring)["perimeter"].get<int>(), 0);
    EXPECT_GE((*ring)["strong"].get<int>(), (*ring)["perimeter"].get<int>()) << ring->dump();
    press("Escape");
    ASSERT_TRUE(run("wait vpnPlusButton - 10"));
    EXPECT_TRUE(focusComesTo("vpnPlusButton")) << "back on the row that opened the page";
    press("Escape");
    ASSERT_TRUE(run("wait currentIPLabel - 10"));
    EXPECT_TRUE(focusComesTo("secureVpnButton")) << "back on the button that opened the settings";

    ASSERT_TRUE(tabTo("settingsButton"));
    press("Return");
    ASSERT_TRUE(run("wait firstName - 10"));
    ASSERT_TRUE(tabTo("segmentView", 20));
    press("Right");
    ASSERT_TRUE(tabTo("showDockIconButton", 20));
    ASSERT_TRUE(checkedComesTo("showDockIconButton", true));
    const std::size_t before = driver->events().size();
    press("space");
    ASSERT_TRUE(driver->waitFor(
        [&](const json& e) {
            return static_cast<std::size_t>(&e - driver->events().data()) >= before &&
                   e.value("event", "") == "alert";
        },
        30s))
        << driver->describeEvents();
    press("Escape");
    ASSERT_TRUE(focusComesTo("showDockIconButton"));
    EXPECT_TRUE(checkedComesTo("showDockIconButton", true)) << "drawn on, it must be reported on";

    ASSERT_TRUE(tabTo("openAtLoginButton", 20));
    const auto was = run("checked openAtLoginButton");
    ASSERT_TRUE(was);
    press("Return");
    EXPECT_TRUE(checkedComesTo("openAtLoginButton", !was->get<bool>())) << "Return flips a switch";
    press("space");
    EXPECT_TRUE(checkedComesTo("openAtLoginButton", was->get<bool>()));
}

// The picker from the keyboard: it opens with the focus in the search field, Return there goes on to
// the first match, the chosen row keeps its star, and its Connect moves the focus once, straight to a
// control of the panel (no stop on the picker's controls or on the location button on the way).
TEST_F(GuiOnADesktop, ThePickerOpensReadyForTypingAndItsConnectMovesTheFocusOnce) {
    // Keep-alive on: the tunnel's handshake comes at once (see startAppWithKeepAlive).
    SettingsStore(settingsFile()).set("HVKeepAliveOnSleep", true);
    startOnDesktop("1366x768");
    signIn();
    toDashboard();
    closeTheUpdateSheet();
    ASSERT_TRUE(tabTo("locationButton"));
    press("Return");
    ASSERT_TRUE(focusComesTo("locationSearchTextField"));
    typeKeys("austria");
    ASSERT_TRUE(run("wait locationSearchTextField =austria 10"));
    press("Return");
    ASSERT_TRUE(focusComesToControl("Austria")) << "Return went on to the first match";
    press("space");
    ASSERT_TRUE(run("wait continueButton - 10"));
    ASSERT_TRUE(focusComesToControl("Austria"));
    press("Tab");
    EXPECT_TRUE(focusComesToControl("Add to favorites")) << "the chosen row keeps its star";
    press("shift+Tab");
    ASSERT_TRUE(focusComesToControl("Austria"));
    press("Return");
    ASSERT_TRUE(focusComesTo("continueButton"));

    const std::size_t before = driver->events().size();
    press("space");
    ASSERT_TRUE(driver->waitForEvent("status", "active", 120s)) << driver->describeEvents();
    ASSERT_TRUE(run("wait locationTextLabel Austria 10"));
    std::vector<std::string> landed;
    const auto& events = driver->events();
    for (auto e = events.begin() + static_cast<std::ptrdiff_t>(before); e != events.end(); ++e)
        if (e->value("event", "") == "focusIn")
            landed.push_back(e->value("value", ""));
    ASSERT_EQ(landed.size(), 1u) << driver->describeEvents();
    EXPECT_TRUE(landed[0] == "locationButton" || landed[0] == "secureVpnButton") << landed[0];
}

// After sign-in the dashboard opens in the middle of the screen, on a laptop's and on a monitor's.
TEST_F(GuiOnADesktop, TheDashboardOpensInTheMiddleOfTheScreen) {
    for (const char* screen : {"1366x768", "1920x1080"}) {
        SCOPED_TRACE(screen);
        startOnDesktop(screen);
        signIn();
        toDashboard();
        closeTheUpdateSheet();
        const auto w = windowOnce([](const Window& w) { return w.centred(); });
        ASSERT_TRUE(w);
        EXPECT_TRUE(w->centred()) << w->text();
        signOut();
        // A user's move is kept, and so is this place: the next screen starts as a first launch.
        driver->stop();
        SettingsStore settings(settingsFile());
        settings.remove("HVWindowX");
        settings.remove("HVWindowY");
    }
}

// 150% on a laptop's 1366x768, by Qt's scale or by the fonts' resolution, and 200%: the sign-in
// window and the dashboard lie whole on the screen (nothing past the bottom edge, the title bar's
// buttons inside) and can be made smaller, never smaller than their content. Where the control panel
// does not fit whole beside a page (150% and 200% by Qt's scale) the page goes below it: only the
// height scrolls.
TEST_F(GuiOnADesktop, TheWindowFitsALaptopsScreenAtLargeScales) {
    for (const char* scaling : {"QT_SCALE_FACTOR=1.5", "QT_FONT_DPI=144", "QT_SCALE_FACTOR=2"}) {
        SCOPED_TRACE(scaling);
        startOnDesktop("1366x768", scaling);
        ASSERT_TRUE(run("screen HVLoginStartView 60"));
        expectFits("the start screen", true);
        signIn();
        toDashboard();
        closeTheUpdateSheet();
        expectFits("the dashboard", true);
        if (std::string(scaling).starts_with("QT_SCALE_FACTOR")) {
            const auto w = window();
            ASSERT_TRUE(w);
            EXPECT_EQ(w->columns, 1) << w->text();
            EXPECT_GE(w->minimumHeight, std::min(w->available.height / 2, 300)) << "a corner is no minimum";
        }
        ASSERT_TRUE(run("click settingsButton"));
        ASSERT_TRUE(run("wait firstName - 10"));
        expectFits("the account settings", true);
        signOut();
    }
}

} // namespace
} // namespace hv::e2e
