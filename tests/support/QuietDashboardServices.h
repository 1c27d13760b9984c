#pragma once
// The dashboard's reach outside the application, kept quiet for tests: no Wi-Fi device, a browser that
// opens nothing, and (where a folder is given) the login item as an autostart file in that folder, so
// that no test writes into the user's own autostart folder.

#include "platform/LoginItemXdg.h"
#include "ui/dashboard/HVDashboardViewController.h"

#include <QUrl>
#include <filesystem>
#include <memory>

namespace hv::testing {

inline ui::HVDashboardServices quietServices(const std::filesystem::path& autostart = {}) {
    ui::HVDashboardServices services;
    if (!autostart.empty())
        services.loginItem = std::make_shared<LoginItemXdg>("/opt/halvern/bin/Halvern", autostart);
    services.wifiScanner = [] { return std::shared_ptr<WifiScanner>(); };
    services.openUrl = [](const QUrl&) {};
    return services;
}

} // namespace hv::testing
