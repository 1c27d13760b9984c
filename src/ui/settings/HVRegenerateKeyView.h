#pragma once
// The WireGuard key page: the start of the device's public key and how long ago the pair was made,
// copying the key, and a new key pair on request while the VPN is off.

#include "common/Observable.h"

#include <QWidget>
#include <memory>
#include <string>

namespace Ui {
class HVRegenerateKey;
}

namespace hv {
class HVAppManager;
}

namespace hv::ui {

class HVSettingsNavigation;

class HVRegenerateKeyView : public QWidget {
    Q_OBJECT
public:
    HVRegenerateKeyView(HVAppManager& app, HVSettingsNavigation* dashboard, QWidget* parent = nullptr);
    ~HVRegenerateKeyView() override;

    // The dashboard hands the page out with this refreshed.
    void updateRegenerateKeyView();

    // "<first 19 characters>..." or "No public key..." for a shorter or missing key.
    static QString shownKey(const std::string& publicKey);

public slots:
    void copyKey();
    void regenerateKey();
    void verifyKey();

private:
    std::unique_ptr<Ui::HVRegenerateKey> ui_;
    HVAppManager& app_;
    HVSettingsNavigation* dashboard_;
    Subscription tunnelStatusCancellable_;
};

} // namespace hv::ui
