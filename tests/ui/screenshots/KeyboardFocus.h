#pragma once
// A shot of a control as the keyboard reaches it: the shot's window active, and the focus brought to
// the control by Tab, so that the focus ring (which waits for keyboard use) is drawn.

#include "ui/kit/HVFocusRing.h"

#include <QApplication>
#include <QWidget>

namespace hv::screenshots {

inline void focusByTab(QWidget* control) {
    // The ring follows the focus only once the application's follower is there: a shot rendered on
    // its own has no screen before it that made it.
    ui::HVFocusRing::follow();
    QWidget* window = control->window();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    // The activation may have given the control the focus already, and not from the keyboard.
    control->clearFocus();
    control->setFocus(Qt::TabFocusReason);
}

} // namespace hv::screenshots
