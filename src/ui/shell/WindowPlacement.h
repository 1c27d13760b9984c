#pragma once

#include "ui/shell/HVViewController.h"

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

class ViewController;

// Where the main window sits and how large it is. Each screen comes at its own designed size, no
// larger than the area the desktop leaves on the screen it is on, and the window always lies whole
// there. The sign-in screens open in the middle of the screen. The dashboard opens in the middle the
// first time and then where the user last put it: its place is kept in the settings for the next
// launch (when that place is still on a screen).
class WindowPlacement final : public QObject {
    Q_OBJECT
public:
    // The top-left corner of the dashboard's frame.
    static constexpr const char* kXKey = "HVWindowX";
    static constexpr const char* kYKey = "HVWindowY";

    WindowPlacement(QMainWindow& window, SettingsStore& settings);

    // `frame` no larger than `available` and moved the least that puts it whole inside.
    static QRect fitted(QRect frame, const QRect& available);

    // Before the first show: in the middle of the primary screen.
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
    // The window's minimum: the shown screen's, no larger than `screen` leaves.
    void limitMinimum(QScreen* screen);
    // Once the window manager has drawn the frame, the place is fitted again with it.
    void fitFrameOnce();
    // Larger than the sign-in form: the dashboard, whose place is the one kept.
    static bool keepsPlace(QSize designed);
    void save();

    QMainWindow& window_;
    SettingsStore& settings_;
    QTimer saveLater_;
    QSize shown_; // the designed size of the screen shown now
    QSize minimum_{HVViewController::kFormSize.width(), HVViewController::kMinimumHeight};
    bool frameUnknown_ = false;
};

} // namespace hv::ui
