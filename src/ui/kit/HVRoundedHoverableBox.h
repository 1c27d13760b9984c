#pragma once
// A box whose black shadow (blur radius 20, no offset) deepens while the pointer is over it:
// opacity 0.15 inside, 0.08 outside.

#include "ui/kit/HVBox.h"

class QGraphicsDropShadowEffect;

namespace hv::ui {

class HVRoundedHoverableBox : public HVBox {
    Q_OBJECT
public:
    static constexpr qreal kShadowRadius = 20;
    static constexpr qreal kHoverShadowOpacity = 0.15;
    static constexpr qreal kRestShadowOpacity = 0.08;

    explicit HVRoundedHoverableBox(QWidget* parent = nullptr);

    bool mouseInside() const { return mouseInside_; }
    qreal shadowOpacity() const;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setMouseInside(bool inside);

    bool mouseInside_ = false;
    QGraphicsDropShadowEffect* shadow_;
};

} // namespace hv::ui
