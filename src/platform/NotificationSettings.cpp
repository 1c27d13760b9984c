/*
 * Maps XDG_CURRENT_DESKTOP to the command that opens that desktop's notification settings, looking
 * up each candidate program on PATH. open() starts the result detached, so the settings window is
 * not a child this process waits on.
 */
#include "platform/NotificationSettings.h"

#include <QProcess>
#include <QStandardPaths>
#include <array>

namespace hv {

namespace {

struct Desktop {
    const char* name;                    // as XDG_CURRENT_DESKTOP names it, lower case
    std::array<const char*, 2> programs; // the first one installed is run
    const char* argument;                // nullptr: none
};

// Plasma 5 ships "systemsettings5" on some distributions and "systemsettings" on others.
constexpr std::array kDesktops{
    Desktop{"gnome", {"gnome-control-center", nullptr}, "notifications"},
    Desktop{"unity", {"gnome-control-center", nullptr}, "notifications"},
    Desktop{"kde", {"systemsettings", "systemsettings5"}, "kcm_notifications"},
    Desktop{"xfce", {"xfce4-notifyd-config", nullptr}, nullptr},
    Desktop{"x-cinnamon", {"cinnamon-settings", nullptr}, "notifications"},
    Desktop{"mate", {"mate-notification-properties", nullptr}, nullptr},
    Desktop{"lxqt", {"lxqt-config-notificationd", nullptr}, nullptr},
};

} // namespace

QStringList NotificationSettings::command(const QByteArray& currentDesktop) {
    // Desktop names are tried in the variable's order, and the first with an installed program
    // wins. For example, "ubuntu:GNOME" lowers to ubuntu and gnome; ubuntu matches no entry, and
    // gnome gives the found path of gnome-control-center plus "notifications".
    for (const QByteArray& name : currentDesktop.toLower().split(':'))
        for (const Desktop& desktop : kDesktops) {
            if (name != desktop.name)
                continue;
            for (const char* program : desktop.programs) {
                // Unused slots in the two-program array are null.
                if (!program)
                    continue;
                const QString path = QStandardPaths::findExecutable(QString::fromLatin1(program));
                if (path.isEmpty())
                    continue;
                QStringList argv{path};
                // Desktops whose program needs no argument run it bare.
                if (desktop.argument)
                    argv << QString::fromLatin1(desktop.argument);
                return argv;
            }
        }
    return {};
}

QStringList NotificationSettings::command() {
    return command(qgetenv("XDG_CURRENT_DESKTOP"));
}

bool NotificationSettings::open() {
    const QStringList argv = command();
    // The empty check keeps first() off an empty list; startDetached answers false when the
    // program cannot be started.
    return !argv.isEmpty() && QProcess::startDetached(argv.first(), argv.mid(1));
}

} // namespace hv
