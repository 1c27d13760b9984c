#pragma once
// Tells a screen reader what changed where the focus is not: a status that a label shows but nobody
// would hear, because a screen reader speaks only what happens at the focus.
//
// An invisible child of the window that assistive technology meets as a notification named by the
// last announcement. Each announcement shows it anew, and the desktop's bus reports a notification that
// becomes showing, which screen readers speak at once (Orca among them), the way they speak a desktop
// notification. Where Qt has an announcement of its own (6.8 and later) that is sent too. Nothing is
// announced while the window is hidden: the tray's tool tip says the status there.

#include <QString>
#include <QWidget>

namespace hv::ui {

class HVAnnouncer final : public QWidget {
    Q_OBJECT
public:
    explicit HVAnnouncer(QWidget* parent);

    // Empty text and a repeat of the last announcement while it is still the news say nothing.
    void announce(const QString& text);
    QString lastAnnouncement() const { return last_; }

private:
    QString last_;
};

} // namespace hv::ui
