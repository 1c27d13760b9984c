#pragma once
// The signed-in screen: the fixed control panel on the leading side and one page beside it that is
// swapped as the user moves around (the protection page by default, the location picker, the two
// tab views "Secure VPN" and "Settings", and the sub-pages the settings open). It also carries the
// application-settings actions (update check, open at login, dock icon, account portal) and the
// four sheets it puts over the main window (feedback, logout, subscription expired, update).
// In a window too narrow for both side by side the page goes below the panel.
//
// Pages other than the two tab views are not owned: a page that is no longer shown is released, and
// its accessor builds it again on the next visit. The tab views live as long as the dashboard.
//
// Children by object name: "stackView" (the two areas), "internetStatusView" (offline banner).

#include "api/AppVersionQuery.h"
#include "app/HVSubscriptionExpiredPresenter.h"
#include "common/Observable.h"
#include "foundation/HVAppVersion.h"
#include "ui/kit/HVTabView.h"
#include "ui/kit/HVTabViewActionDelegate.h"
#include "ui/location/HVLocationView.h"
#include "ui/settings/HVSettingsNavigation.h"
#include "ui/shell/HVViewController.h"

#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QDialog;
class QHBoxLayout;
class QLabel;
class QPlainTextEdit;

namespace hv {
class EmailComposer;
class HVAppManager;
class LoginItem;
class WifiScanner;
} // namespace hv

namespace hv::ui {

class HVRoundRectButton;
class HVUpdateAlertWindow;

// What the dashboard needs of the desktop beyond the coordinator.
struct HVDashboardServices {
    std::shared_ptr<LoginItem> loginItem;
    std::shared_ptr<EmailComposer> emailComposer;
    // The Wi-Fi scanner for the auto-connect page; null without a Wi-Fi device.
    std::function<std::shared_ptr<WifiScanner>()> wifiScanner;
    // Opens an address in the desktop's browser.
    std::function<void(const QUrl&)> openUrl;

    static HVDashboardServices system();
};

class HVDashboardViewController final : public HVViewController,
                                        public HVTabViewActionDelegate,
                                        public HVSubscriptionExpiredPresenter,
                                        public HVSettingsNavigation,
                                        public HVLocationNavigation {
    Q_OBJECT
public:
    static constexpr const char* kOpenAtLoginKey = "HVOpenAtLogin";
    static constexpr const char* kShowDockIconKey = "HVShowDockIcon";
    // The question asked before the window leaves the taskbar.
    static constexpr const char* kHideFromTaskbarTitle = "Hide Halvern from the taskbar?";
    static constexpr int kControlPanelWidth = 379;
    // The designed height; a smaller screen (1366x768 with a desktop panel) gets down to the minimum,
    // a larger or maximised window takes the panel to its full height with the account at the bottom.
    static constexpr int kControlPanelHeight = 708;
    static constexpr int kControlPanelMinimumHeight = 600;
    // The page's designed width, room for the widest page beside the panel. A narrower window (150%
    // on a laptop's screen) narrows the page down to what its content needs rather than scrolling
    // sideways.
    static constexpr int kPageWidth = 640;
    // The narrowest a page gets beside the panel: the protection card's 440 and its margins. A window
    // narrower than the panel and this (200% on a laptop's screen) puts the page below the panel, both
    // as wide as the window, so that only the height scrolls.
    static constexpr int kPageMinimumWidth = 504;

    explicit HVDashboardViewController(HVAppManager& app,
                                       HVDashboardServices services = HVDashboardServices::system(),
                                       QWidget* parent = nullptr);
    ~HVDashboardViewController() override;

    HVAppManager& appManager() const { return app_; }
    const HVDashboardServices& services() const { return services_; }
    QSize designedSize() const override { return {kControlPanelWidth + kPageWidth, kControlPanelHeight}; }
    // One column, as narrow as a page gets.
    QSize minimumContentSize() const override { return {kPageMinimumWidth, kMinimumHeight}; }

    // Makes `view` the current page.
    void goTo(QWidget* view) override;
    // The page shown now.
    QWidget* currentPage() const;
    QWidget* controlPanel() const { return vpnControlView_; }
    // The page below the panel rather than beside it (a narrow window).
    bool isStacked() const { return stacked_; }

    // Page accessors: each builds its page again when the last one was released.
    QWidget* dashboardVPNProtectionView();
    QWidget* dashboardDefaultPortView() override;
    QWidget* autoConnectSettingsView() override;
    QWidget* dashboardRegenerateKeyView() override;
    QWidget* dashboardLocationView();
    QWidget* vpnPlusView() override;
    HVTabView* dashboardSecureVPNSettings() override;
    HVTabView* dashboardAppSettingsView();

    // The tab views once built (null before).
    HVTabView* vpnSecureSettingsView() const { return vpnSecureSettingsView_; }
    HVTabView* appSettingsView() const { return appSettingsView_; }
    QLabel* internetStatusView() const { return internetStatusView_; }

    void tabviewDidClose(HVTabView* tabView) override;
    void closeRegionView() override { goToDashboardView(); }
    void closeRegionViewToConnect() override;

    // Sheets.
    QDialog* dashboardSubmitFeedbackWindow();
    QDialog* dashboardLogoutAlertWindow();
    QDialog* dashboardSubscriptionExpiredWindow();
    HVUpdateAlertWindow* dashboardUpdateAlertWindow();
    // The sheet attached to the main window now, if any.
    QDialog* attachedSheet() const;
    bool updateAlertShown() const { return updateAlertShown_; }
    const std::optional<HVAppVersion>& newAppVersion() const { return newAppVersion_; }

    void showSubmitFeedbackAlert() override;
    void showLogoutAlert();
    void handleSubscriptionExpired(std::function<void()> completion) override;
    bool isOnScreen() const override { return mainWindow() != nullptr; }
    void verifyUpdate(const std::optional<AppVersionQuery::Data>& data);
    void showUpdateAlert();

    void showProgressView() override;
    void hideProgressView() override;

public slots:
    void goToDashboardView();
    void goToVirtualRegions();
    void gotoSecureUserSettings();
    void backToSecureUserSettings() override;
    void goToAppSettingsView();
    void toggleOpenAtLogin() override;
    void toggleShowDockIcon() override;
    void updateAccountSettings();
    void checkUpdate() override;

    void closeSubmitFeedbackAlert();
    void doSendFeedback();
    void logoutUser() override;
    void closeLogoutAlert();
    void doLogoutUser();
    void renewSubscription();
    void closeExpiredViewSheet();
    void closeUpdateAlert();
    void initiateUpdate();
    void goToUserProfile();
    void cancelSubscription() override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void viewDidLoad();
    QWidget* vpnControlView();
    // Takes `page` out of the dashboard (released, unless it is one of the dashboard's tab views).
    void removePage(QWidget* page);
    void addPage(QWidget* page);
    // Beside or below the panel, for the size the dashboard is offered: in the window's scroller
    // that is the scroller's view, as the dashboard itself is never smaller than its arrangement.
    QSize offeredSize() const;
    void arrangeFor(QSize offered);
    void arrange(bool stacked);
    // Below the panel, a page that opens is scrolled into sight; the main page brings back the top.
    void scrollTo(QWidget* page);
    // The page's first control, or the panel's when the page has none.
    void focusFirstControl(QWidget* page);
    // The main page back; the focus, when it was on the page that closes, goes to what opened that
    // page, else to the panel's first control, passing over `passOver` (and what lies in it).
    void returnToDashboard(const QWidget* passOver);
    void openPortal();
    void runUpdateQuery();
    QWidget* mainWindow() const;
    void attach(QDialog* sheet, std::function<void()> ended);
    static void end(QDialog* sheet);
    QDialog* prepareSheet(QDialog* sheet);
    HVTabView* makeTabView(const char* name, const QList<HVTabViewItems>& items, const QString& title);

    HVAppManager& app_;
    HVDashboardServices services_;
    QHBoxLayout* stackView_ = nullptr;
    QLabel* internetStatusView_ = nullptr;
    bool stacked_ = false;

    QPointer<QWidget> vpnControlView_;
    QPointer<QWidget> protectionAreaView_;
    QPointer<QWidget> hvLocationView_;
    QPointer<QWidget> defaultPortView_;
    QPointer<QWidget> autoConnectView_;
    QPointer<QWidget> regenerateKeyView_;
    QPointer<QWidget> vpnPlusView_;
    QPointer<HVTabView> appSettingsView_;
    QPointer<HVTabView> vpnSecureSettingsView_;

    QPointer<QDialog> submitFeedbackAlertWindow_;
    QPointer<QPlainTextEdit> submitFeedbackTextBox_;
    QPointer<QDialog> logoutAlertWindow_;
    QPointer<QLabel> dashboardLogoutAlertTextField_;
    QPointer<HVRoundRectButton> dashboardLogoutAlertYesButton_;
    QPointer<HVRoundRectButton> dashboardLogoutAlertNoButton_;
    QPointer<QDialog> subscriptionExpiredWindow_;
    QPointer<HVUpdateAlertWindow> updateAlertWindow_;

    // The expired sheet asked for while the window was closed: shown when it next opens.
    std::function<void()> pendingExpiredSheet_;
    bool updateAlertShown_ = false;
    std::optional<HVAppVersion> newAppVersion_;
    std::vector<Subscription> cancellables_;
};

} // namespace hv::ui
