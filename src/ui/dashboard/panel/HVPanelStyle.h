#pragma once
// The text styles the control panel's views share, from the kit's font and named colours.

class QLabel;
class QWidget;
class QColor;

namespace hv::ui {

class HVPanelStyle {
public:
    static void title(QLabel* label, int pointSize);
    static void primary(QLabel* label, int pointSize);
    static void secondary(QLabel* label, int pointSize);
    static void setTextColor(QWidget* widget, const QColor& color);
    // The white card with its hairline border that the panel's boxes are drawn as (from paintEvent).
    static void paintCard(QWidget* widget, double radius);
};

} // namespace hv::ui
