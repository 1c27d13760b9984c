#pragma once
// A button whose shape is round: a circle when it is square, a pill otherwise (the corner radius is
// half the shorter side). It answers the pointer inside that shape only and draws its icon centred;
// the application's focus ring follows its shape.

#include <QPushButton>

namespace hv::ui {

class HVRoundButton : public QPushButton {
    Q_OBJECT
public:
    explicit HVRoundButton(QWidget* parent = nullptr);

    bool showsFocusRing() const;
    // Where the button answers the pointer.
    QPainterPath shape() const;

protected:
    bool hitButton(const QPoint& pos) const override;
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
};

} // namespace hv::ui
