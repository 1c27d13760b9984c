#pragma once
// The "App Settings" page of the "Settings" tabs: the version and the update check, open at login,
// the taskbar entry, feedback and logout.

#include "api/AppVersionQuery.h"
#include "common/Observable.h"
#include "ui/kit/HVTabItemView.h"

#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

namespace Ui {
class HVAdvancedSettings;
}

namespace hv {
class HVAppManager;
}

namespace hv::ui {

class HVSettingsNavigation;

class HVAdvancedSettings : public QWidget, public HVTabItemView {
    Q_OBJECT
public:
    HVAdvancedSettings(HVAppManager& app, HVSettingsNavigation* dashboard, QWidget* parent = nullptr);
    ~HVAdvancedSettings() override;

    void initializeView() override;
    void viewDidAppear() override {}

    // The service's answer to the version query: publishes it as the coordinator's newAppVersion and
    // says whether it is newer than this build.
    void verifyUpdate(const std::optional<AppVersionQuery::Data>& data);
    void setupShowDockInIconButton(bool state);

public slots:
    void checkUpdate();
    void sendFeedback();
    void toggleOpenAtLogin();
    void toggleShowDockIcon();
    void logoutUser();

private:
    // "Check for updates", when no newer version is known.
    void showCheckButton();
    std::unique_ptr<Ui::HVAdvancedSettings> ui_;
    HVAppManager& app_;
    HVSettingsNavigation* givenDashboard_;
    HVSettingsNavigation* dashboardController_ = nullptr;
    std::vector<Subscription> cancellables_;
};

} // namespace hv::ui
