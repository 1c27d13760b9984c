#include "ui/shell/HVDockIcon.h"

#include <QWidget>

namespace hv::ui {

void HVDockIcon::apply(QWidget* mainWindow, bool shown) {
    if (!mainWindow)
        return;
    // Changing a window flag hides the window: show it again when it was on screen.
    const bool visible = mainWindow->isVisible();
    mainWindow->setWindowFlag(Qt::Tool, !shown);
    if (visible)
        mainWindow->show();
}

} // namespace hv::ui
