#include "ui/shell/HVViewController.h"

#include "ui/kit/HVAccessibility.h"
#include "ui/kit/HVColors.h"
#include "ui/shell/ViewController.h"

#include <QApplication>
#include <QPainter>

namespace hv::ui {

HVViewController::HVViewController(QWidget* parent) : QWidget(parent) {
    HVAccessibility::install();
}

ViewController* HVViewController::superViewController() const {
    return static_cast<ViewController*>(superViewController_.data());
}

void HVViewController::setSuperViewController(ViewController* controller) {
    superViewController_ = controller;
}

HVProgressViewController::HVProgressViewController(QWidget* parent) : HVViewController(parent) {
    setObjectName(QStringLiteral("HVLoginProgressView"));
    setAttribute(Qt::WA_StyledBackground, false);
    setAccessibleName(tr("Working"));
    setFocusPolicy(Qt::StrongFocus);
    // Turns only while the overlay is on screen.
    spin_.setInterval(16);
    connect(&spin_, &QTimer::timeout, this, [this] {
        angle_ = (angle_ + 6) % 360;
        update();
    });
}

bool HVProgressViewController::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride: // accepted: no shortcut of the window fires either
        event->accept();
        return true;
    default:
        return HVViewController::event(event);
    }
}

void HVProgressViewController::showEvent(QShowEvent* event) {
    HVViewController::showEvent(event);
    spin_.start();
    if (QWidget* focused = QApplication::focusWidget();
        focused && focused != this && window()->isAncestorOf(focused))
        focusBefore_ = focused;
    setFocus(Qt::OtherFocusReason);
}

void HVProgressViewController::hideEvent(QHideEvent* event) {
    HVViewController::hideEvent(event);
    spin_.stop();
    if (focusBefore_ && focusBefore_->isVisible() && focusBefore_->isEnabled())
        focusBefore_->setFocus(Qt::OtherFocusReason);
}

void HVProgressViewController::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(255, 255, 255, 200));
    painter.setRenderHint(QPainter::Antialiasing);
    constexpr int kDiameter = 36;
    constexpr int kGap = 20;
    QPointF centre(width() / 2.0, height() / 2.0);
    if (spinnerAnchor_ && spinnerAnchor_->isVisible()) {
        const QRect anchor(mapFromGlobal(spinnerAnchor_->mapToGlobal(QPoint(0, 0))), spinnerAnchor_->size());
        centre = QPointF(anchor.center().x() + 0.5, anchor.bottom() + 1 + kGap + kDiameter / 2.0);
    }
    const QRectF ring(centre.x() - kDiameter / 2.0, centre.y() - kDiameter / 2.0, kDiameter, kDiameter);
    QPen track(HVColors::named(QStringLiteral("AccentColor")), 4, Qt::SolidLine, Qt::RoundCap);
    QColor faint = track.color();
    faint.setAlphaF(0.18);
    painter.setPen(QPen(faint, 4));
    painter.drawEllipse(ring);
    painter.setPen(track);
    // Qt measures arcs in sixteenths of a degree, counter-clockwise: a quarter turn running clockwise.
    painter.drawArc(ring, -angle_ * 16, 90 * 16);
}

} // namespace hv::ui
