#pragma once

#include "common/Observable.h"
#include "common/Scheduler.h"
#include "ui/shell/MessageBox.h"
#include "ui/shell/TrayPresence.h"
#include "ui/shell/ViewController.h"
#include "vpn/TunnelStatus.h"

#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace hv {
class EmailComposer;
class HVGraphQLServer;
class HVAppManager;
class HVEmailController;
class HVLoggerController;
} // namespace hv

namespace hv::ui {

class SystemQuit;

// The application's outer shell: the main window, the tray icon whose icon and first menu entry
// follow the tunnel status, the tray menu's actions, the About dialog, the guard that asks before
// quitting while connected, and whether the window shows in the taskbar.
//
// Every road out ends the tunnel first: the user's quit (tray, window menu, Ctrl+Q, closing the
// window on a desktop without a tray) asks while any tunnel or attempt is under way, the system's
// (signals, the session's end) does not ask. Either waits for `inactive` up to teardownBound and
// then has the left-behind clean-up run, so that a shutdown is never held up for long.
class AppDelegate final : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kShowDockIconKey = "HVShowDockIcon";
    static constexpr std::chrono::seconds quitRecheckDelay{2};
    // How long a quit waits for the tunnel to come down before the clean-up takes over.
    static constexpr std::chrono::seconds teardownBound{5};

    struct Options {
        HVScreens screens = HVScreens::standard();
        // Ends the application (default: QCoreApplication::quit()).
        std::function<void()> terminate;
        // The e-mail program of Share Logs (default: xdg-email).
        std::shared_ptr<EmailComposer> emailComposer;
        // Whether the desktop shows tray icons (default: TrayPresenceSystem).
        std::shared_ptr<TrayPresence> trayPresence;
        // Puts back what a teardown that did not finish left (default: HalvernDNSHelper's run).
        std::function<void()> cleanUpLeftBehind;
    };

    AppDelegate(HVAppManager& appManager, MessageBox& messageBox, Options options);
    AppDelegate(HVAppManager& appManager, MessageBox& messageBox);
    ~AppDelegate() override;

    // The launch: window, the coordinator's subscriptions, the tray, the taskbar policy.
    void applicationDidFinishLaunching();
    // The quit guard: true when the application may end now.
    bool applicationShouldTerminate();
    // Asks to end the application; the guard decides.
    void requestTerminate();
    // The system ends the application (a signal, the session's end): no question, the tunnel goes
    // down within the bound, then the application ends.
    void terminateForSystem();
    // The event loop is ending: a tunnel still up at that point (a quit that bypassed the roads
    // above) is cleaned up before the process goes.
    void applicationWillTerminate();
    // Takes the system's requests to end (signals, the session's end) through terminateForSystem()
    // and the event loop's end through applicationWillTerminate().
    void endOnSystemQuit(SystemQuit& source);
    // A second launch or a click on the tray icon: the window comes to the front.
    void applicationShouldHandleReopen();

    void loadMainWindow();
    void setupStatusbarItem();
    void setupDockIcon();

    // The tray menu's actions.
    void toggleVPN();
    void showHalvern();
    void closeWindow();
    void quitHalvern();
    void shareLogs();
    void aboutHalvern();
    // The About dialog's text: the version, and the environment when it is not the production one.
    QString aboutText() const;
    static QString aboutText(const HVGraphQLServer& server);

    QMainWindow* window() const { return window_; }
    ViewController* rootViewController() const { return root_; }
    QSystemTrayIcon* statusItem() const { return statusItem_.get(); }
    QMenu* menu() const { return menu_.get(); }
    QAction* connectMenuItem() const { return connectMenuItem_; }
    // The window's own menu: the tray menu's actions, shown while there is no tray host.
    QMenuBar* windowMenuBar() const { return window_ ? window_->menuBar() : nullptr; }
    QAction* windowConnectItem() const { return windowConnectItem_; }
    // The name of the tray icon's image now shown.
    const QString& statusImageName() const { return statusImageName_; }

private:
    class LogWindow;

    class CloseFilter;
    class WindowItemsFilter;

    void applyStatus(TunnelStatus status);
    QString toolTip(TunnelStatus status) const;
    void setUpWindowMenu();
    void updateWindowItems();
    // Share Logs, About and Quit, which the tray menu and the window's own menu both offer; the
    // quit action is returned for its shortcut.
    QAction* addSupportAndQuit(QMenu* menu, const char* shareLogsName, const char* aboutName,
                               const char* quitName);
    void trayAvailabilityChanged(bool available);
    bool windowCloseQuits() const;
    // Takes down whatever tunnel or attempt is under way.
    void stopTunnel();
    void beginTeardownBound();
    void finishQuitAfterDisconnect();
    void watchTeardownForSystem();
    // Ends the application once; after the clean-up when `cleanUp`.
    void endNow(bool cleanUp);

    HVAppManager& appManager_;
    MessageBox& messageBox_;
    Options options_;
    QPointer<QMainWindow> window_;
    QPointer<ViewController> root_;
    std::unique_ptr<QSystemTrayIcon> statusItem_;
    std::unique_ptr<QMenu> menu_;
    QPointer<QAction> connectMenuItem_;
    QPointer<QAction> showHalvernItem_;
    QPointer<QAction> closeWindowItem_;
    QPointer<QAction> windowConnectItem_;
    QString statusImageName_;
    std::vector<Subscription> viewStateCancellable_;
    Subscription quitWatch_;
    TimerId teardownTimer_ = 0;
    bool systemEnding_ = false;
    bool ended_ = false;
    std::unique_ptr<LogWindow> logWindow_;
    std::unique_ptr<HVEmailController> email_;
    std::unique_ptr<HVLoggerController> loggerController_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace hv::ui
