#pragma once

#include <functional>

namespace hv {

// What the signed-in screen offers the coordinator: the subscription-expired sheet. The dashboard
// implements it and registers itself with setDashboardViewController() while it exists.
class HVSubscriptionExpiredPresenter {
public:
    virtual ~HVSubscriptionExpiredPresenter() = default;
    // Shows the sheet, at once or when the window next opens; `completion` (may be empty) runs when
    // it closes.
    virtual void handleSubscriptionExpired(std::function<void()> completion) = 0;
    // Whether the user can see the window the sheet would show on now.
    virtual bool isOnScreen() const = 0;
};

} // namespace hv
