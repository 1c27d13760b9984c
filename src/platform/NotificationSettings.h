#pragma once

#include <QByteArray>
#include <QStringList>

namespace hv {

// The running desktop's own notification settings, where the user allows or silences notifications:
// the program that opens them on GNOME, KDE Plasma, Xfce, Cinnamon, MATE and LXQt, found on PATH.
// Elsewhere, or with that program missing, there is nothing to open and no button should offer it.
class NotificationSettings {
public:
    // The argument vector that opens them; empty when none is known or installed. `currentDesktop`
    // is XDG_CURRENT_DESKTOP's form: names separated by ':', letter case ignored.
    static QStringList command(const QByteArray& currentDesktop);
    static QStringList command();
    // Starts the command detached; false when there is none or it could not start.
    static bool open();
};

} // namespace hv
