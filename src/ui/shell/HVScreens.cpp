/*
 * Supplies the standard screen factories. Each lambda makes a new controller for the given app
 * manager, and the sign-in one starts at kLoginStartScene. Nothing here keeps the returned
 * pointer.
 */
#include "app/HVAppManager.h"
#include "ui/dashboard/HVDashboardViewController.h"
#include "ui/login/HVLoginViewController.h"
#include "ui/login/HVNotificationPermissionViewController.h"
#include "ui/shell/ViewController.h"

namespace hv::ui {

HVScreens HVScreens::standard() {
    HVScreens screens;
    screens.loginStart = [](HVAppManager& app) -> HVViewController* {
        return new HVLoginViewController(app, QString::fromLatin1(kLoginStartScene));
    };
    screens.notifications = [](HVAppManager& app) -> HVViewController* {
        return new HVNotificationPermissionViewController(app);
    };
    screens.dashboard = [](HVAppManager& app) -> HVViewController* {
        return new HVDashboardViewController(app);
    };
    return screens;
}

} // namespace hv::ui
