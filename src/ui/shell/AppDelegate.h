#pragma once

#include "app/QuitRoad.h"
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
#include <filesystem>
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
// Every road out ends the tunnel first, through the one QuitRoad: the user's quit (tray, window
// menu, Ctrl+Q, closing the window on a desktop without a tray) and the system's (signals, the
// session's end).
class AppDelegate final : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kShowDockIconKey = "HVShowDockIcon";

    struct Options {
        HVScreens screens = HVScreens::standard();
        // Ends the application (default: QCoreApplication::quit()).
        std::function<void()> terminate;
        // The e-mail program of Share Logs (default: xdg-email).
        std::shared_ptr<EmailComposer> emailComposer;
        // Shows a folder in the file manager (default: the desktop's opener).
        std::function<void(const std::filesystem::path&)> openFolder;
        // Whether the desktop shows tray icons (default: TrayPresenceSystem).
        std::shared_ptr<TrayPresence> trayPresence;
        // Puts back what a teardown that did not finish left (default: HalvernDNSHelper's run).
        std::function<void()> cleanUpLeftBehind;
    };

    AppDelegate(HVAppManager& appManager, MessageBox& messageBox, Options options);
    AppDelegate(HVAppManager& appManager, MessageBox& messageBox);
    ~AppDelegate() override;

    // The launch: window, the coordinator's subscriptions, the taskbar policy; once the window has
    // been painted, the tray.
    void applicationDidFinishLaunching();
    // The user asks to end the application; the quit guard asks while the tunnel is not inactive.
    void requestTerminate();
    // The system ends the application (a signal): no question, the tunnel goes down within the
    // bound, then the application ends.
    void terminateForSystem(const QString& why);
    // The event loop is ending (the session's end, or a quit that bypassed the roads above): a
    // tunnel still up at that point is cleaned up before the process goes.
    void applicationWillTerminate();
    // Takes the signals through terminateForSystem() and the event loop's end through
    // applicationWillTerminate().
    void endOnSystemQuit(SystemQuit& source);
    // A second launch or a click on the tray icon: the window comes to the front.
    void applicationShouldHandleReopen();

    void loadMainWindow();
    void setupStatusbarItem();
    void setupDockIcon();
    // Unless the setting says no (a missing or non-Bool value says yes).
    bool showsTaskbarEntry() const;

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
    // The window's own menu: the tray menu's actions, shown while there is no tray host. Behind a
    // tray host it is made once the window has been painted, or when the host goes.
    QMenuBar* windowMenuBar() const {
        return window_ ? qobject_cast<QMenuBar*>(window_->menuWidget()) : nullptr;
    }
    QAction* windowConnectItem() const { return windowConnectItem_; }
    // The name of the tray icon's image now shown.
    const QString& statusImageName() const { return statusImageName_; }
    const QuitRoad& quitRoad() const { return *quit_; }

private:
    class LogWindow;

    class CloseFilter;
    class WindowItemsFilter;

    void applyStatus(TunnelStatus status);
    QString toolTip(TunnelStatus status) const;
    // Ctrl+Q and Ctrl+W on the window, menu bar or not.
    void setUpWindowKeys();
    // The window's own menu, once.
    void setUpWindowMenu();
    void updateWindowItems();
    QAction* makeQuitAction(QObject* owner, const char* name);
    // Share Logs, About and Quit, which the tray menu and the window's own menu both offer.
    void addSupportAndQuit(QMenu* menu, const char* shareLogsName, const char* aboutName, QAction* quit);
    void trayAvailabilityChanged(bool available);
    bool windowCloseQuits() const;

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
    QPointer<QAction> windowQuitItem_;
    QString statusImageName_;
    std::vector<Subscription> viewStateCancellable_;
    std::unique_ptr<LogWindow> logWindow_;
    std::unique_ptr<HVEmailController> email_;
    std::unique_ptr<HVLoggerController> loggerController_;
    // The menus' Share Logs entries: taken while the archive is being made.
    std::vector<QPointer<QAction>> shareLogsItems_;
    std::unique_ptr<QuitRoad> quit_;
};

} // namespace hv::ui
