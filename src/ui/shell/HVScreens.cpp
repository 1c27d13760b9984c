#include "app/HVAppManager.h"
#include "ui/login/HVLoginViewController.h"
#include "ui/login/HVNotificationPermissionViewController.h"
#include "ui/shell/ViewController.h"

#include <QLabel>
#include <QVBoxLayout>

namespace hv::ui {

namespace {

// Stands in for the dashboard until it is built, named like the screen it stands for.
HVViewController* placeholder(const QString& name, const QString& text) {
    auto* screen = new HVViewController;
    screen->setObjectName(name);
    auto* layout = new QVBoxLayout(screen);
    auto* label = new QLabel(text, screen);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    layout->addWidget(label);
    return screen;
}

} // namespace

HVScreens HVScreens::standard() {
    HVScreens screens;
    screens.loginStart = [](HVAppManager& app) -> HVViewController* {
        return new HVLoginViewController(app, QString::fromLatin1(kLoginStartScene));
    };
    screens.notifications = [](HVAppManager& app) -> HVViewController* {
        return new HVNotificationPermissionViewController(app);
    };
    screens.dashboard = [](HVAppManager&) {
        return placeholder(QStringLiteral("HVDashboardView"), QObject::tr("Dashboard"));
    };
    return screens;
}

} // namespace hv::ui
