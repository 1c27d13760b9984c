// The Halvern application: the tray icon and the main window over the coordinator.
#include "app/HVAlert.h"
#include "app/HVAppManager.h"
#include "app/LeftBehindCleanup.h"
#include "common/Log.h"
#include "common/StandardOptions.h"
#include "foundation/HVLogger.h"
#include "ui/shell/AfterFirstPaint.h"
#include "ui/shell/AppDelegate.h"
#include "ui/shell/HVApplicationStyle.h"
#include "ui/shell/MessageBox.h"
#include "ui/shell/RunningInstance.h"
#include "ui/shell/SystemQuit.h"

#include <QApplication>

int main(int argc, char** argv) {
    // Answered before anything starts: no display, no second instance, no coordinator.
    if (const auto status = hv::StandardOptions::answer(
            argc, argv, "",
            "Halvern connects this computer to the Halvern VPN service over WireGuard. It starts into the "
            "system tray; a second launch shows the window of the one running."))
        return *status;
    QApplication app(argc, argv);
    // Before any widget, so that every widget is made under it.
    QApplication::setStyle(new hv::ui::HVApplicationStyle);
    QApplication::setApplicationName(QStringLiteral("Halvern"));
    // Closing the window leaves the application running in the tray (where there is one).
    QApplication::setQuitOnLastWindowClosed(false);
    // A second launch shows the running instance's window instead of starting another coordinator.
    hv::ui::RunningInstance instance;
    if (!instance.claim())
        return 0;
    // Signals take the quit road (the tunnel comes down before the process); one that comes during
    // the start waits for it.
    hv::ui::SystemQuit systemQuit;
    // The coordinator logs from its first moment, so logging is set up before it.
    hv::HVLogger::shared();

    // What an earlier run left (killed, crashed, the power cut) is put back before the coordinator
    // reads the tunnel's state, so that the first status shown is the true one.
    if (instance.isSole())
        hv::LeftBehindCleanup().runIfNeeded();
    else
        hv::logWarning("[LeftBehindCleanup] -> another Halvern of this user may be running; nothing is "
                       "cleaned up at start");

    hv::ui::MessageBox messageBox;
    hv::HVAlert alert(&messageBox);
    hv::HVAppManager appManager(hv::HVAppEnvironment::system(), alert);
    hv::ui::AppDelegate delegate(appManager, messageBox);
    delegate.applicationDidFinishLaunching();
    // Watching the network loads a plugin that talks D-Bus to NetworkManager; the first window
    // needs none of it, so it waits until that window is on screen.
    hv::ui::afterFirstPaint(delegate.window(), [&appManager] { appManager.reachability().start(); });
    delegate.endOnSystemQuit(systemQuit);
    QObject::connect(&instance, &hv::ui::RunningInstance::reopenRequested, &delegate, [&delegate] {
        hv::logInfo("[AppDelegate] -> a later launch asked for the window");
        delegate.applicationShouldHandleReopen();
    });
    const int status = QApplication::exec();
    hv::LogDispatcher::shared().flush();
    return status;
}
