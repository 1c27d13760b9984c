#include "app/HVAppManager.h"
#include "ui/shell/ViewController.h"

#include <QLabel>
#include <QVBoxLayout>

namespace hv::ui {

namespace {

// Stands in for a screen that has not been built yet, named like the screen it stands for.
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
    screens.loginStart = [](HVAppManager&) {
        return placeholder(QStringLiteral("HVLoginStartView"), QObject::tr("Sign in to Halvern"));
    };
    screens.notifications = [](HVAppManager&) {
        return placeholder(QStringLiteral("HVNotificationsView"), QObject::tr("Allow notifications"));
    };
    screens.dashboard = [](HVAppManager&) {
        return placeholder(QStringLiteral("HVDashboardView"), QObject::tr("Dashboard"));
    };
    return screens;
}

} // namespace hv::ui
