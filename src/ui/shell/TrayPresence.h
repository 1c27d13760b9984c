#pragma once

#include <QObject>

namespace hv::ui {

// Whether the desktop shows tray icons. Many desktops have no tray host (GNOME without an
// extension); there the main window is the application's only door, so closing it quits.
class TrayPresence : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool available() const = 0;

signals:
    // A tray host came or went while the application runs.
    void availabilityChanged(bool available);
};

// The desktop's own answer: Qt's, re-read whenever a StatusNotifierItem host registers or leaves
// the session bus.
class TrayPresenceSystem final : public TrayPresence {
    Q_OBJECT
public:
    explicit TrayPresenceSystem(QObject* parent = nullptr);
    bool available() const override;

private:
    bool last_ = false;
};

} // namespace hv::ui
