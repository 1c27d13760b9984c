#pragma once
// The account panel: the user's short name, e-mail address, plan badge ("Tavo" or "VPN") and the
// VPN-plus mark, from the profile known whenever the signed-in screens are shown. It does not follow
// later profile changes by itself.

#include "common/Observable.h"

#include <QColor>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

namespace Ui {
class HVVpnQuickActionView;
}

namespace hv {
class HVAppManager;
}

namespace hv::ui {

class HVVpnQuickActionView : public QWidget {
    Q_OBJECT
public:
    explicit HVVpnQuickActionView(HVAppManager& app, QWidget* parent = nullptr);
    ~HVVpnQuickActionView() override;

    QColor planBadgeColor() const { return planColor_; }

    // "First L." or the first name alone when the last name is empty.
    static QString shortName(const std::string& firstName, const std::string& lastName);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void updateUserData();
    void setPlanColor(const QColor& color);

    HVAppManager& app_;
    std::unique_ptr<Ui::HVVpnQuickActionView> ui_;
    QColor planColor_;
    std::vector<Subscription> viewStateCancellable_;
};

} // namespace hv::ui
