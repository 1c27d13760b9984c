#include "ui/shell/AfterFirstPaint.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace hv::ui {

namespace {

class FirstPaintWatch final : public QObject {
public:
    FirstPaintWatch(QWindow* window, std::function<void()> work)
        : QObject(QCoreApplication::instance()), window_(window), work_(std::move(work)) {
        if (window_ && !window_->isExposed()) {
            window_->installEventFilter(this);
            // A window that goes before it was ever painted holds nothing up either.
            connect(window_, &QObject::destroyed, this, [this] { runLater(); });
        } else {
            runLater();
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The filter sees the expose before the window paints for it; the work is posted from here
        // and so waits for that paint.
        if (watched == window_ && event->type() == QEvent::Expose && window_->isExposed()) {
            window_->removeEventFilter(this);
            disconnect(window_, nullptr, this, nullptr);
            runLater();
        }
        return false;
    }
    bool event(QEvent* event) override {
        if (event->type() != kRun)
            return QObject::event(event);
        if (auto work = std::exchange(work_, {}))
            work();
        deleteLater();
        return true;
    }

private:
    static constexpr QEvent::Type kRun = QEvent::User;

    void runLater() { QCoreApplication::postEvent(this, new QEvent(kRun), Qt::LowEventPriority); }

    QPointer<QWindow> window_;
    std::function<void()> work_;
};

} // namespace

void afterFirstPaint(QWidget* window, std::function<void()> work) {
    QWindow* handle = window && window->isVisible() ? window->windowHandle() : nullptr;
    new FirstPaintWatch(handle, std::move(work));
}

} // namespace hv::ui
