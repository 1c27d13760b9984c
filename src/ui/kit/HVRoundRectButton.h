#pragma once
// A rounded, filled push button with an enabled state of its own (`isButtonEnabled`), separate from
// QWidget's: a button that is "not enabled" here still takes the pointer (so it can show it is
// unavailable) but shows no pressed look and never sends its action. Its action is clicked(), sent on
// release wherever the pointer is then, while enabled.
//
// Forms set the looks through the properties; every change redraws at once.

#include <QColor>
#include <QPushButton>
#include <optional>

namespace hv::ui {

class HVRoundRectButton : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(qreal radius READ radius WRITE setRadius)
    Q_PROPERTY(QColor backgroundColor READ backgroundColor WRITE setBackgroundColor)
    Q_PROPERTY(QColor enabledTextColor READ enabledTextColorOrInvalid WRITE setEnabledTextColor)
    Q_PROPERTY(QColor disabledColor READ disabledColor WRITE setDisabledColor)
    Q_PROPERTY(QColor disabledBorderColor READ disabledBorderColor WRITE setDisabledBorderColor)
    Q_PROPERTY(QColor disabledTextColor READ disabledTextColorOrInvalid WRITE setDisabledTextColor)
    Q_PROPERTY(bool isButtonEnabled READ isButtonEnabled WRITE setButtonEnabled)
public:
    // Corner radius used when `radius` is 0 or less.
    static constexpr qreal kDefaultRadius = 5;
    // Alpha of the background while pressed.
    static constexpr qreal kPressedAlpha = 0.4;

    explicit HVRoundRectButton(QWidget* parent = nullptr);
    explicit HVRoundRectButton(const QString& text, QWidget* parent = nullptr);

    qreal radius() const { return radius_; }
    void setRadius(qreal radius);
    qreal effectiveRadius() const { return radius_ > 0 ? radius_ : kDefaultRadius; }

    QColor backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(const QColor& color);
    std::optional<QColor> enabledTextColor() const { return enabledTextColor_; }
    void setEnabledTextColor(const QColor& color); // an invalid colour unsets it
    QColor disabledColor() const { return disabledColor_; }
    void setDisabledColor(const QColor& color);
    QColor disabledBorderColor() const { return disabledBorderColor_; }
    void setDisabledBorderColor(const QColor& color);
    std::optional<QColor> disabledTextColor() const { return disabledTextColor_; }
    void setDisabledTextColor(const QColor& color); // an invalid colour unsets it

    bool isButtonEnabled() const { return buttonEnabled_; }
    void setButtonEnabled(bool enabled);

    // What is drawn now: fill, border (width 0 = none), text colour.
    QColor currentFill() const;
    int currentBorderWidth() const { return buttonEnabled_ ? 0 : 1; }
    QColor currentTextColor() const;
    bool isShowingPressed() const { return pressed_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    QColor enabledTextColorOrInvalid() const { return enabledTextColor_.value_or(QColor()); }
    QColor disabledTextColorOrInvalid() const { return disabledTextColor_.value_or(QColor()); }
    void changed();

    qreal radius_ = 0;
    QColor backgroundColor_ = Qt::transparent;
    std::optional<QColor> enabledTextColor_;
    QColor disabledColor_ = Qt::transparent;
    QColor disabledBorderColor_ = Qt::transparent;
    std::optional<QColor> disabledTextColor_;
    bool buttonEnabled_ = true;
    bool pressed_ = false;
};

} // namespace hv::ui
