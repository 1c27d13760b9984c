#pragma once
// A box with a soft light-grey shadow all round (opacity 0.25, blur radius 20, no offset). Give its
// parent room around it for the shadow.

#include "ui/kit/HVBox.h"

namespace hv::ui {

class HVRoundedBox : public HVBox {
    Q_OBJECT
public:
    static constexpr qreal kShadowOpacity = 0.25;
    static constexpr qreal kShadowRadius = 20;

    explicit HVRoundedBox(QWidget* parent = nullptr);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

} // namespace hv::ui
