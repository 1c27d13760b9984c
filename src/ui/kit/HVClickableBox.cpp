/*
 * Accepting both the press and the release stops them here, so no widget behind the box receives
 * them.
 */
#include "ui/kit/HVClickableBox.h"

#include <QMouseEvent>

namespace hv::ui {

HVClickableBox::HVClickableBox(QWidget* parent) : HVBox(parent) {}

void HVClickableBox::mousePressEvent(QMouseEvent* event) {
    event->accept();
}
void HVClickableBox::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
}

} // namespace hv::ui
