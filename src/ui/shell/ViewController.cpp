/*
 * Keeps one screen at a time inside a scroll area and switches it as the app manager's
 * userAuthViewState changes. "app" goes through the notification permission status to the
 * dashboard or the permission screen; "login" goes to a newly made login start screen. Every
 * switch is queued to the event loop. A replaced dashboard or notification screen is hidden and
 * kept as a child here; any other replaced screen is deleted. The progress overlay lies outside
 * the layout, covers the whole widget and is raised above each new screen.
 */
#include "ui/shell/ViewController.h"

#include "app/HVAppManager.h"
#include "common/Log.h"
#include "ui/kit/HVFocus.h"
#include "ui/kit/HVScrollBars.h"

#include <QMetaObject>
#include <QScrollArea>
#include <QVBoxLayout>

namespace hv::ui {

ViewController::ViewController(HVAppManager& appManager, HVScreens screens, QWidget* parent)
    : QWidget(parent), appManager_(appManager), screens_(std::move(screens)) {
    setObjectName(QStringLiteral("ViewController"));
    // The white fill shows behind screens because the scroll area's viewport paints nothing of its
    // own.
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // A screen larger than the area the desktop gives the window (150% text on a laptop's screen)
    // scrolls inside it: the window stays whole on the screen, title bar and all, and every control
    // can still be reached. Where the screen fits, no scroll bar shows.
    scroller_ = new QScrollArea(this);
    scroller_->setObjectName(QStringLiteral("screenScroller"));
    scroller_->setFrameShape(QFrame::NoFrame);
    // The screen is stretched to the viewport, and scroll bars appear only when the screen's
    // minimum size is larger than the viewport.
    scroller_->setWidgetResizable(true);
    // Tab focus passes to the screen's controls rather than stopping on the scroll area.
    scroller_->setFocusPolicy(Qt::NoFocus);
    scroller_->viewport()->setAutoFillBackground(false);
    HVScrollBars::makeSlim(scroller_);
    layout->addWidget(scroller_);
    // The subscription is held in viewStateCancellable_ for this widget's whole life.
    viewStateCancellable_.push_back(appManager_.userAuthViewState.subscribe(
        this, [this](HVAuthenticationViewState state) { stateChanged(state); }));
}

ViewController::~ViewController() = default;

void ViewController::stateChanged(HVAuthenticationViewState state) {
    logInfo("App state changed to " + std::string(toString(state)));
    // Queued: the switch runs on a later turn of the event loop, after the notifier's call
    // returns. hideProgressView queues once more, so the overlay goes one turn after that.
    QMetaObject::invokeMethod(
        this,
        [this, state] {
            hideProgressView();
            // Any state other than app and login only hides the overlay.
            if (state == HVAuthenticationViewState::app) {
                showNotificationAlertIfneeded();
            } else if (state == HVAuthenticationViewState::login && screens_.loginStart) {
                if (auto* screen = screens_.loginStart(appManager_))
                    updateViewController(screen);
            }
        },
        Qt::QueuedConnection);
}

void ViewController::showNotificationAlertIfneeded() {
    QPointer<ViewController> self(this);
    // The status answer may come after this widget is gone, so `self` is checked both in the
    // callback and again in the queued switch.
    appManager_.notificationAuthorization().status([self](NotificationAuthorization::Status status) {
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self,
            [self, status] {
                if (!self)
                    return;
                HVViewController* screen = nullptr;
                if (status == NotificationAuthorization::Status::authorized) {
                    // The first authorized answer makes the dashboard; later answers reuse the
                    // same one while it lives.
                    if (!self->dashboardViewController_ && self->screens_.dashboard)
                        self->dashboardViewController_ = self->screens_.dashboard(self->appManager_);
                    screen = self->dashboardViewController_;
                } else {
                    if (!self->notificationViewController_ && self->screens_.notifications)
                        self->notificationViewController_ = self->screens_.notifications(self->appManager_);
                    screen = self->notificationViewController_;
                }
                if (screen)
                    self->updateViewController(screen);
            },
            Qt::QueuedConnection);
    });
}

void ViewController::showDashboard() {
    if (!dashboardViewController_ && screens_.dashboard)
        dashboardViewController_ = screens_.dashboard(appManager_);
    // A missing maker, or one that gives nothing, leaves a null screen, and updateViewController
    // then keeps what is shown.
    updateViewController(dashboardViewController_);
}

void ViewController::updateViewController(HVViewController* viewController) {
    if (!viewController)
        return;
    // The same screen passed again is not taken out; it is only shown, focused and announced
    // again.
    if (currentViewController_ && currentViewController_ != viewController) {
        // Taken out of the scroller first: it deletes a widget it still holds when given another.
        scroller_->takeWidget();
        currentViewController_->hide();
        // Reparented to this widget, a kept screen is deleted along with it if it is never shown
        // again.
        currentViewController_->setParent(this);
        // Only the two kept screens survive being replaced.
        if (currentViewController_ != dashboardViewController_ &&
            currentViewController_ != notificationViewController_)
            currentViewController_->deleteLater();
    }
    if (scroller_->widget() != viewController)
        scroller_->setWidget(viewController);
    viewController->setSuperViewController(this);
    viewController->show();
    currentViewController_ = viewController;
    HVFocus::moveInto(viewController, viewController->initialFocus());
    // The overlay is a sibling of the scroll area, so without this the new screen would sit on top
    // of it.
    if (progressViewController_)
        progressViewController_->raise();
    emit screenShown(viewController);
}

void ViewController::showProgressView() {
    auto* progress = new HVProgressViewController(this);
    if (progressViewController_) {
        // Hidden first: it hands the focus back, for the new one to keep.
        progressViewController_->hide();
        progressViewController_->deleteLater();
    }
    progressViewController_ = progress;
    progress->setSuperViewController(this);
    // The overlay is not in the layout, so its geometry is set by hand here and in resizeEvent.
    progress->setGeometry(rect());
    progress->show();
    progress->raise();
}

void ViewController::hideProgressView() {
    QPointer<ViewController> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            // A second queued hide, or one that follows no show, finds no overlay and does
            // nothing.
            if (!self || !self->progressViewController_)
                return;
            auto* progress = self->progressViewController_.data();
            self->progressViewController_.clear();
            progress->hide();
            progress->deleteLater();
        },
        Qt::QueuedConnection);
}

void ViewController::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Keeps the overlay covering the whole widget as the window is resized.
    if (progressViewController_)
        progressViewController_->setGeometry(rect());
}

} // namespace hv::ui
