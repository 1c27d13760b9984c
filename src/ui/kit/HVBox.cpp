/*
 * Each setter stores its value and repaints. paintEvent fills the rounded shape and strokes it
 * only when the border has both a width and some opacity.
 */
#include "ui/kit/HVBox.h"

#include "ui/kit/HVAccessibility.h"

#include <QPainter>
#include <QPainterPath>

namespace hv::ui {

HVBox::HVBox(QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::NoFrame);
    HVAccessibility::install();
}

void HVBox::setFillColor(const QColor& color) {
    fillColor_ = color;
    update();
}
void HVBox::setBorderColor(const QColor& color) {
    borderColor_ = color;
    update();
}
void HVBox::setBorderWidth(qreal width) {
    borderWidth_ = std::max<qreal>(0, width);
    update();
}
void HVBox::setCornerRadius(qreal radius) {
    cornerRadius_ = std::max<qreal>(0, radius);
    update();
}

void HVBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen is centred on the path, so the shape is inset by half the border width. For example, a
    // 2-pixel border on a 100-pixel box runs from 1 to 99 and stays inside the widget.
    qreal inset = borderWidth_ / 2;
    QRectF frame = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    QPainterPath shape;
    shape.addRoundedRect(frame, cornerRadius_, cornerRadius_);
    painter.fillPath(shape, fillColor_);
    if (borderWidth_ > 0 && borderColor_.alpha() > 0) {
        painter.setPen(QPen(borderColor_, borderWidth_));
        painter.drawPath(shape);
    }
}

} // namespace hv::ui
