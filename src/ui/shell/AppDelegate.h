#pragma once

#include "common/Observable.h"
#include "ui/shell/MessageBox.h"
#include "ui/shell/ViewController.h"
#include "vpn/TunnelStatus.h"

#include <QMainWindow>
#include <QMenu>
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

// The application's outer shell: the main window, the tray icon whose icon and first menu entry
// follow the tunnel status, the tray menu's actions, the About dialog, the guard that asks before
// quitting while connected, and whether the window shows in the taskbar.
class AppDelegate final : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kShowDockIconKey = "HVShowDockIcon";
    static constexpr std::chrono::seconds quitRecheckDelay{2};

    struct Options {
        HVScreens screens = HVScreens::standard();
        // Ends the application (default: QCoreApplication::quit()).
        std::function<void()> terminate;
        // The e-mail program of Share Logs (default: xdg-email).
        std::shared_ptr<EmailComposer> emailComposer;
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
    // The two lines of the About dialog.
    QString aboutText() const;
    static QString aboutText(const HVGraphQLServer& server);

    QMainWindow* window() const { return window_; }
    ViewController* rootViewController() const { return root_; }
    QSystemTrayIcon* statusItem() const { return statusItem_.get(); }
    QMenu* menu() const { return menu_.get(); }
    QAction* connectMenuItem() const { return connectMenuItem_; }
    // The name of the tray icon's image now shown.
    const QString& statusImageName() const { return statusImageName_; }

private:
    class LogWindow;

    void applyStatus(TunnelStatus status);
    QString toolTip(TunnelStatus status) const;
    void finishQuitAfterDisconnect();

    HVAppManager& appManager_;
    MessageBox& messageBox_;
    Options options_;
    QPointer<QMainWindow> window_;
    QPointer<ViewController> root_;
    std::unique_ptr<QSystemTrayIcon> statusItem_;
    std::unique_ptr<QMenu> menu_;
    QPointer<QAction> connectMenuItem_;
    QString statusImageName_;
    std::vector<Subscription> viewStateCancellable_;
    Subscription quitWatch_;
    std::unique_ptr<LogWindow> logWindow_;
    std::unique_ptr<HVEmailController> email_;
    std::unique_ptr<HVLoggerController> loggerController_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace hv::ui
