#include "ui/dashboard/panel/HVPanelStyle.h"

#include "ui/kit/HVColors.h"
#include "ui/kit/HVFonts.h"

#include <QLabel>
#include <QPalette>

namespace hv::ui {

void HVPanelStyle::title(QLabel* label, int pointSize) {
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
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

} // namespace hv::ui
