/*
 * A flat, text-only push button that underlines its font while the pointer is over it. paintEvent
 * draws just the text, centred and dimmed while held down, plus the style's focus frame when the
 * button has focus.
 */
#include "ui/kit/HVUnderlinedButton.h"

#include "ui/kit/HVFonts.h"

#include <QPainter>
#include <QStyleOptionFocusRect>
#include <QStylePainter>

namespace hv::ui {

HVUnderlinedButton::HVUnderlinedButton(QWidget* parent) : HVUnderlinedButton(QString(), parent) {}

HVUnderlinedButton::HVUnderlinedButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setFont(HVFonts::inter(13));
    setAttribute(Qt::WA_Hover);
}

// The underline is part of the widget's font, which is the font paintEvent draws with.
void HVUnderlinedButton::setUnderlined(bool underlined) {
    QFont f = font();
    f.setUnderline(underlined);
    setFont(f);
    update();
}

void HVUnderlinedButton::enterEvent(QEnterEvent* event) {
    QPushButton::enterEvent(event);
    setUnderlined(true);
}

void HVUnderlinedButton::leaveEvent(QEvent* event) {
    QPushButton::leaveEvent(event);
    setUnderlined(false);
}

QSize HVUnderlinedButton::sizeHint() const {
    QSize text = fontMetrics().size(Qt::TextShowMnemonic, this->text());
    // The text's size plus 8 pixels each way, a 4-pixel margin on every side.
    return text + QSize(8, 8);
}

void HVUnderlinedButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QColor colour = palette().color(QPalette::ButtonText);
    // While held down, the text colour drops to 60% alpha.
    if (isDown())
        colour.setAlphaF(0.6f);
    painter.setPen(colour);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextShowMnemonic, text());
    if (hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, option);
    }
}

} // namespace hv::ui
