#pragma once
// The DNS-filtering page: off, block ads, block ads and malware, or block malware. A change while the
// tunnel is up asks first and is applied by reconnecting.

#include "app/HVVpnPlusSelectionItem.h"

#include <QWidget>
#include <memory>
#include <optional>

namespace Ui {
class HVVPNPlusSettings;
}

class QLabel;

namespace hv {
class HVAppManager;
}

namespace hv::ui {

class HVSettingsNavigation;

class HVVPNPlusView : public QWidget {
    Q_OBJECT
public:
    HVVPNPlusView(HVAppManager& app, HVSettingsNavigation* dashboard, QWidget* parent = nullptr);
    ~HVVPNPlusView() override;

    // Nothing when the chosen option is unknown (shown and stored as off).
    std::optional<HVVpnPlusSelectionItem> currentSelection() const { return currentSelection_; }
    QLabel* currentSelectionImage() const { return currentSelectionImage_; }

    void updateVpnPlusView();

public slots:
    // The action of every option button; the option is the raw value of the button's container.
    void vpnPlusSelectionChanged();

private:
    std::unique_ptr<Ui::HVVPNPlusSettings> ui_;
    HVAppManager& app_;
    std::optional<HVVpnPlusSelectionItem> currentSelection_ = HVVpnPlusSelectionItem::off;
    QLabel* currentSelectionImage_ = nullptr;
};

} // namespace hv::ui
