#pragma once
// A box that takes every click itself, so nothing behind it receives one.

#include "ui/kit/HVBox.h"

#include <QPointer>

namespace hv::ui {

class HVClickableBox;

class HVClickableBoxDelegate {
public:
    virtual ~HVClickableBoxDelegate() = default;
    virtual void onClick(HVClickableBox* sender) = 0;
};

class HVClickableBox : public HVBox {
    Q_OBJECT
public:
    explicit HVClickableBox(QWidget* parent = nullptr);

    // Kept for whoever wants to hear of clicks; the box itself never calls it.
    HVClickableBoxDelegate* delegate = nullptr;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

} // namespace hv::ui
