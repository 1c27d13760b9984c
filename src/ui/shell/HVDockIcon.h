#pragma once

class QWidget;

namespace hv::ui {

// The desktop's counterpart of the dock icon: the main window's taskbar entry. Without one the window
// is a tool window, and the tray icon stays the way back to the application.
class HVDockIcon {
public:
    static void apply(QWidget* mainWindow, bool shown);
};

} // namespace hv::ui
