#include "ui/shell/HVDockIcon.h"

#include <QWidget>

namespace hv::ui {

void HVDockIcon::apply(QWidget* mainWindow, bool shown) {
    if (!mainWindow)
        return;
    // The window's type is a field, not a flag (a tool window is a window with more bits set), and
    // setting it hides the window and maps it again. A window mapped, withdrawn and mapped again before
    // the window manager has answered may never be shown, so an unchanged type is left alone.
    const Qt::WindowFlags flags = mainWindow->windowFlags();
    const Qt::WindowType type = shown ? Qt::Window : Qt::Tool;
    if ((flags & Qt::WindowType_Mask) == type)
        return;
    const bool visible = mainWindow->isVisible();
    mainWindow->setWindowFlags((flags & ~Qt::WindowType_Mask) | type);
    if (visible)
        mainWindow->show();
}

} // namespace hv::ui
