/*
 * Gives a box a black, centred drop shadow whose strength follows the pointer. Enter and leave
 * events set the inside flag, and each change recolours the one shadow effect the box owns and
 * repaints.
 */
#include "ui/kit/HVRoundedHoverableBox.h"

#include <QGraphicsDropShadowEffect>

namespace hv::ui {

HVRoundedHoverableBox::HVRoundedHoverableBox(QWidget* parent)
    : HVBox(parent), shadow_(new QGraphicsDropShadowEffect(this)) {
    shadow_->setBlurRadius(kShadowRadius);
    shadow_->setOffset(0, 0);
    setGraphicsEffect(shadow_);
    setAttribute(Qt::WA_Hover);
    // Gives the effect its resting colour; until this runs the shadow has the effect's own default
    // colour.
    setMouseInside(false);
}

// Read back from the effect's colour, so it reports what is drawn: 0.08 at rest, 0.15 under the
// pointer.
qreal HVRoundedHoverableBox::shadowOpacity() const {
    return shadow_->color().alphaF();
}

void HVRoundedHoverableBox::setMouseInside(bool inside) {
    mouseInside_ = inside;
    QColor colour(Qt::black);
    colour.setAlphaF(float(inside ? kHoverShadowOpacity : kRestShadowOpacity));
    shadow_->setColor(colour);
    update();
}

void HVRoundedHoverableBox::enterEvent(QEnterEvent* event) {
    HVBox::enterEvent(event);
    setMouseInside(true);
}

void HVRoundedHoverableBox::leaveEvent(QEvent* event) {
    HVBox::leaveEvent(event);
    setMouseInside(false);
}

} // namespace hv::ui
