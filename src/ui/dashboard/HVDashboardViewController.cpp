#include "ui/dashboard/HVDashboardViewController.h"

#include "app/HVAppManager.h"
#include "common/HVAppIdentity.h"
#include "common/Log.h"
#include "foundation/HVEmailController.h"
#include "platform/EmailComposerXdg.h"
#include "platform/LoginItemXdg.h"
#include "platform/ServiceAddresses.h"
#include "platform/WifiScannerNetworkManager.h"
#include "ui/dashboard/HVDashboardPages.h"
#include "ui/dashboard/HVUpdateAlertWindow.h"
#include "ui/dashboard/HVUpdateCheck.h"
#include "ui/kit/HVAlertDialog.h"
#include "ui/kit/HVColors.h"
#include "ui/kit/HVFocus.h"
#include "ui/kit/HVFonts.h"
#include "ui/kit/HVImages.h"
#include "ui/kit/HVRoundRectButton.h"
#include "ui/kit/HVTabView.h"
#include "ui/kit/SegmentView.h"
#include "ui/settings/HVAutoConnectView.h"
#include "ui/settings/HVRegenerateKeyView.h"
#include "ui/shell/AfterFirstPaint.h"
#include "ui/shell/HVDockIcon.h"
#include "ui/shell/ViewController.h"
#include "ui_HVExpiredSubscriptionView.h"
#include "ui_HVLogoutAlert.h"
#include "ui_HVSubmitFeedback.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QUrl>
#include <QVBoxLayout>

namespace hv::ui {

namespace {

const QList<HVTabViewItems>& secureSettingsItems() {
    static const QList<HVTabViewItems> items = {
        {QString::fromLatin1(HVDashboardPages::kVpnSettings), QStringLiteral("Settings")},
        {QString::fromLatin1(HVDashboardPages::kVpnAdvancedSettings), QStringLiteral("App Settings")}};
    return items;
}

const QList<HVTabViewItems>& appSettingsItems() {
    static const QList<HVTabViewItems> items = {
        {QString::fromLatin1(HVDashboardPages::kAccountSettings), QStringLiteral("Account Settings")},
        {QString::fromLatin1(HVDashboardPages::kAdvancedSettings), QStringLiteral("App Settings")}};
    return items;
}

// Every page is shown on the "lineargradiant" artwork; the control panel covers its own part in white.
class GradientBackground final : public QWidget {
public:
    explicit GradientBackground(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The dashboard's first picture is what a signed-in start waits for: it shows the artwork's
        // middle colour, and the artwork (an SVG whose gradient Qt blends on its painting threads,
        // which that picture would start and wait for) follows once the picture is up.
        if (!backdropPainted_) {
            backdropPainted_ = true;
            painter.fillRect(rect(), QColor(0xF1, 0xF3, 0xFA));
            QPointer<GradientBackground> self(this);
            afterFirstPaint(window(), [self] {
                if (self)
                    self->update();
            });
            return;
        }
        painter.drawPixmap(rect(), HVImages::pixmap(QStringLiteral("lineargradiant"), size(),
                                                    devicePixelRatioF(), Qt::IgnoreAspectRatio));
    }

private:
    bool backdropPainted_ = false;
};

template <typename T> void later(QObject* context, T&& task) {
    QMetaObject::invokeMethod(context, std::forward<T>(task), Qt::QueuedConnection);
}

} // namespace

HVDashboardServices HVDashboardServices::system() {
    HVDashboardServices services;
    services.loginItem = std::make_shared<LoginItemXdg>();
    services.emailComposer = std::make_shared<EmailComposerXdg>();
    services.wifiScanner = []() -> std::shared_ptr<WifiScanner> {
        return WifiScannerNetworkManager::firstWifiDevice();
    };
    services.openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    return services;
}

HVDashboardViewController::HVDashboardViewController(HVAppManager& app, HVDashboardServices services,
                                                     QWidget* parent)
    : HVViewController(parent), app_(app), services_(std::move(services)) {
    setObjectName(QStringLiteral("HVDashboardView"));
    viewDidLoad();
}

HVDashboardViewController::~HVDashboardViewController() {
    if (app_.dashboardViewController() == this)
        app_.setDashboardViewController(nullptr);
}

void HVDashboardViewController::viewDidLoad() {
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    internetStatusView_ =
        new QLabel(tr("You are offline. Halvern carries on when the network returns."), this);
    internetStatusView_->setObjectName(QStringLiteral("internetStatusView"));
    internetStatusView_->setAlignment(Qt::AlignCenter);
    internetStatusView_->setWordWrap(true);
    internetStatusView_->setFont(HVFonts::inter(10, QFont::Medium));
    // The card's colours for "Exposed", which read at 4.5:1 and more.
    internetStatusView_->setStyleSheet(
        QStringLiteral("QLabel { background: %1; color: %2; padding: 8px; }")
            .arg(HVColors::named("ExposedColorBox").name(), HVColors::named("ExposedTextColor").name()));
    internetStatusView_->setAccessibleName(tr("Offline"));
    internetStatusView_->hide();

    auto* stack = new GradientBackground(this);
    stack->setObjectName(QStringLiteral("stackView"));
    stackView_ = new QHBoxLayout(stack);
    stackView_->setContentsMargins(0, 0, 0, 0);
    stackView_->setSpacing(0);
    root->addWidget(stack, 1);
    // The banner lies over the top edge rather than pushing the fixed-height panel out of the window.
    internetStatusView_->raise();

    QWidget* protection = dashboardVPNProtectionView();
    QWidget* panel = vpnControlView();
    stackView_->addWidget(panel);
    addPage(protection);
    // As designed until the dashboard is given a width.
    arrange(false);

    app_.setDashboardViewController(this);

    QPointer<HVDashboardViewController> self(this);
    app_.userProfileManager().refreshUserProfile(true, [self](std::optional<ApiErrors>) {
        if (!self || self->app_.userProfileManager().isSubscriptionExpired())
            return;
        self->runUpdateQuery();
    });

    cancellables_.push_back(app_.currentInternetAvailability.subscribe(this, [this](bool available) {
        QPointer<QLabel> banner = internetStatusView_;
        later(this, [banner, available] {
            if (!banner)
                return;
            banner->setHidden(available);
            banner->raise();
        });
    }));
}

bool HVDashboardViewController::event(QEvent* event) {
    if (event->type() == QEvent::ParentAboutToChange && parentWidget())
        parentWidget()->removeEventFilter(this);
    else if (event->type() == QEvent::ParentChange && parentWidget())
        parentWidget()->installEventFilter(this);
    return HVViewController::event(event);
}

bool HVDashboardViewController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        arrangeFor(offeredSize());
    return HVViewController::eventFilter(watched, event);
}

void HVDashboardViewController::resizeEvent(QResizeEvent* event) {
    HVViewController::resizeEvent(event);
    arrangeFor(offeredSize());
    internetStatusView_->setGeometry(0, 0, width(), internetStatusView_->heightForWidth(width()));
}

QSize HVDashboardViewController::offeredSize() const {
    QWidget* view = parentWidget();
    return view && qobject_cast<QScrollArea*>(view->parentWidget()) ? view->size() : size();
}

void HVDashboardViewController::arrangeFor(QSize offered) {
    // Two columns only where both fit whole: the panel's full height too, else its foot (the account)
    // would lie below the fold beside a page, and the whole window would scroll for it.
    const bool stacked = offered.width() < kControlPanelWidth + kPageMinimumWidth ||
                         offered.height() < kControlPanelMinimumHeight;
    if (stacked != stacked_)
        arrange(stacked);
}

void HVDashboardViewController::arrange(bool stacked) {
    stacked_ = stacked;
    QWidget* panel = vpnControlView();
    if (stacked) {
        stackView_->setDirection(QBoxLayout::TopToBottom);
        panel->setMinimumSize(0, 0);
        panel->setMaximumWidth(QWIDGETSIZE_MAX);
    } else {
        stackView_->setDirection(QBoxLayout::LeftToRight);
        panel->setFixedWidth(kControlPanelWidth);
        panel->setMinimumHeight(kControlPanelMinimumHeight);
    }
}

void HVDashboardViewController::scrollTo(QWidget* page) {
    if (!stacked_)
        return;
    QScrollArea* scroller = nullptr;
    for (QWidget* above = parentWidget(); above && !scroller; above = above->parentWidget())
        scroller = qobject_cast<QScrollArea*>(above);
    if (!scroller)
        return;
    // The new page's place and the scroll's range are known once the pending layouts have run.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const int top = page == protectionAreaView_ ? 0 : page->mapTo(this, QPoint(0, 0)).y();
    scroller->verticalScrollBar()->setValue(top);
}

QWidget* HVDashboardViewController::vpnControlView() {
    if (!vpnControlView_)
        vpnControlView_ = HVDashboardPages::controlPanel(*this);
    return vpnControlView_;
}

QWidget* HVDashboardViewController::currentPage() const {
    if (!stackView_ || stackView_->count() < 2)
        return nullptr;
    return stackView_->itemAt(1)->widget();
}

void HVDashboardViewController::removePage(QWidget* page) {
    if (!page)
        return;
    stackView_->removeWidget(page);
    page->hide();
    // The tab views are the dashboard's own; every other page is released once it is not shown.
    if (page == vpnSecureSettingsView_ || page == appSettingsView_)
        return;
    // Forgotten now, not when the deletion runs: a visit before then must build a new page rather
    // than show one that is about to go.
    for (QPointer<QWidget>* slot : {&protectionAreaView_, &hvLocationView_, &defaultPortView_,
                                    &autoConnectView_, &regenerateKeyView_, &vpnPlusView_})
        if (*slot == page)
            *slot = nullptr;
    page->deleteLater();
}

void HVDashboardViewController::addPage(QWidget* page) {
    page->setParent(stackView_->parentWidget());
    stackView_->addWidget(page, 1);
    page->show();
}

namespace {

constexpr const char* kOpenerProperty = "hvOpenedFrom";

QWidget* openerOf(const QWidget* page) {
    return page ? page->property(kOpenerProperty).value<QPointer<QWidget>>().data() : nullptr;
}

// The opener still there to take the focus back: shown, enabled, and not a control that connects.
bool canTakeTheFocusBack(const QWidget* opener) {
    return opener && opener->isVisible() && opener->isEnabled() && (opener->focusPolicy() & Qt::TabFocus) &&
           !HVFocus::isConnectionControl(opener);
}

} // namespace

void HVDashboardViewController::goTo(QWidget* view) {
    if (!view)
        return;
    QWidget* closing = currentPage();
    QWidget* focus = window()->focusWidget();
    // Back to the page a control of which opened the page that closes: the focus returns to it.
    QWidget* back = view != closing ? openerOf(closing) : nullptr;
    const bool returning = back && view->isAncestorOf(back);
    if (!returning && view != closing && focus && !view->isAncestorOf(focus))
        view->setProperty(kOpenerProperty, QVariant::fromValue(QPointer<QWidget>(focus)));
    if (view == closing) {
        stackView_->removeWidget(view);
        addPage(view);
    } else {
        // The new page first, with the focus, then the old one goes: hidden with the focus inside, it
        // would hand the focus down the window's chain, each stop announced by a screen reader.
        addPage(view);
        if (returning && canTakeTheFocusBack(back))
            HVFocus::moveInto(view, back);
        else
            focusFirstControl(view);
        removePage(closing);
    }
    scrollTo(view);
    if (view == closing)
        focusFirstControl(view);
}

void HVDashboardViewController::goToDashboardView() {
    returnToDashboard(nullptr);
}

void HVDashboardViewController::closeRegionViewToConnect() {
    // The location button goes unavailable while the connection is made: the focus would land on it
    // and move on at once, two stops for a screen reader.
    returnToDashboard(vpnControlView_
                          ? vpnControlView_->findChild<QWidget*>(QStringLiteral("locationSelectionView"))
                          : nullptr);
}

void HVDashboardViewController::returnToDashboard(const QWidget* passOver) {
    QWidget* protection = dashboardVPNProtectionView();
    // The focus was on the page that closes: it goes back to the control that opened the page (the
    // main page's card has only the VPN switch), else to the panel's first control, and straight
    // there, before the page goes.
    QWidget* closing = currentPage();
    QWidget* focus = window()->focusWidget();
    const bool hadFocus = closing && closing != protection && focus && closing->isAncestorOf(focus);
    if (hadFocus) {
        QWidget* back = openerOf(closing);
        const bool passedOver = back && passOver && (back == passOver || passOver->isAncestorOf(back));
        QWidget* target = canTakeTheFocusBack(back) && !closing->isAncestorOf(back) && !passedOver
                              ? back
                              : HVFocus::firstControl(vpnControlView(), passOver);
        if (target)
            HVFocus::moveInto(this, target);
    }
    if (closing != protection)
        removePage(closing);
    else
        stackView_->removeWidget(protection);
    // The chosen location may have changed on the page that closes.
    if (auto* location = vpnControlView_
                             ? vpnControlView_->findChild<QWidget*>(QStringLiteral("locationSelectionView"))
                             : nullptr)
        QMetaObject::invokeMethod(location, "updateSelectedCountryLabel", Qt::DirectConnection);
    addPage(protection);
    scrollTo(protection);
    if (hadFocus && (!window()->focusWidget() || !window()->focusWidget()->isVisible()))
        focusFirstControl(protection);
}

void HVDashboardViewController::focusFirstControl(QWidget* page) {
    // The main page's card offers only the VPN switch: the focus goes to the panel's first control
    // then (the location button), never to a control that connects.
    QWidget* control = HVFocus::firstControl(page);
    HVFocus::moveInto(control ? page : this, control);
}

void HVDashboardViewController::tabviewDidClose(HVTabView*) {
    goToDashboardView();
}

void HVDashboardViewController::goToVirtualRegions() {
    goTo(dashboardLocationView());
}

void HVDashboardViewController::gotoSecureUserSettings() {
    goTo(dashboardSecureVPNSettings());
}

void HVDashboardViewController::backToSecureUserSettings() {
    if (vpnSecureSettingsView_)
        goTo(vpnSecureSettingsView_);
}

void HVDashboardViewController::goToAppSettingsView() {
    goTo(dashboardAppSettingsView());
}

QWidget* HVDashboardViewController::dashboardVPNProtectionView() {
    if (!protectionAreaView_)
        protectionAreaView_ = HVDashboardPages::protectionArea(*this);
    return protectionAreaView_;
}

QWidget* HVDashboardViewController::dashboardLocationView() {
    if (!hvLocationView_)
        hvLocationView_ = HVDashboardPages::locationView(*this);
    return hvLocationView_;
}

namespace {

// A sub-page the desktop cannot offer still gets a page to go to.
QWidget* orEmptyPage(QWidget* page) {
    return page ? page : new QWidget;
}

} // namespace

QWidget* HVDashboardViewController::dashboardDefaultPortView() {
    if (!defaultPortView_)
        defaultPortView_ = orEmptyPage(
            HVDashboardPages::settingsPage(*this, QString::fromLatin1(HVDashboardPages::kDefaultPort)));
    return defaultPortView_;
}

QWidget* HVDashboardViewController::autoConnectSettingsView() {
    if (!autoConnectView_)
        autoConnectView_ = orEmptyPage(HVDashboardPages::settingsPage(
            *this, QString::fromLatin1(HVDashboardPages::kAutoConnectSettings)));
    if (auto* page = qobject_cast<HVAutoConnectView*>(autoConnectView_))
        page->initializeView();
    return autoConnectView_;
}

QWidget* HVDashboardViewController::dashboardRegenerateKeyView() {
    if (regenerateKeyView_) {
        // A new page reads the key when it is built; a kept one is refreshed on each visit.
        if (auto* page = qobject_cast<HVRegenerateKeyView*>(regenerateKeyView_))
            page->updateRegenerateKeyView();
        return regenerateKeyView_;
    }
    regenerateKeyView_ = orEmptyPage(
        HVDashboardPages::settingsPage(*this, QString::fromLatin1(HVDashboardPages::kRegenerateKey)));
    return regenerateKeyView_;
}

QWidget* HVDashboardViewController::vpnPlusView() {
    if (!vpnPlusView_)
        vpnPlusView_ = orEmptyPage(
            HVDashboardPages::settingsPage(*this, QString::fromLatin1(HVDashboardPages::kVpnPlusSettings)));
    return vpnPlusView_;
}

HVTabView* HVDashboardViewController::makeTabView(const char* name, const QList<HVTabViewItems>& items,
                                                  const QString& title) {
    auto* tabView = new HVTabView(this);
    tabView->hide();
    tabView->setObjectName(QString::fromLatin1(name));
    tabView->initializeTabView(
        items, title, [this](const QString& nib) { return HVDashboardPages::settingsPage(*this, nib); });
    tabView->delegate = this;
    return tabView;
}

HVTabView* HVDashboardViewController::dashboardSecureVPNSettings() {
    if (vpnSecureSettingsView_) {
        const int index =
            vpnSecureSettingsView_->segmentView() ? vpnSecureSettingsView_->segmentView()->activeIndex() : 0;
        const auto& views = vpnSecureSettingsView_->views();
        if (index >= 0 && index < views.size() && views[index])
            views[index]->viewDidAppear();
        return vpnSecureSettingsView_;
    }
    vpnSecureSettingsView_ =
        makeTabView("vpnSecureSettingsView", secureSettingsItems(), QStringLiteral("Secure VPN"));
    return vpnSecureSettingsView_;
}

HVTabView* HVDashboardViewController::dashboardAppSettingsView() {
    if (!appSettingsView_)
        appSettingsView_ = makeTabView("appSettingsView", appSettingsItems(), QStringLiteral("Settings"));
    return appSettingsView_;
}

// Application settings.

void HVDashboardViewController::toggleOpenAtLogin() {
    const auto stored = app_.settings().boolean(kOpenAtLoginKey);
    const bool enable = stored ? !*stored : true;
    const bool ok = services_.loginItem && services_.loginItem->setEnabled(LoginItem::identifier(), enable);
    logDebug(ok ? "[AppSettings] -> Successfully setup Login Item"
                : "[AppSettings] -> failed to setup Login Item");
    app_.settings().set(kOpenAtLoginKey, enable);
    app_.openAtLogin.set(enable);
}

void HVDashboardViewController::toggleShowDockIcon() {
    const auto stored = app_.settings().boolean(kShowDockIconKey);
    if (stored && !*stored) {
        HVDockIcon::apply(window(), true);
        app_.showDockIcon.set(true);
        app_.settings().set(kShowDockIconKey, true);
        return;
    }
    QPointer<HVDashboardViewController> self(this);
    app_.alert().showAlertController(
        kHideFromTaskbarTitle,
        "Turning this off takes Halvern's window out of the taskbar. If you continue, the only way to "
        "open the application will be from its icon in the system tray.",
        [self] {
            if (!self)
                return;
            HVDockIcon::apply(self->window(), false);
            self->window()->activateWindow();
            self->app_.settings().set(kShowDockIconKey, false);
            self->app_.showDockIcon.set(false);
        },
        "Continue", [] {}, std::string("Cancel"), AlertDisplay::Rank::notice, AlertDisplay::Default::cancel);
}

void HVDashboardViewController::openPortal() {
    const QUrl url(QString::fromStdString(ServiceAddresses::accountPortalUrl(app_.settings())),
                   QUrl::StrictMode);
    if (url.isValid() && url.scheme() == QLatin1String("https") && services_.openUrl)
        services_.openUrl(url);
}

void HVDashboardViewController::updateAccountSettings() {
    openPortal();
}

void HVDashboardViewController::goToUserProfile() {
    openPortal();
}

void HVDashboardViewController::cancelSubscription() {
    if (!services_.emailComposer)
        return;
    const std::string support = ServiceAddresses::supportEmail(app_.settings());
    HVEmailController mail(*services_.emailComposer, app_.alert(), support);
    mail.sendMail(support, "Subscription Cancellation", "", std::nullopt);
}

// Updates.

void HVDashboardViewController::runUpdateQuery() {
    QPointer<HVDashboardViewController> self(this);
    app_.datalayer().appVersion(HVAppVersion::kServiceOsKey,
                                [self](HVDatalayerResult<std::optional<AppVersionQuery::Data>> result) {
                                    if (self && result.isSuccess())
                                        self->verifyUpdate(result.value());
                                });
}

void HVDashboardViewController::checkUpdate() {
    // Every press asks the service: a version published earlier (the settings page publishes every
    // answer) says nothing about what the service offers now.
    QPointer<HVDashboardViewController> self(this);
    app_.datalayer().appVersion(
        HVAppVersion::kServiceOsKey, [self](HVDatalayerResult<std::optional<AppVersionQuery::Data>> result) {
            if (!self)
                return;
            HVAlert& alert = self->app_.alert();
            if (result.isError()) {
                alert.showAlertForError("Update Error", result.errors());
                return;
            }
            const std::string installed = HVAppVersion::current().version;
            if (HVUpdateCheck::newerVersion(result.value(), installed)) {
                self->verifyUpdate(result.value());
                return;
            }
            alert.showAlertController(HVUpdateCheck::latestTitle(), HVUpdateCheck::latestMessage(installed),
                                      {}, "Close");
        });
}

void HVDashboardViewController::verifyUpdate(const std::optional<AppVersionQuery::Data>& data) {
    const std::string installed = HVAppVersion::current().version;
    auto newer = HVUpdateCheck::newerVersion(data, installed);
    if (!newer)
        return;
    newAppVersion_ = newer;
    app_.newAppVersion.set(newer);
    const std::string version = newer->version;
    later(this, [this, installed, version] {
        HVUpdateAlertWindow* window = dashboardUpdateAlertWindow();
        const std::string name = AppIdentity::appName();
        if (window->currentVersionLabel())
            window->currentVersionLabel()->setText(
                QString::fromStdString(HVUpdateCheck::currentVersionText(name, installed)));
        if (window->newVersionLabel())
            window->newVersionLabel()->setText(
                QString::fromStdString(HVUpdateCheck::newVersionText(name, version)));
        showUpdateAlert();
    });
}

void HVDashboardViewController::showUpdateAlert() {
    if (updateAlertShown_ || !mainWindow())
        return;
    updateAlertShown_ = true;
    QPointer<HVDashboardViewController> self(this);
    attach(dashboardUpdateAlertWindow(), [self] {
        if (self)
            self->updateAlertShown_ = false;
        logDebug("[Dashboard] -> show Update alert Screen");
    });
}

void HVDashboardViewController::closeUpdateAlert() {
    end(updateAlertWindow_);
}

// The update link says "is being downloaded" once the updater took the request, not before.
void HVDashboardViewController::initiateUpdate() {
    end(updateAlertWindow_);
    app_.updateHVMacClient();
}

// Sheets.

namespace {
// Set on a sheet once it closed: a turn it still had waiting opens nothing.
constexpr const char* kSheetEnded = "hvSheetEnded";
} // namespace

QWidget* HVDashboardViewController::mainWindow() const {
    QWidget* w = window();
    return w && w->isVisible() ? w : nullptr;
}

QDialog* HVDashboardViewController::attachedSheet() const {
    QWidget* w = window();
    if (!w)
        return nullptr;
    for (auto* dialog : w->findChildren<QDialog*>())
        if (dialog->isVisible() && dialog->windowModality() == Qt::WindowModal)
            return dialog;
    return nullptr;
}

QDialog* HVDashboardViewController::prepareSheet(QDialog* sheet) {
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    HVAlertDialog::applyLook(sheet);
    return sheet;
}

void HVDashboardViewController::attach(QDialog* sheet, std::function<void()> ended) {
    // A sheet takes its turn with the alerts: it never opens over one, nor one over it.
    QPointer<HVDashboardViewController> self(this);
    QPointer<QDialog> guarded(sheet);
    app_.alert().presentInTurn(AlertDisplay::Rank::sheet, [self, guarded, ended]() -> QObject* {
        QWidget* host = self ? self->mainWindow() : nullptr;
        // A sheet asked for twice while it waited shows once.
        if (!host || !guarded || guarded->property(kSheetEnded).toBool())
            return nullptr;
        // The keyboard goes back where it was once the sheet is answered, unless that connects.
        QPointer<QWidget> opener = host->focusWidget();
        // A dialog of the main window, and only that: Qt::Sheet added to a dialog's flags makes it a
        // Qt::Drawer, which X11 window managers treat as a utility window and hide while another
        // application has the focus, so the sheet vanished before it could be answered.
        guarded->setParent(host, (guarded->windowFlags() & ~Qt::WindowType_Mask) | Qt::Dialog);
        guarded->setWindowModality(Qt::WindowModal);
        connect(guarded, &QDialog::finished, self,
                [guarded, ended, host = QPointer<QWidget>(host), opener](int) {
                    HVFocus::returnAfterDialog(host, opener);
                    if (guarded)
                        guarded->setProperty(kSheetEnded, true);
                    if (ended)
                        ended();
                });
        guarded->open();
        return guarded;
    });
}

void HVDashboardViewController::end(QDialog* sheet) {
    if (sheet && sheet->isVisible())
        sheet->done(1);
}

void HVDashboardViewController::showProgressView() {
    if (auto* root = superViewController())
        root->showProgressView();
}

void HVDashboardViewController::hideProgressView() {
    if (auto* root = superViewController())
        root->hideProgressView();
}

QDialog* HVDashboardViewController::dashboardSubmitFeedbackWindow() {
    if (!submitFeedbackAlertWindow_) {
        auto* sheet = new QDialog;
        Ui::HVSubmitFeedback form;
        form.setupUi(sheet);
        submitFeedbackTextBox_ = form.submitFeedbackTextBox;
        // Tab goes on to the sheet's buttons as from any other field: a keyboard user would otherwise
        // be held in the box, typing tab characters into the message.
        submitFeedbackTextBox_->setTabChangesFocus(true);
        connect(form.closeButton, &QAbstractButton::clicked, this,
                &HVDashboardViewController::closeSubmitFeedbackAlert);
        HVFocus::closeOnEscape(sheet, form.closeButton);
        connect(form.sendButton, &QAbstractButton::clicked, this, &HVDashboardViewController::doSendFeedback);
        submitFeedbackAlertWindow_ = prepareSheet(sheet);
    }
    return submitFeedbackAlertWindow_;
}

QDialog* HVDashboardViewController::dashboardLogoutAlertWindow() {
    if (!logoutAlertWindow_) {
        auto* sheet = new QDialog;
        Ui::HVLogoutAlert form;
        form.setupUi(sheet);
        dashboardLogoutAlertTextField_ = form.dashboardLogoutAlertTextField;
        dashboardLogoutAlertYesButton_ = form.dashboardLogoutAlertYesButton;
        dashboardLogoutAlertNoButton_ = form.dashboardLogoutAlertNoButton;
        connect(form.dashboardLogoutAlertNoButton, &QAbstractButton::clicked, this,
                &HVDashboardViewController::closeLogoutAlert);
        connect(form.dashboardLogoutAlertYesButton, &QAbstractButton::clicked, this,
                &HVDashboardViewController::doLogoutUser);
        HVFocus::closeOnEscape(sheet, form.dashboardLogoutAlertNoButton);
        logoutAlertWindow_ = prepareSheet(sheet);
    }
    return logoutAlertWindow_;
}

QDialog* HVDashboardViewController::dashboardSubscriptionExpiredWindow() {
    if (!subscriptionExpiredWindow_) {
        auto* sheet = new QDialog;
        Ui::HVExpiredSubscriptionView form;
        form.setupUi(sheet);
        connect(form.closeButton, &QAbstractButton::clicked, this,
                &HVDashboardViewController::closeExpiredViewSheet);
        HVFocus::closeOnEscape(sheet, form.closeButton);
        connect(form.renewButton, &QAbstractButton::clicked, this,
                &HVDashboardViewController::renewSubscription);
        subscriptionExpiredWindow_ = prepareSheet(sheet);
    }
    return subscriptionExpiredWindow_;
}

HVUpdateAlertWindow* HVDashboardViewController::dashboardUpdateAlertWindow() {
    if (!updateAlertWindow_) {
        auto* sheet = new HVUpdateAlertWindow;
        if (auto* close = sheet->findChild<QAbstractButton*>(QStringLiteral("closeButton"))) {
            connect(close, &QAbstractButton::clicked, this, &HVDashboardViewController::closeUpdateAlert);
            HVFocus::closeOnEscape(sheet, close);
        }
        if (auto* update = sheet->findChild<QAbstractButton*>(QStringLiteral("updateButton")))
            connect(update, &QAbstractButton::clicked, this, &HVDashboardViewController::initiateUpdate);
        prepareSheet(sheet);
        updateAlertWindow_ = sheet;
    }
    return updateAlertWindow_;
}

// Feedback.

void HVDashboardViewController::showSubmitFeedbackAlert() {
    attach(dashboardSubmitFeedbackWindow(),
           [] { logDebug("[Dashboard] -> show submit feedback alert Screen"); });
}

void HVDashboardViewController::closeSubmitFeedbackAlert() {
    end(submitFeedbackAlertWindow_);
}

void HVDashboardViewController::doSendFeedback() {
    const std::string comments = submitFeedbackTextBox_ ? submitFeedbackTextBox_->toPlainText().toStdString()
                                                        : std::string("User provided no comments");
    closeSubmitFeedbackAlert();
    showProgressView();
    QPointer<HVDashboardViewController> self(this);
    HVAppManager* app = &app_;
    app_.sentry().feedback(comments, std::nullopt, [self, app] {
        later(QCoreApplication::instance(), [self, app] {
            if (self)
                self->hideProgressView();
            app->alert().showAlertController(
                "Send Feedback",
                "Thank you for your feedback. A support representative will be in touch with you shortly.",
                {}, "OK");
        });
    });
}

// Logout.

void HVDashboardViewController::logoutUser() {
    showLogoutAlert();
}

void HVDashboardViewController::showLogoutAlert() {
    attach(dashboardLogoutAlertWindow(), {});
}

void HVDashboardViewController::closeLogoutAlert() {
    QPointer<QDialog> sheet = logoutAlertWindow_;
    later(this, [sheet] { end(sheet); });
}

void HVDashboardViewController::doLogoutUser() {
    if (app_.tunnelStatus() != TunnelStatus::inactive) {
        if (dashboardLogoutAlertTextField_)
            dashboardLogoutAlertTextField_->setText(
                QStringLiteral("Disconnecting VPN...\nYou will be logged out after"));
        for (auto* button : {dashboardLogoutAlertYesButton_.data(), dashboardLogoutAlertNoButton_.data()})
            if (button)
                button->setButtonEnabled(false);
    }
    // The coordinator's sign-out takes the tunnel down first, then forgets the token, the profile and
    // its cache, the keys, the chosen location and the crash-report identity and shows the login
    // screens. A tunnel that stays up keeps the user here, and its alert says why.
    QPointer<HVDashboardViewController> self(this);
    app_.logout([self](bool signedOut) {
        if (!self)
            return;
        logInfo(std::string("[HVDashboardViewController] -> Logout -> Result: success(") +
                (signedOut ? "true" : "false") + ")");
        if (signedOut)
            self->goToDashboardView();
        self->closeLogoutAlert();
    });
}

// Subscription expired.

void HVDashboardViewController::handleSubscriptionExpired(std::function<void()> completion) {
    logDebug("[Dashboard] -> Subscription Expired Screen will show");
    QPointer<HVDashboardViewController> self(this);
    later(this, [self, completion = std::move(completion)] {
        if (!self)
            return;
        HVAppManager* app = &self->app_;
        auto ended = [app, completion] {
            if (completion)
                completion();
            logDebug("[Dashboard] -> Subscription Expired Screen ended");
            app->settings().set(HVAppManager::kLastExpiredScreenShowTimeKey, SystemClock::instance().now());
        };
        // Found while the window is closed (the profile check runs all the time): the user still
        // has to learn why the VPN went off, so the sheet waits for the window.
        if (!self->mainWindow()) {
            logDebug("[Dashboard] -> Subscription Expired Screen waits for the window");
            self->pendingExpiredSheet_ = [self, ended] {
                if (self)
                    self->attach(self->dashboardSubscriptionExpiredWindow(), ended);
            };
            return;
        }
        self->attach(self->dashboardSubscriptionExpiredWindow(), ended);
    });
}

void HVDashboardViewController::showEvent(QShowEvent* event) {
    HVViewController::showEvent(event);
    if (auto pending = std::exchange(pendingExpiredSheet_, nullptr))
        later(this, std::move(pending));
}

// The user is on the way to renewing: the alert takes them to the site it names, and no update sheet
// is put in their way (the next start or "Check for updates" offers it).
void HVDashboardViewController::renewSubscription() {
    end(subscriptionExpiredWindow_);
    const QUrl portal(QString::fromStdString(ServiceAddresses::accountPortalUrl(app_.settings())));
    const std::string site =
        portal.host().isEmpty() ? std::string("our website") : portal.host().toStdString();
    QPointer<HVDashboardViewController> self(this);
    app_.alert().showAlertController(
        "Renew Subscription",
        "Renewing your subscription is not currently possible in the application. "
        "Please visit " +
            site + " to renew your subscription.",
        [self] {
            if (self)
                self->openPortal();
        },
        "Open Website", [] {}, std::string("OK"));
}

void HVDashboardViewController::closeExpiredViewSheet() {
    end(subscriptionExpiredWindow_);
    runUpdateQuery();
}

} // namespace hv::ui
