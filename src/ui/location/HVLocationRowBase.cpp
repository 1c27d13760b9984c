#include "ui/location/HVLocationRowBase.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace hv::ui {

void HVLocationRowBase::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit clicked();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void HVLocationRowBase::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        emit clicked();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void HVLocationRowBase::paintCard(QWidget* container, const QColor& fill, int shadowRadius) {
    if (!container) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(container->geometry()).adjusted(0.5, 0.5, -0.5, -0.5);
    constexpr qreal corner = 8;
    // A few widening, fading outlines stand in for a blurred shadow, offset downwards a little.
    const int rings = qMax(1, shadowRadius / 4);
    for (int i = rings; i >= 1; --i) {
        QPainterPath ring;
        ring.addRoundedRect(card.adjusted(-i, -i + 2, i, i + 2), corner + i, corner + i);
        painter.fillPath(ring, QColor(0, 0, 0, 4));
    }
    QPainterPath path;
    path.addRoundedRect(card, corner, corner);
    painter.fillPath(path, fill);
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1.5));
        painter.drawPath(path);
    }
}

} // namespace hv::ui
