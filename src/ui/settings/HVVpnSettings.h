#pragma once
// The "Settings" page of the "Secure VPN" tabs: the way to the DNS-filtering page when the plan has
// VPN Plus, an upgrade offer when it has not.

#include "common/Observable.h"
#include "ui/kit/HVTabItemView.h"

#include <QWidget>
#include <memory>
#include <vector>

namespace Ui {
class HVVpnSettings;
}

namespace hv {
class HVAppManager;
}

namespace hv::ui {

class HVSettingsNavigation;

class HVVpnSettings : public QWidget, public HVTabItemView {
    Q_OBJECT
public:
    HVVpnSettings(HVAppManager& app, HVSettingsNavigation* dashboard, QWidget* parent = nullptr);
    ~HVVpnSettings() override;

    void initializeView() override;
    void viewDidAppear() override { displayCurrentUserData(); }

    // Shows the DNS-filtering box when the account's plan has VPN Plus, else the upgrade box.
    void displayCurrentUserData();

    // The upgrade alert's message names the service's web site as a user would type it.
    static QString upgradeMessage(const QString& siteName);

public slots:
    void goToVpnPlusView();
    void upgradeToVpnPlus();

private:
    std::unique_ptr<Ui::HVVpnSettings> ui_;
    HVAppManager& app_;
    HVSettingsNavigation* givenDashboard_;
    HVSettingsNavigation* dashboard_ = nullptr;
    std::vector<Subscription> userProfileCancellable_;
};

} // namespace hv::ui
