/*
 * Builds the dashboard's widgets from the dashboard controller and its app manager. Three
 * functions each return one new widget tree; settingsPage picks a settings page by its exact name
 * or returns null. Buttons are wired straight to the controller's navigation slots, and object
 * names are set so the controller can find child views later. The panel and pages come back
 * without a parent, so the caller must place them in a layout or parent them. Settings pages are
 * parented to the dashboard.
 */
#include "ui/dashboard/HVDashboardPages.h"

#include "app/HVAppManager.h"
#include "ui/dashboard/HVDashboardViewController.h"
#include "ui/dashboard/panel/HVConnectionAnimationView.h"
#include "ui/dashboard/panel/HVProtectionVpnStatusView.h"
#include "ui/dashboard/panel/HVSelectedLocationView.h"
#include "ui/dashboard/panel/HVVpnQuickActionView.h"
#include "ui/kit/HVColors.h"
#include "ui/kit/HVFonts.h"
#include "ui/kit/HVRoundRectButton.h"
#include "ui/location/HVLocationView.h"
#include "ui/settings/HVAccountSettings.h"
#include "ui/settings/HVAdvancedSettings.h"
#include "ui/settings/HVAutoConnectView.h"
#include "ui/settings/HVDefaultPortView.h"
#include "ui/settings/HVRegenerateKeyView.h"
#include "ui/settings/HVVPNPlusView.h"
#include "ui/settings/HVVpnAdvancedSettings.h"
#include "ui/settings/HVVpnSettings.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace hv::ui {

QWidget* HVDashboardPages::controlPanel(HVDashboardViewController& dashboard) {
    HVAppManager& app = dashboard.appManager();
    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("HVVPNControlView"));
    panel->setAutoFillBackground(true);
    // A white window background with auto-fill makes the panel opaque, whatever sits behind it.
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, Qt::white);
    panel->setPalette(palette);

    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(24, 28, 24, 24);
    layout->setSpacing(14);

    auto* connection = new HVConnectionAnimationView(app, panel);
    connection->setObjectName(QStringLiteral("connectionAnimationView"));
    layout->addWidget(connection);

    auto* location = new HVSelectedLocationView(app, panel);
    // The dashboard refreshes the label through this name when it comes back to its main page.
    location->setObjectName(QStringLiteral("locationSelectionView"));
    // Clicking the location label opens the location picker through the dashboard.
    QObject::connect(location->locationButton(), &QPushButton::clicked, &dashboard,
                     &HVDashboardViewController::goToVirtualRegions);
    layout->addWidget(location);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(12);
    // Makes the two quick-action buttons alike: parented to the panel, rounded to 10, 12-point
    // medium type and at least 40 high.
    auto quickAction = [panel](const QString& name, const QString& text) {
        auto* button = new HVRoundRectButton(text, panel);
        button->setObjectName(name);
        button->setRadius(10);
        button->setBackgroundColor(HVColors::named("LocationSelected"));
        button->setEnabledTextColor(HVColors::named("PrimaryTextColor"));
        button->setFont(HVFonts::inter(12, QFont::Medium));
        button->setMinimumHeight(40);
        button->setCursor(Qt::PointingHandCursor);
        return button;
    };
    // The visible labels are translatable; the object names stay fixed for lookup.
    auto* secure = quickAction(QStringLiteral("secureVpnButton"), QObject::tr("Secure VPN"));
    QObject::connect(secure, &QPushButton::clicked, &dashboard,
                     &HVDashboardViewController::gotoSecureUserSettings);
    auto* settings = quickAction(QStringLiteral("settingsButton"), QObject::tr("Settings"));
    QObject::connect(settings, &QPushButton::clicked, &dashboard,
                     &HVDashboardViewController::goToAppSettingsView);
    actions->addWidget(secure);
    actions->addWidget(settings);
    layout->addLayout(actions);

    // The stretch pushes the account quick-action view to the bottom of the panel.
    layout->addStretch();
    auto* account = new HVVpnQuickActionView(app, panel);
    account->setObjectName(QStringLiteral("vpnQuickActionView"));
    layout->addWidget(account);
    return panel;
}

QWidget* HVDashboardPages::protectionArea(HVDashboardViewController& dashboard) {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("HVProtectionAreaView"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(32, 40, 32, 32);
    auto* card = new HVProtectionVpnStatusView(dashboard.appManager(), page);
    card->setObjectName(QStringLiteral("protectionVpnStatusView"));
    // The card is kept between 440 and 520 wide, centred horizontally and pinned to the top, with
    // the stretch below taking the rest.
    card->setMinimumWidth(440);
    card->setMaximumWidth(520);
    layout->addWidget(card, 0, Qt::AlignHCenter | Qt::AlignTop);
    layout->addStretch();
    return page;
}

QWidget* HVDashboardPages::locationView(HVDashboardViewController& dashboard) {
    HVAppManager& app = dashboard.appManager();
    // Only the alert's address is captured, so the app manager's alert must outlive the location
    // view that calls it on errors.
    HVAlert* alert = &app.alert();
    // Each service comes from the app manager; API errors are shown as an alert titled by the
    // caller.
    auto* view = new HVLocationView(
        HVLocationView::Services{app.serverManager(), app.vpnManager(), app.connection(), app.settings(),
                                 [alert](const std::string& title, const ApiErrors& errors) {
                                     alert->showAlertForError(title, errors);
                                 }},
        dashboard);
    view->setObjectName(QStringLiteral("HVLocationView"));
    return view;
}

QWidget* HVDashboardPages::settingsPage(HVDashboardViewController& dashboard, const QString& name) {
    HVAppManager& app = dashboard.appManager();
    // Names are matched exactly and case-sensitively against the constants; e.g. "HVDefaultPort"
    // yields the default-port page.
    if (name == QLatin1String(kVpnSettings))
        return new HVVpnSettings(app, &dashboard);
    if (name == QLatin1String(kVpnAdvancedSettings))
        return new HVVpnAdvancedSettings(app, &dashboard);
    if (name == QLatin1String(kAccountSettings))
        return new HVAccountSettings(app, &dashboard);
    if (name == QLatin1String(kAdvancedSettings))
        return new HVAdvancedSettings(app, &dashboard);
    if (name == QLatin1String(kDefaultPort))
        return new HVDefaultPortView(app, &dashboard);
    // The Wi-Fi scanner is created only when the dashboard's services supply a factory; otherwise
    // the view gets null.
    if (name == QLatin1String(kAutoConnectSettings))
        return new HVAutoConnectView(
            app, &dashboard, dashboard.services().wifiScanner ? dashboard.services().wifiScanner() : nullptr);
    if (name == QLatin1String(kRegenerateKey))
        return new HVRegenerateKeyView(app, &dashboard);
    if (name == QLatin1String(kVpnPlusSettings))
        return new HVVPNPlusView(app, &dashboard);
    // An unknown name yields null, and the caller must check for it.
    return nullptr;
}

} // namespace hv::ui
