#pragma once

#include "app/HVAuthenticationViewState.h"
#include "common/Observable.h"
#include "ui/shell/HVViewController.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

class QScrollArea;

namespace hv {
class HVAppManager;
}

namespace hv::ui {

// The screens the main window switches between, made on demand. Each maker may give nothing, in
// which case the window keeps what it shows.
struct HVScreens {
    using Maker = std::function<HVViewController*(HVAppManager&)>;
    Maker loginStart;    // "HVLoginStartView": signed out
    Maker notifications; // "HVNotificationsView": signed in, notifications not yet allowed
    Maker dashboard;     // "HVDashboardView": signed in

    // The application's screens.
    static HVScreens standard();
};

// The main window's root content: one screen at a time according to the coordinator's
// userAuthViewState, and the progress overlay on request. The dashboard and the notification
// screen are made once and kept; the login start screen is made anew each time it is needed.
class ViewController final : public QWidget {
    Q_OBJECT
public:
    explicit ViewController(HVAppManager& appManager, HVScreens screens = HVScreens::standard(),
                            QWidget* parent = nullptr);
    ~ViewController() override;

    HVAppManager& appManager() const { return appManager_; }
    HVViewController* currentViewController() const { return currentViewController_; }
    HVViewController* dashboardViewController() const { return dashboardViewController_; }
    HVViewController* notificationViewController() const { return notificationViewController_; }
    HVProgressViewController* progressViewController() const { return progressViewController_; }

    // Shows the screen in place of the current one.
    void updateViewController(HVViewController* viewController);
    // The dashboard when notifications are allowed, else the notification-permission screen.
    void showNotificationAlertIfneeded();
    // The dashboard whatever the notification answer (the user declined or closed the question).
    void showDashboard();
    void showProgressView();
    // On the next turn of the event loop, like every switch.
    void hideProgressView();

signals:
    // A screen took the place of another.
    void screenShown(HVViewController* screen);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void stateChanged(HVAuthenticationViewState state);

    HVAppManager& appManager_;
    HVScreens screens_;
    QScrollArea* scroller_ = nullptr;
    QPointer<HVViewController> currentViewController_;
    QPointer<HVProgressViewController> progressViewController_;
    QPointer<HVViewController> dashboardViewController_;
    QPointer<HVViewController> notificationViewController_;
    std::vector<Subscription> viewStateCancellable_;
};

} // namespace hv::ui
