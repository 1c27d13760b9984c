/*
 * Gives the box a 1-pixel border that an event filter on the subview colours with the palette's
 * highlight on Enter and clears on Leave.
 */
#include "ui/kit/HVCredentialBox.h"

#include <QEvent>

namespace hv::ui {

HVCredentialBox::HVCredentialBox(QWidget* parent) : HVBox(parent) {
    setBorderWidth(1);
    setBorderColor(Qt::transparent);
}

void HVCredentialBox::setSubview(QWidget* subview) {
    // The filter comes off the old subview first, so its hover no longer recolours this border.
    if (subview_)
        subview_->removeEventFilter(this);
    subview_ = subview;
    if (subview_) {
        subview_->setAttribute(Qt::WA_Hover);
        subview_->installEventFilter(this);
    }
}

bool HVCredentialBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == subview_) {
        if (event->type() == QEvent::Enter)
            setBorderColor(palette().color(QPalette::Highlight));
        else if (event->type() == QEvent::Leave)
            setBorderColor(Qt::transparent);
    }
    return HVBox::eventFilter(watched, event);
}

} // namespace hv::ui
