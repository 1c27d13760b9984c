#include "ui/shell/AppDelegate.h"

#include "app/HVAppManager.h"
#include "app/LeftBehindCleanup.h"
#include "app/QuitRoad.h"
#include "common/HVAppIdentity.h"
#include "common/Log.h"
#include "foundation/HVEmailController.h"
#include "foundation/HVInitializeManager.h"
#include "foundation/HVLoggerController.h"
#include "platform/EmailComposerXdg.h"
#include "platform/ServiceAddresses.h"
#include "ui/dashboard/panel/HVTunnelStatusText.h"
#include "ui/kit/HVColors.h"
#include "ui/kit/HVFocus.h"
#include "ui/kit/HVFonts.h"
#include "ui/kit/HVImages.h"
#include "ui/shell/AfterFirstPaint.h"
#include "ui/shell/HVAboutDialog.h"
#include "ui/shell/HVDockIcon.h"
#include "ui/shell/SystemQuit.h"
#include "ui/shell/WindowPlacement.h"
#include "vpn/HVServerManager.h"
#include "vpn/HVVPNManager.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileDialog>
#include <QKeySequence>
#include <QUrl>

namespace hv::ui {

// Where log export asks for a file: a save dialog on the main window.
class AppDelegate::LogWindow final : public HVLoggerController::Window {
public:
    explicit LogWindow(AppDelegate& owner) : owner_(owner) {}
    bool hasMainWindow() const override { return owner_.window() != nullptr; }
    void askSaveLocation(const std::string& prompt, const std::string&, const std::string& proposedName,
                         std::function<void(std::optional<std::filesystem::path>)> chosen) override {
        const QString file = QFileDialog::getSaveFileName(owner_.window(), QString::fromStdString(prompt),
                                                          QString::fromStdString(proposedName));
        chosen(file.isEmpty() ? std::nullopt : std::optional<std::filesystem::path>(file.toStdString()));
    }

private:
    AppDelegate& owner_;
};

// Without a tray host the window is the application's only door: the user closing it (the window
// manager's close, Alt+F4) is the user's quit, through the guard, not a hide that would leave an
// unreachable process behind. Closes the application makes itself (Qt closes every window when the
// event loop is asked to quit) go through.
class AppDelegate::CloseFilter final : public QObject {
public:
    explicit CloseFilter(AppDelegate& owner) : QObject(&owner), owner_(owner) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Close || !event->spontaneous() || watched != owner_.window() ||
            !owner_.windowCloseQuits())
            return false;
        event->ignore();
        QMetaObject::invokeMethod(
            &owner_,
            [owner = QPointer<AppDelegate>(&owner_)] {
                if (owner)
                    owner->requestTerminate();
            },
            Qt::QueuedConnection);
        return true;
    }

private:
    AppDelegate& owner_;
};

// The tray menu offers "Show Halvern" or "Close Window", whichever the window's state calls for.
class AppDelegate::WindowItemsFilter final : public QObject {
public:
    explicit WindowItemsFilter(AppDelegate& owner) : QObject(&owner), owner_(owner) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        const auto type = event->type();
        if (type == QEvent::Show || type == QEvent::Hide || type == QEvent::WindowStateChange)
            owner_.updateWindowItems();
        return false;
    }

private:
    AppDelegate& owner_;
};

AppDelegate::AppDelegate(HVAppManager& appManager, MessageBox& messageBox)
    : AppDelegate(appManager, messageBox, Options{}) {}

AppDelegate::AppDelegate(HVAppManager& appManager, MessageBox& messageBox, Options options)
    : appManager_(appManager), messageBox_(messageBox), options_(std::move(options)) {
    // Focus ring, focus in sight, Return on buttons: the whole application's, from its first window.
    HVFocus::followTheKeyboard();
    if (!options_.terminate)
        options_.terminate = [] { QCoreApplication::quit(); };
    if (!options_.emailComposer)
        options_.emailComposer = std::make_shared<EmailComposerXdg>();
    if (!options_.trayPresence)
        options_.trayPresence = std::make_shared<TrayPresenceSystem>();
    if (!options_.cleanUpLeftBehind)
        options_.cleanUpLeftBehind = [] { LeftBehindCleanup().run(); };
    connect(options_.trayPresence.get(), &TrayPresence::availabilityChanged, this,
            [this](bool available) { trayAvailabilityChanged(available); });
    const std::string support = ServiceAddresses::supportEmail(appManager_.settings());
    logWindow_ = std::make_unique<LogWindow>(*this);
    if (!options_.openFolder)
        options_.openFolder = [](const std::filesystem::path& folder) {
            QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
        };
    email_ = std::make_unique<HVEmailController>(*options_.emailComposer, appManager_.alert(), support,
                                                 options_.openFolder);
    loggerController_ = std::make_unique<HVLoggerController>(
        appManager_.alert(), *email_, *logWindow_,
        [this] { return appManager_.userProfileManager().profileData.get(); }, support);
    loggerController_->setSecretSource([this] { return appManager_.userSecrets(); });
    quit_ = std::make_unique<QuitRoad>(appManager_,
                                       QuitRoad::Actions{options_.terminate, options_.cleanUpLeftBehind});
}

AppDelegate::~AppDelegate() {
    if (window_)
        delete window_.data();
}

void AppDelegate::applicationDidFinishLaunching() {
    loadMainWindow();
    // A first run's record of the version is a synchronous write to disk: it waits for the first
    // picture.
    HVInitializeManager::shared(
        [this] { appManager_.configureAppStates(); },
        [this](std::function<void()> record) { afterFirstPaint(window_, std::move(record)); });
    setupDockIcon();
    // The tray icon and its menu, the window's icon and a window menu the tray hides are no part of
    // the first picture, and their icons load Qt's image and icon plugins: they come once that
    // picture is on screen.
    afterFirstPaint(window_, [self = QPointer<AppDelegate>(this)] {
        if (!self)
            return;
        if (self->window_)
            self->window_->setWindowIcon(HVImages::icon(QStringLiteral("AppIcon")));
        self->setUpWindowMenu();
        self->setupStatusbarItem();
    });
    // Once the installer of an update runs, Halvern ends the way the tray's Quit ends it.
    appManager_.updateLink().setInstallerLaunched([this] { quitHalvern(); });
}

void AppDelegate::loadMainWindow() {
    auto* window = new QMainWindow;
    window->setObjectName(QStringLiteral("HVMainWindow"));
    window->setWindowTitle(QString::fromStdString(AppIdentity::appName()));
    root_ = new ViewController(appManager_, options_.screens, window);
    window->setCentralWidget(root_);
    window_ = window;
    window->installEventFilter(new CloseFilter(*this));
    setUpWindowKeys();
    // Without a tray host the menu bar is part of the window as first shown; behind a tray it is
    // hidden and may come later.
    if (!options_.trayPresence->available())
        setUpWindowMenu();
    auto* placement = new WindowPlacement(*window, appManager_.settings());
    placement->restore(HVViewController::kFormSize);
    placement->follow(*root_);
    messageBox_.setWindow(window);
    // Before the first show: a change of the window's type on screen withdraws it and maps it again.
    HVDockIcon::apply(window, showsTaskbarEntry());
    window->show();
}

void AppDelegate::setUpWindowKeys() {
    // The keys belong to the window, where a keyboard user is: a tray menu cannot take them. The
    // window carries the actions itself, so they work while its menu bar is hidden or not made yet.
    windowQuitItem_ = makeQuitAction(window_, "windowQuit");
    windowQuitItem_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    auto* close = new QAction(tr("Close Window"), window_);
    close->setObjectName(QStringLiteral("windowClose"));
    close->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    connect(close, &QAction::triggered, this, [this] { closeWindow(); });
    window_->addActions({close, windowQuitItem_});
}

void AppDelegate::setUpWindowMenu() {
    if (!window_ || windowConnectItem_)
        return;
    QMenu* menu = window_->menuBar()->addMenu(QString::fromStdString(AppIdentity::appName()));
    menu->setObjectName(QStringLiteral("windowMenu"));
    windowConnectItem_ = menu->addAction(tr("Connect to VPN"), this, [this] { toggleVPN(); });
    windowConnectItem_->setObjectName(QStringLiteral("windowConnectItem"));
    menu->addSeparator();
    addSupportAndQuit(menu, "windowShareLogs", "windowAbout", windowQuitItem_);
    window_->menuBar()->setVisible(!options_.trayPresence->available());
    applyStatus(appManager_.connection().tunnelStatus.get());
}

QAction* AppDelegate::makeQuitAction(QObject* owner, const char* name) {
    auto* quit = new QAction(tr("Quit Halvern"), owner);
    quit->setObjectName(QLatin1String(name));
    connect(quit, &QAction::triggered, this, [this] { quitHalvern(); });
    return quit;
}

void AppDelegate::addSupportAndQuit(QMenu* menu, const char* shareLogsName, const char* aboutName,
                                    QAction* quit) {
    QAction* share = menu->addAction(tr("Share Logs"), this, [this] { shareLogs(); });
    share->setObjectName(QLatin1String(shareLogsName));
    shareLogsItems_.emplace_back(share);
    menu->addAction(tr("About Halvern"), this, [this] { aboutHalvern(); })
        ->setObjectName(QLatin1String(aboutName));
    menu->addSeparator();
    menu->addAction(quit);
}

bool AppDelegate::windowCloseQuits() const {
    return quit_->state() != QuitRoad::State::ended && !options_.trayPresence->available();
}

void AppDelegate::trayAvailabilityChanged(bool available) {
    logInfo(std::string("[AppDelegate] -> tray host ") + (available ? "present" : "gone"));
    if (!available)
        setUpWindowMenu();
    if (window_)
        window_->menuBar()->setVisible(!available);
    // With the tray gone a hidden window would leave no way back to the application.
    if (!available)
        showHalvern();
}

void AppDelegate::setupStatusbarItem() {
    menu_ = std::make_unique<QMenu>();
    menu_->setObjectName(QStringLiteral("menu"));
    // Where Qt draws the menu itself (a desktop without a menu-exporting tray host), it looks like the
    // application, not like the style's default.
    menu_->setFont(HVFonts::inter(10));
    menu_->setStyleSheet(
        QStringLiteral("QMenu { background: white; color: %1; border: 1px solid %2; border-radius: 8px; "
                       "padding: 6px 0px; }"
                       "QMenu::item { padding: 6px 24px; background: transparent; }"
                       "QMenu::item:selected { background: %3; color: white; }"
                       "QMenu::item:disabled { color: %4; }"
                       "QMenu::separator { height: 1px; background: %2; margin: 4px 12px; }")
            .arg(HVColors::named(QStringLiteral("PrimaryTextColor"), Qt::black).name(),
                 HVColors::named(QStringLiteral("BoxBorderColor"), Qt::lightGray).name(),
                 HVColors::named(QStringLiteral("AccentColor"), QColor(0x4c, 0x5f, 0xd5)).name(),
                 HVColors::named(QStringLiteral("SecondaryTextColor"), Qt::gray).name()));
    connectMenuItem_ = menu_->addAction(tr("Connect to VPN"), this, [this] { toggleVPN(); });
    connectMenuItem_->setObjectName(QStringLiteral("connectMenuItem"));
    menu_->addSeparator();
    showHalvernItem_ = menu_->addAction(tr("Show Halvern"), this, [this] { showHalvern(); });
    showHalvernItem_->setObjectName(QStringLiteral("showHalvern"));
    closeWindowItem_ = menu_->addAction(tr("Close Window"), this, [this] { closeWindow(); });
    closeWindowItem_->setObjectName(QStringLiteral("closeWindow"));
    addSupportAndQuit(menu_.get(), "shareLogs", "aboutHalvern", makeQuitAction(menu_.get(), "quitHalvern"));
    // One of the two, for the window as it is now; a menu exported over D-Bus may be shown without
    // asking first, so the window's own changes update it too.
    connect(menu_.get(), &QMenu::aboutToShow, this, [this] { updateWindowItems(); });
    if (window_)
        window_->installEventFilter(new WindowItemsFilter(*this));
    updateWindowItems();

    statusItem_ = std::make_unique<QSystemTrayIcon>();
    statusItem_->setObjectName(QStringLiteral("statusItem"));
    statusImageName_ = QStringLiteral("StatusBarIconDisconnected");
    statusItem_->setIcon(HVImages::icon(QStringLiteral("StatusBarIconDisconnected")));
    statusItem_->setToolTip(toolTip(TunnelStatus::inactive));
    statusItem_->setContextMenu(menu_.get());
    connect(statusItem_.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger)
                    applicationShouldHandleReopen();
            });
    statusItem_->show();

    viewStateCancellable_.push_back(
        appManager_.connection().tunnelStatus.subscribe(this, [this](TunnelStatus status) {
            QPointer<AppDelegate> self(this);
            QMetaObject::invokeMethod(
                this,
                [self, status] {
                    if (self)
                        self->applyStatus(status);
                },
                Qt::QueuedConnection);
        }));
}

void AppDelegate::applyStatus(TunnelStatus status) {
    QString title;
    bool enabled = true;
    QString image;
    switch (status) {
    case TunnelStatus::inactive:
        title = tr("Connect to VPN");
        image = QStringLiteral("StatusBarIconDisconnected");
        break;
    case TunnelStatus::activating:
        title = tr("Connecting...");
        enabled = false;
        image = QStringLiteral("StatusBarIconConnecting");
        break;
    case TunnelStatus::active:
        title = tr("Disconnect");
        image = QStringLiteral("StatusBarIconConnected");
        break;
    case TunnelStatus::deactivating:
        title = tr("Disconnecting...");
        enabled = false;
        image = QStringLiteral("StatusBarIconConnecting");
        break;
    default:
        return; // a passing state keeps what the menu shows
    }
    for (QAction* item : {connectMenuItem_.data(), windowConnectItem_.data()}) {
        if (item) {
            item->setText(title);
            item->setEnabled(enabled);
        }
    }
    if (statusItem_) {
        statusItem_->setToolTip(toolTip(status));
        statusImageName_ = image;
        if (image == QStringLiteral("StatusBarIconDisconnected"))
            statusItem_->setIcon(HVImages::icon(QStringLiteral("StatusBarIconDisconnected")));
        else if (image == QStringLiteral("StatusBarIconConnecting"))
            statusItem_->setIcon(HVImages::icon(QStringLiteral("StatusBarIconConnecting")));
        else
            statusItem_->setIcon(HVImages::icon(QStringLiteral("StatusBarIconConnected")));
    }
}

// What the tray icon says to a pointer resting on it or to a screen reader: the status, and where
// the tunnel leads once it is up.
QString AppDelegate::toolTip(TunnelStatus status) const {
    return QString::fromStdString(AppIdentity::appName()) + QStringLiteral(": ") +
           HVTunnelStatusText::sentence(appManager_, status);
}

bool AppDelegate::showsTaskbarEntry() const {
    const auto show = appManager_.settings().boolean(kShowDockIconKey);
    return !(show.has_value() && !*show);
}

void AppDelegate::setupDockIcon() {
    HVDockIcon::apply(window_, showsTaskbarEntry());
    showHalvern();
}

void AppDelegate::requestTerminate() {
    quit_->requestByUser();
}

void AppDelegate::terminateForSystem(const QString& why) {
    quit_->requestBySystem(why.toStdString());
}

void AppDelegate::applicationWillTerminate() {
    quit_->eventLoopEnding();
}

void AppDelegate::endOnSystemQuit(SystemQuit& source) {
    connect(&source, &SystemQuit::requested, this, [this](const QString& why) { terminateForSystem(why); });
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
            [this] { applicationWillTerminate(); });
}

void AppDelegate::applicationShouldHandleReopen() {
    showHalvern();
}

void AppDelegate::toggleVPN() {
    showHalvern();
    appManager_.toggleVPN();
}

void AppDelegate::showHalvern() {
    if (!window_)
        return;
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void AppDelegate::closeWindow() {
    if (!window_)
        return;
    // Without a tray a hidden window would leave no way back: closing is the quit then.
    if (windowCloseQuits())
        requestTerminate();
    else
        window_->close();
}

void AppDelegate::updateWindowItems() {
    const bool shown = window_ && window_->isVisible() && !window_->isMinimized();
    if (showHalvernItem_)
        showHalvernItem_->setVisible(!shown);
    if (closeWindowItem_)
        closeWindowItem_->setVisible(shown);
}

void AppDelegate::quitHalvern() {
    requestTerminate();
}

void AppDelegate::shareLogs() {
    // Packing every log takes seconds: the entries say so meanwhile, and a second press is not taken.
    const auto setBusy = [this](bool busy) {
        for (const auto& item : shareLogsItems_) {
            if (!item)
                continue;
            item->setEnabled(!busy);
            item->setText(busy ? tr("Preparing Logs...") : tr("Share Logs"));
        }
        if (busy)
            QApplication::setOverrideCursor(Qt::BusyCursor);
        else
            QApplication::restoreOverrideCursor();
    };
    setBusy(true);
    QPointer<AppDelegate> self(this);
    loggerController_->shareLogs([self, setBusy] {
        if (self)
            setBusy(false);
    });
}

QString AppDelegate::aboutText() const {
    return aboutText(appManager_.config().server());
}

QString AppDelegate::aboutText(const HVGraphQLServer& server) {
    const QString version = tr("Version %1").arg(QString::fromStdString(AppIdentity::appVersionBuild()));
    // The service an installed copy signs in to goes without saying; another one is worth a line.
    switch (server.kind()) {
    case HVGraphQLServer::Kind::Production:
        return version;
    case HVGraphQLServer::Kind::Development:
        return version + QStringLiteral("\n") + tr("Environment (%1)").arg(QStringLiteral("development"));
    case HVGraphQLServer::Kind::Custom:
        return version + QStringLiteral("\n") +
               tr("Environment (%1)")
                   .arg(QStringLiteral("custom(%1)").arg(QString::fromStdString(server.customUrl())));
    }
    return version;
}

void AppDelegate::aboutHalvern() {
    auto* dialog = new HVAboutDialog(aboutText(), window_);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    showHalvern();
    dialog->open();
}

} // namespace hv::ui
