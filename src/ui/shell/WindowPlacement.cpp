#include "ui/shell/WindowPlacement.h"

#include "common/SettingsStore.h"
#include "ui/shell/HVViewController.h"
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
    if (QScreen* primary = QGuiApplication::primaryScreen())
        place(around(primary->availableGeometry().center(), content), primary);
}

void WindowPlacement::follow(ViewController& root) {
    connect(&root, &ViewController::screenShown, this, &WindowPlacement::screenShown);
}

bool WindowPlacement::keepsPlace(QSize designed) {
    const QSize form = HVViewController::kFormSize;
    return designed.width() * designed.height() > form.width() * form.height();
}

void WindowPlacement::screenShown(HVViewController* screen) {
    if (!screen)
        return;
    const QSize designed = screen->designedSize();
    // A move of the dashboard just before the sign-out is still the dashboard's place.
    if (keepsPlace(shown_) && !keepsPlace(designed) && saveLater_.isActive()) {
        saveLater_.stop();
        save();
    }
    shown_ = designed;
    minimum_ = screen->minimumContentSize();
    if (QScreen* on = window_.screen())
        limitMinimum(on);
    if (window_.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))
        return;
    const QSize now = window_.centralWidget() ? window_.centralWidget()->size() : window_.size();
    if (designed == now)
        return;
    if (keepsPlace(designed)) {
        const auto x = settings_.integer(kXKey), y = settings_.integer(kYKey);
        if (x && y) {
            const QPoint kept{int(*x), int(*y)};
            if (QScreen* screenThere = QGuiApplication::screenAt(kept)) {
                place(QRect(kept, windowSize(designed)), screenThere);
                return;
            }
        }
    }
    // The dashboard's first show, and the sign-in form after a sign-out: in the middle of the screen
    // the window is on, never grown from wherever the smaller window happened to be.
    QScreen* on = window_.screen();
    place(around(on->availableGeometry().center(), designed), on);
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

void WindowPlacement::limitMinimum(QScreen* screen) {
    // Never more than the screen leaves: a window larger than its screen could not be placed whole.
    const QSize frame = windowSize(minimum_).boundedTo(screen->availableGeometry().size());
    window_.setMinimumSize(frame - (window_.frameGeometry().size() - window_.geometry().size()));
}

void WindowPlacement::place(const QRect& frame, QScreen* screen) {
    limitMinimum(screen);
    const QRect fits = fitted(frame, screen->availableGeometry());
    const QSize border = window_.frameGeometry().size() - window_.geometry().size();
    frameUnknown_ = border.isEmpty();
    window_.resize(fits.size() - border);
    // Qt places a window by its frame: the same point as pos(), which is what is kept.
    window_.move(fits.topLeft());
}

void WindowPlacement::fitFrameOnce() {
    frameUnknown_ = false;
    // Placed before the window manager drew the title bar, the window would run off the bottom of a
    // screen it just fills by that bar's height.
    QScreen* on = window_.screen();
    if (on && !on->availableGeometry().contains(window_.frameGeometry()))
        place(window_.frameGeometry(), on);
}

bool WindowPlacement::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &window_) {
        const bool moved = event->type() == QEvent::Move || event->type() == QEvent::Resize;
        if (moved && frameUnknown_ && window_.isVisible() && window_.frameGeometry() != window_.geometry())
            fitFrameOnce();
        if (event->type() == QEvent::Move && window_.isVisible() && keepsPlace(shown_))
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
