#include "ui/kit/HVRoundButton.h"

#include "ui/kit/HVColors.h"

#include <QFocusEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace hv::ui {

namespace {
constexpr qreal kRingWidth = 2;
}

HVRoundButton::HVRoundButton(QWidget* parent) : QPushButton(parent) {
    setFlat(true);
    // The pointing hand only where a click does something.
    setMouseTracking(true);
}

QPainterPath HVRoundButton::shape() const {
    const QRectF area =
        QRectF(rect()).adjusted(kRingWidth / 2, kRingWidth / 2, -kRingWidth / 2, -kRingWidth / 2);
    const qreal radius = std::min(area.width(), area.height()) / 2;
    QPainterPath path;
    path.addRoundedRect(area, radius, radius);
    return path;
}

bool HVRoundButton::hitButton(const QPoint& pos) const {
    return shape().contains(QPointF(pos) + QPointF(0.5, 0.5));
}

void HVRoundButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!icon().isNull()) {
        QRect area(QPoint(), iconSize().boundedTo(size()));
        area.moveCenter(rect().center());
        icon().paint(&painter, area, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled,
                     isChecked() ? QIcon::On : QIcon::Off);
    }
    if (showsFocusRing()) {
        painter.setPen(
            QPen(HVColors::named(QStringLiteral("AccentColor"), QColor(0x4c, 0x5f, 0xd5)), kRingWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(shape());
    }
}

void HVRoundButton::mouseMoveEvent(QMouseEvent* event) {
    setCursor(hitButton(event->position().toPoint()) ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QPushButton::mouseMoveEvent(event);
}

void HVRoundButton::focusInEvent(QFocusEvent* event) {
    switch (event->reason()) {
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
        keyboardFocus_ = true;
        break;
    case Qt::ActiveWindowFocusReason:
    case Qt::PopupFocusReason:
        break; // back from a window or dialog: as it was before
    default:
        keyboardFocus_ = false;
    }
    QPushButton::focusInEvent(event);
}

void HVRoundButton::focusOutEvent(QFocusEvent* event) {
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason)
        keyboardFocus_ = false;
    QPushButton::focusOutEvent(event);
}

} // namespace hv::ui
