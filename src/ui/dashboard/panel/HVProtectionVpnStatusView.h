#pragma once
// The protection status card: "Protected" or "Exposed" on a coloured badge, the connection status,
// the public IP address, the location, the provider, the network name and a toggle switch. While the
// tunnel is active it names the chosen location and the service's own network; otherwise the country
// and provider of the public address. From a change of status until the address that goes with it is
// known, those rows say that they are being checked; while connecting or disconnecting the address
// row says when it will change. While the network is gone the card says so, and a tunnel that is up
// says that it waits for the network: nothing goes through it then.

#include "common/Observable.h"
#include "vpn/TunnelStatus.h"

#include <QColor>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

namespace Ui {
class HVProtectionVpnStatusView;
}

namespace hv {
class HVAppManager;
}

namespace hv::ui {

class HVProtectionVpnStatusView : public QWidget {
    Q_OBJECT
public:
    explicit HVProtectionVpnStatusView(HVAppManager& app, QWidget* parent = nullptr);
    ~HVProtectionVpnStatusView() override;

    QColor badgeFillColor() const { return badgeFill_; }
    // The name of the toggle's image ("ico_ios_toggle_on" / "ico_ios_toggle_off"), empty before the
    // first status.
    QString toggleImageName() const { return toggleImage_; }

public slots:
    void updateSelectedCountryLabel();
    void toggleVPN();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The address, location, provider and network rows from what the coordinator knows now.
    void showAddress();
    void sayWhatIsUnavailable();
    void applyStatus(TunnelStatus status);
    void setBadge(const QString& text, const QColor& fill, const QColor& textColor);
    void setToggleImage(const QString& name);
    // The status row and the badge of an active tunnel, with the network there or gone.
    void labelActive();

    HVAppManager& app_;
    std::unique_ptr<Ui::HVProtectionVpnStatusView> ui_;
    QColor badgeFill_;
    QString toggleImage_;
    std::vector<Subscription> viewStateCancellable_;
    std::vector<Subscription> userIpAddressCancellable_;
    Subscription availabilityCancellable_;
    bool networkAvailable_ = true;
    // The status the card shows (its tasks run after the status was published).
    TunnelStatus shownStatus_ = TunnelStatus::inactive;
};

} // namespace hv::ui
