#pragma once
// The "Account Settings" page of the "Settings" tabs: the account's names and e-mail, the way to
// the account web portal, and the cancellation e-mail to support (written by the dashboard).

#include "ui/kit/HVTabItemView.h"

#include <QWidget>
#include <memory>

namespace Ui {
class HVAccountSettings;
}

namespace hv {
class HVAppManager;
}

namespace hv::ui {

class HVSettingsNavigation;

class HVAccountSettings : public QWidget, public HVTabItemView {
    Q_OBJECT
public:
    explicit HVAccountSettings(HVAppManager& app, HVSettingsNavigation* dashboard = nullptr,
                               QWidget* parent = nullptr);
    ~HVAccountSettings() override;

    void initializeView() override { displayCurrentUserData(); }
    void viewDidAppear() override { displayCurrentUserData(); }

    // Shows the signed-in user's names and e-mail; without a profile the fields keep what they show.
    void displayCurrentUserData();

public slots:
    void updateAccountSettings();

private:
    std::unique_ptr<Ui::HVAccountSettings> ui_;
    HVAppManager& app_;
};

} // namespace hv::ui
