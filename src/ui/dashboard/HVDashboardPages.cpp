#include "ui/dashboard/HVDashboardPages.h"

#include "app/HVAppManager.h"
#include "ui/dashboard/HVDashboardViewController.h"
#include "ui/kit/HVFonts.h"
#include "ui/location/HVLocationView.h"
#include "ui/settings/HVAccountSettings.h"
#include "ui/settings/HVAdvancedSettings.h"
#include "ui/settings/HVAutoConnectView.h"
#include "ui/settings/HVDefaultPortView.h"
#include "ui/settings/HVRegenerateKeyView.h"
#include "ui/settings/HVVPNPlusView.h"
#include "ui/settings/HVVpnAdvancedSettings.h"
#include "ui/settings/HVVpnSettings.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace hv::ui {

namespace {

QLabel* heading(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(HVFonts::inter(18, QFont::DemiBold));
    label->setStyleSheet(QStringLiteral("color: #1F2333"));
    label->setWordWrap(true);
    return label;
}

} // namespace

QWidget* HVDashboardPages::controlPanel(HVDashboardViewController& dashboard) {
    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("HVVPNControlView"));
    panel->setAutoFillBackground(true);
    QPalette p = panel->palette();
    p.setColor(QPalette::Window, Qt::white);
    panel->setPalette(p);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(24, 32, 24, 24);
    layout->addWidget(heading(QObject::tr("Halvern"), panel));
    layout->addStretch();
    auto* location = new QPushButton(QObject::tr("Choose a location"), panel);
    location->setObjectName(QStringLiteral("locationButton"));
    QObject::connect(location, &QPushButton::clicked, &dashboard,
                     &HVDashboardViewController::goToVirtualRegions);
    layout->addWidget(location);
    auto* settings = new QPushButton(QObject::tr("Settings"), panel);
    settings->setObjectName(QStringLiteral("settingsButton"));
    QObject::connect(settings, &QPushButton::clicked, &dashboard,
                     &HVDashboardViewController::goToAppSettingsView);
    layout->addWidget(settings);
    return panel;
}

QWidget* HVDashboardPages::protectionArea(HVDashboardViewController&) {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("HVProtectionAreaView"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(32, 40, 32, 32);
    layout->addWidget(heading(QObject::tr("Your protection"), page));
    layout->addStretch();
    return page;
}

QWidget* HVDashboardPages::locationView(HVDashboardViewController& dashboard) {
    HVAppManager& app = dashboard.appManager();
    HVAlert* alert = &app.alert();
    auto* view = new HVLocationView(
        HVLocationView::Services{app.serverManager(), app.vpnManager(), app.vpnTunnelsManager(),
                                 app.settings(),
                                 [alert](const std::string& title, const ApiErrors& errors) {
                                     alert->showAlertForError(title, errors);
                                 }},
        dashboard);
    view->setObjectName(QStringLiteral("HVLocationView"));
    return view;
}

QWidget* HVDashboardPages::settingsPage(HVDashboardViewController& dashboard, const QString& name) {
    HVAppManager& app = dashboard.appManager();
    if (name == QLatin1String(kVpnSettings))
        return new HVVpnSettings(app, &dashboard);
    if (name == QLatin1String(kVpnAdvancedSettings))
        return new HVVpnAdvancedSettings(app, &dashboard);
    if (name == QLatin1String(kAccountSettings))
        return new HVAccountSettings(app);
    if (name == QLatin1String(kAdvancedSettings))
        return new HVAdvancedSettings(app, &dashboard);
    if (name == QLatin1String(kDefaultPort))
        return new HVDefaultPortView(app, &dashboard);
    if (name == QLatin1String(kAutoConnectSettings))
        return new HVAutoConnectView(
            app, &dashboard, dashboard.services().wifiScanner ? dashboard.services().wifiScanner() : nullptr);
    if (name == QLatin1String(kRegenerateKey))
        return new HVRegenerateKeyView(app, &dashboard);
    if (name == QLatin1String(kVpnPlusSettings))
        return new HVVPNPlusView(app, &dashboard);
    return nullptr;
}

} // namespace hv::ui
