/*
 * Static helpers that give panel labels the kit's Inter font at a set weight and a named text
 * colour, and paint the white rounded card the panel boxes are drawn as.
 */
#include "ui/dashboard/panel/HVPanelStyle.h"

#include "ui/kit/HVColors.h"
#include "ui/kit/HVFonts.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

namespace hv::ui {

void HVPanelStyle::title(QLabel* label, int pointSize) {
    // Title is DemiBold and primary Medium; secondary keeps the font's default weight and takes
    // the secondary colour.
    label->setFont(HVFonts::inter(pointSize, QFont::DemiBold));
    setTextColor(label, HVColors::named("PrimaryTextColor", Qt::black));
}

void HVPanelStyle::primary(QLabel* label, int pointSize) {
    label->setFont(HVFonts::inter(pointSize, QFont::Medium));
    setTextColor(label, HVColors::named("PrimaryTextColor", Qt::black));
}

void HVPanelStyle::secondary(QLabel* label, int pointSize) {
    label->setFont(HVFonts::inter(pointSize));
    setTextColor(label, HVColors::named("SecondaryTextColor", Qt::darkGray));
}

void HVPanelStyle::setTextColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    // Both roles are set, so the colour holds whether the widget draws with WindowText, as a
    // QLabel does, or with Text.
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

void HVPanelStyle::paintCard(QWidget* widget, double radius) {
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    // Inset by half a pixel so the one-pixel antialiased border lands inside the widget.
    card.addRoundedRect(QRectF(widget->rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.fillPath(card, Qt::white);
    painter.setPen(HVColors::named("BoxBorderColor", QColor(0xdc, 0xe0, 0xea)));
    painter.drawPath(card);
}

} // namespace hv::ui
