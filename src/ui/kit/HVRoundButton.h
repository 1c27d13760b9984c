#pragma once
// A button whose shape is round: a circle when it is square, a pill otherwise (the corner radius is
// half the shorter side). It answers the pointer inside that shape only, draws its icon centred and,
// while the keyboard brought the focus to it, a ring that follows the shape. Focus that comes back
// when a window or dialog closes keeps the ring only if it had one before.

#include <QPushButton>

namespace hv::ui {

class HVRoundButton : public QPushButton {
    Q_OBJECT
public:
    explicit HVRoundButton(QWidget* parent = nullptr);

    bool showsFocusRing() const { return hasFocus() && keyboardFocus_; }
    // Where the button answers the pointer and the ring runs.
    QPainterPath shape() const;

protected:
    bool hitButton(const QPoint& pos) const override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    bool keyboardFocus_ = false;
};

} // namespace hv::ui
