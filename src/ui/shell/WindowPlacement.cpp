#include "ui/shell/WindowPlacement.h"

#include "common/SettingsStore.h"
#include "ui/shell/ViewController.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <algorithm>

namespace hv::ui {

WindowPlacement::WindowPlacement(QMainWindow& window, SettingsStore& settings)
    : QObject(&window), window_(window), settings_(settings) {
    // A drag sends a move for every step: the place is written once the window has come to rest.
    saveLater_.setSingleShot(true);
    saveLater_.setInterval(1000);
    connect(&saveLater_, &QTimer::timeout, this, &WindowPlacement::save);
    window_.installEventFilter(this);
}

QRect WindowPlacement::fitted(QRect frame, const QRect& available) {
    frame.setSize(frame.size().boundedTo(available.size()));
    frame.moveLeft(std::clamp(frame.left(), available.left(), available.right() + 1 - frame.width()));
    frame.moveTop(std::clamp(frame.top(), available.top(), available.bottom() + 1 - frame.height()));
    return frame;
}

void WindowPlacement::restore(QSize content) {
    const auto x = settings_.integer(kXKey), y = settings_.integer(kYKey);
    if (x && y) {
        const QPoint kept{int(*x), int(*y)};
        if (QScreen* screen = QGuiApplication::screenAt(kept)) {
            place(QRect(kept, windowSize(content)), screen);
            return;
        }
    }
    if (QScreen* primary = QGuiApplication::primaryScreen())
        place(around(primary->availableGeometry().center(), content), primary);
}

void WindowPlacement::follow(ViewController& root) {
    connect(&root, &ViewController::screenShown, this, &WindowPlacement::screenShown);
}

void WindowPlacement::screenShown(HVViewController* screen) {
    if (!screen || window_.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))
        return;
    const QSize designed = screen->designedSize();
    const QSize now = window_.centralWidget() ? window_.centralWidget()->size() : window_.size();
    if (designed == now)
        return;
    QScreen* on = window_.screen();
    // Larger (the dashboard after sign-in) grows where the window is; smaller (the sign-in form after
    // a sign-out) comes back in the middle, as at the first launch.
    const bool grows = designed.width() * designed.height() > now.width() * now.height();
    place(around(grows ? window_.frameGeometry().center() : on->availableGeometry().center(), designed), on);
}

QSize WindowPlacement::windowSize(QSize content) const {
    // The frame (title bar and borders, known once the window manager has drawn them) and the menu
    // bar shown without a tray are part of what must fit.
    QSize size = content + (window_.frameGeometry().size() - window_.geometry().size());
    if (QWidget* menu = window_.menuWidget(); menu && menu->isVisibleTo(&window_))
        size.rheight() += menu->sizeHint().height();
    return size;
}

QRect WindowPlacement::around(QPoint centre, QSize content) const {
    QRect frame(QPoint(0, 0), windowSize(content));
    frame.moveCenter(centre);
    return frame;
}

void WindowPlacement::place(const QRect& frame, QScreen* screen) {
    const QRect fits = fitted(frame, screen->availableGeometry());
    window_.resize(fits.size() - (window_.frameGeometry().size() - window_.geometry().size()));
    // Qt places a window by its frame: the same point as pos(), which is what is kept.
    window_.move(fits.topLeft());
}

bool WindowPlacement::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &window_) {
        if (event->type() == QEvent::Move && window_.isVisible())
            saveLater_.start();
        else if (event->type() == QEvent::Hide && saveLater_.isActive()) {
            saveLater_.stop();
            save();
        }
    }
    return QObject::eventFilter(watched, event);
}

void WindowPlacement::save() {
    settings_.set(kXKey, window_.pos().x());
    settings_.set(kYKey, window_.pos().y());
}

} // namespace hv::ui
