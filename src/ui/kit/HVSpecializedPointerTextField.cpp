/*
 * Draws a text field's caret itself. A proxy style reports a zero caret width so QLineEdit paints
 * none, and paintEvent adds a 1-pixel line in `pointerColor_`. A timer flips `caretOn_` to make it
 * blink, and focus, key and mouse events restart the blink with the caret shown.
 */
#include "ui/kit/HVSpecializedPointerTextField.h"

#include "ui/kit/HVFonts.h"

#include <QApplication>
#include <QPainter>
#include <QProxyStyle>

namespace hv::ui {

namespace {

// QLineEdit paints its caret in the text colour; with a zero-width caret it paints none, and the
// field paints its own in `pointerColor`.
class NoCaretStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        if (metric == PM_TextCursorWidth)
            return 0;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

} // namespace

HVSpecializedPointerTextField::HVSpecializedPointerTextField(QWidget* parent) : QLineEdit(parent) {
    // The proxy wraps a new style of the app's current kind, so everything but the caret looks as
    // before. Parenting it to the field deletes it with the field.
    auto* style = new NoCaretStyle(QApplication::style()->name());
    style->setParent(this);
    setStyle(style);
    setFont(HVFonts::inter(13));
    // Each timeout flips the caret, so half the flash time gives one on-off cycle per flash time:
    // 1000 ms toggles every 500 ms. A flash time of 0 or less leaves the interval at 0,
    // restartBlink never starts the timer, and the caret stays on.
    int flash = QApplication::cursorFlashTime();
    if (flash > 0)
        blink_.setInterval(flash / 2);
    connect(&blink_, &QTimer::timeout, this, [this] {
        caretOn_ = !caretOn_;
        update();
    });
}

void HVSpecializedPointerTextField::setPointerColor(const QColor& color) {
    pointerColor_ = color;
    update();
}

void HVSpecializedPointerTextField::restartBlink() {
    caretOn_ = true;
    if (hasFocus() && blink_.interval() > 0)
        blink_.start();
    update();
}

void HVSpecializedPointerTextField::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    restartBlink();
}

void HVSpecializedPointerTextField::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    blink_.stop();
    update();
}

void HVSpecializedPointerTextField::keyPressEvent(QKeyEvent* event) {
    QLineEdit::keyPressEvent(event);
    restartBlink();
}

void HVSpecializedPointerTextField::mousePressEvent(QMouseEvent* event) {
    QLineEdit::mousePressEvent(event);
    restartBlink();
}

void HVSpecializedPointerTextField::paintEvent(QPaintEvent* event) {
    QLineEdit::paintEvent(event);
    if (!hasFocus() || !caretOn_ || isReadOnly() || hasSelectedText())
        return;
    QRect caret = cursorRect();
    QPainter painter(this);
    // A 1-pixel line at the horizontal middle of the rectangle QLineEdit reports for its caret.
    int x = caret.center().x();
    painter.fillRect(QRect(x, caret.top(), 1, caret.height()), pointerColor_);
}

} // namespace hv::ui
