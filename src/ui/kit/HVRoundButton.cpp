/*
 * A push button with a round shape whose radius is half its shorter side. hitButton() and the
 * cursor both use shape(), so presses and the pointing hand follow the rounded outline. Painting
 * draws only the centred icon, and the focus ring is told kRound so it follows the same outline.
 */
#include "ui/kit/HVRoundButton.h"

#include "ui/kit/HVFocusRing.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace hv::ui {

HVRoundButton::HVRoundButton(QWidget* parent) : QPushButton(parent) {
    setFlat(true);
    // The pointing hand only where a click does something.
    setMouseTracking(true);
    HVFocusRing::setCornerRadius(this, HVFocusRing::kRound);
}

bool HVRoundButton::showsFocusRing() const {
    return HVFocusRing::showsAround(this);
}

QPainterPath HVRoundButton::shape() const {
    const QRectF area(rect());
    const qreal radius = std::min(area.width(), area.height()) / 2;
    QPainterPath path;
    path.addRoundedRect(area, radius, radius);
    return path;
}

bool HVRoundButton::hitButton(const QPoint& pos) const {
    // Adding half a pixel tests the centre of the pixel at pos rather than its top-left corner.
    return shape().contains(QPointF(pos) + QPointF(0.5, 0.5));
}

void HVRoundButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!icon().isNull()) {
        // The icon is never drawn larger than the button and is centred in it.
        QRect area(QPoint(), iconSize().boundedTo(size()));
        area.moveCenter(rect().center());
        icon().paint(&painter, area, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled,
                     isChecked() ? QIcon::On : QIcon::Off);
    }
}

void HVRoundButton::mouseMoveEvent(QMouseEvent* event) {
    // Mouse tracking delivers moves with no button held, so the cursor changes the moment the
    // pointer crosses the round edge.
    setCursor(hitButton(event->position().toPoint()) ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QPushButton::mouseMoveEvent(event);
}

} // namespace hv::ui
