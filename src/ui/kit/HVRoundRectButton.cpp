/*
 * A rounded-rectangle push button with its own enabled state, buttonEnabled_, kept apart from
 * Qt's, which stays on so the button remains in the focus chain. Mouse and key handlers replace
 * the base press tracking: a press only sets pressed_, and a release on an enabled, pressed button
 * calls click(). Every setter stores its value and repaints through changed(). paintEvent()
 * derives fill, border and text colours from buttonEnabled_ and pressed_.
 */
#include "ui/kit/HVRoundRectButton.h"

#include "ui/kit/HVAccessibility.h"
#include "ui/kit/HVFocusRing.h"
#include "ui/kit/HVFonts.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace hv::ui {

HVRoundRectButton::HVRoundRectButton(QWidget* parent) : HVRoundRectButton(QString(), parent) {}

HVRoundRectButton::HVRoundRectButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    setFont(HVFonts::inter(13, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    HVAccessibility::install();
    // The focus ring's corners follow the button's; setRadius() sends the radius again when it
    // changes.
    HVFocusRing::setCornerRadius(this, effectiveRadius());
}

void HVRoundRectButton::changed() {
    update();
}

void HVRoundRectButton::setRadius(qreal radius) {
    radius_ = radius;
    HVFocusRing::setCornerRadius(this, effectiveRadius());
    changed();
}
void HVRoundRectButton::setBackgroundColor(const QColor& color) {
    backgroundColor_ = color;
    changed();
}
void HVRoundRectButton::setEnabledTextColor(const QColor& color) {
    // An invalid colour clears the override, so currentTextColor() falls back to the palette's
    // button text colour.
    enabledTextColor_ = color.isValid() ? std::optional(color) : std::nullopt;
    changed();
}
void HVRoundRectButton::setDisabledColor(const QColor& color) {
    disabledColor_ = color;
    changed();
}
void HVRoundRectButton::setDisabledBorderColor(const QColor& color) {
    disabledBorderColor_ = color;
    changed();
}
void HVRoundRectButton::setDisabledTextColor(const QColor& color) {
    disabledTextColor_ = color.isValid() ? std::optional(color) : std::nullopt;
    changed();
}
void HVRoundRectButton::setButtonEnabled(bool enabled) {
    buttonEnabled_ = enabled;
    // Dropping pressed_ means a key released after re-enabling does not fire a press begun before
    // disabling.
    if (!enabled)
        pressed_ = false;
    changed();
    // The event only names the flag that changed; assistive technology then asks the button for
    // its state.
    if (QAccessible::isActive()) {
        // Qt's enabled state stays on so the button keeps its place in the focus chain: the bus
        // learns this one from the button itself.
        QAccessible::State disabled;
        disabled.disabled = true;
        QAccessibleStateChangeEvent event(this, disabled);
        QAccessible::updateAccessibility(&event);
    }
}

QColor HVRoundRectButton::currentFill() const {
    if (!buttonEnabled_)
        return disabledColor_;
    QColor fill = backgroundColor_;
    // The pressed look multiplies the fill's alpha by kPressedAlpha, so a partly transparent fill
    // fades by the same factor.
    if (pressed_)
        fill.setAlphaF(float(fill.alphaF() * kPressedAlpha));
    return fill;
}

QColor HVRoundRectButton::currentTextColor() const {
    const auto& chosen = buttonEnabled_ ? enabledTextColor_ : disabledTextColor_;
    return chosen.value_or(palette().color(QPalette::ButtonText));
}

QSize HVRoundRectButton::sizeHint() const {
    QFontMetrics metrics(font());
    QSize text = metrics.size(Qt::TextShowMnemonic, this->text());
    int iconWidth = icon().isNull() ? 0 : iconSize().width() + 6;
    // Text plus the icon and a 6-pixel gap, with 32 pixels of padding across and 16 down, and
    // never under 32 high: 60x16 text with no icon gives 92x32.
    return QSize(text.width() + iconWidth + 32, std::max(text.height() + 16, 32));
}

void HVRoundRectButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    int border = currentBorderWidth();
    // The frame is inset by half the border so the stroke stays inside the widget; a 2-pixel
    // border insets it by 1.
    QRectF frame = QRectF(rect()).adjusted(border / 2.0, border / 2.0, -border / 2.0, -border / 2.0);
    // The radius is capped at half the shorter side: a 40-high button asked for 30 gets 20.
    qreal r = std::min(effectiveRadius(), std::min(frame.width(), frame.height()) / 2);
    QPainterPath shape;
    shape.addRoundedRect(frame, r, r);
    painter.fillPath(shape, currentFill());
    if (border > 0) {
        painter.setPen(QPen(disabledBorderColor_, border));
        painter.drawPath(shape);
    }

    // Eight pixels of padding on the left and right.
    QRect content = rect().adjusted(8, 0, -8, 0);
    painter.setPen(currentTextColor());
    painter.setFont(font());
    if (!icon().isNull()) {
        QFontMetrics metrics(font());
        // Icon and text are centred as one group; the icon sits 1 pixel low, and the text starts 6
        // pixels past the icon's right edge and is not elided.
        int textWidth = text().isEmpty() ? 0 : metrics.horizontalAdvance(text()) + 6;
        int total = iconSize().width() + textWidth;
        QRect iconRect(content.center().x() - total / 2, content.center().y() - iconSize().height() / 2 + 1,
                       iconSize().width(), iconSize().height());
        icon().paint(&painter, iconRect);
        content.setLeft(iconRect.right() + 7);
        painter.drawText(content, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextShowMnemonic, text());
    } else {
        // Without an icon the text is elided on the right to fit inside the padding.
        QString shown = QFontMetrics(font()).elidedText(text(), Qt::ElideRight, content.width());
        painter.drawText(content, Qt::AlignCenter | Qt::TextShowMnemonic, shown);
    }
}

void HVRoundRectButton::mousePressEvent(QMouseEvent* event) {
    // The base tracking loop is replaced: press only shows the pressed look.
    event->accept();
    if (event->button() != Qt::LeftButton || !buttonEnabled_)
        return;
    pressed_ = true;
    update();
}

// Accepted and ignored so the base class does not track whether the pointer stays inside.
void HVRoundRectButton::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
}

void HVRoundRectButton::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    // Other buttons and a disabled state do nothing; a release on an enabled button clicks even
    // when no press set pressed_ first.
    if (event->button() != Qt::LeftButton || !buttonEnabled_)
        return;
    // The action goes out wherever the pointer is released.
    click();
    pressed_ = false;
    update();
}

void HVRoundRectButton::keyPressEvent(QKeyEvent* event) {
    // Space, Return and Enter all press the button; any other key goes to the base class.
    bool activates =
        event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (!activates) {
        QPushButton::keyPressEvent(event);
        return;
    }
    event->accept();
    // Auto-repeat presses do not press it again.
    if (buttonEnabled_ && !event->isAutoRepeat()) {
        pressed_ = true;
        update();
    }
}

void HVRoundRectButton::keyReleaseEvent(QKeyEvent* event) {
    bool activates =
        event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (!activates) {
        QPushButton::keyReleaseEvent(event);
        return;
    }
    event->accept();
    // A click needs a press that set pressed_, so a key released here after being pressed on
    // another widget does nothing.
    if (!buttonEnabled_ || event->isAutoRepeat() || !pressed_)
        return;
    click();
    pressed_ = false;
    update();
}

} // namespace hv::ui
