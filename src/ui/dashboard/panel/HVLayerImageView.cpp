/*
 * Paints one named kit image stretched over the whole widget, fetched at the widget's current size
 * and pixel ratio on every paint; the view passes mouse events through to what lies beneath.
 */
#include "ui/dashboard/panel/HVLayerImageView.h"

#include "ui/kit/HVImages.h"

#include <QPainter>

namespace hv::ui {

HVLayerImageView::HVLayerImageView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void HVLayerImageView::setImageName(const QString& name) {
    if (name == imageName_)
        return;
    imageName_ = name;
    update();
}

void HVLayerImageView::paintEvent(QPaintEvent*) {
    if (imageName_.isEmpty())
        return;
    QPixmap image = HVImages::pixmap(imageName_, size(), devicePixelRatioF(), Qt::IgnoreAspectRatio);
    if (image.isNull())
        return;
    QPainter painter(this);
    painter.drawPixmap(rect(), image);
}

} // namespace hv::ui
