#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QTimer>

class QMainWindow;
class QScreen;

namespace hv {
class SettingsStore;
}

namespace hv::ui {

class HVViewController;
class ViewController;

// Where the main window sits and how large it is. Each screen comes at its own designed size and the
// window always lies whole on the screen it is on: the dashboard grows around the window's centre,
// the sign-in form after a sign-out comes back centred. The window's place is kept in the settings,
// so the next launch opens where the user left it (when that is still on a screen).
class WindowPlacement final : public QObject {
    Q_OBJECT
public:
    // The top-left corner of the window's frame.
    static constexpr const char* kXKey = "HVWindowX";
    static constexpr const char* kYKey = "HVWindowY";

    WindowPlacement(QMainWindow& window, SettingsStore& settings);

    // `frame` no larger than `available` and moved the least that puts it whole inside.
    static QRect fitted(QRect frame, const QRect& available);

    // Before the first show: around the centre kept from the last run when a screen holds it,
    // else in the middle of the primary screen.
    void restore(QSize content);
    // Resizes the window for each screen the root shows.
    void follow(ViewController& root);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void screenShown(HVViewController* screen);
    // The window's frame for `content`, at its size now and around `centre`.
    QSize windowSize(QSize content) const;
    QRect around(QPoint centre, QSize content) const;
    void place(const QRect& frame, QScreen* screen);
    void save();

    QMainWindow& window_;
    SettingsStore& settings_;
    QTimer saveLater_;
};

} // namespace hv::ui
