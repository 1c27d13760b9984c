#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace hv::ui {

class ViewController;

// Base of every screen of the main window. The root controller sets superViewController when it
// shows the screen; screens reach the progress overlay and the switching through it.
class HVViewController : public QWidget {
    Q_OBJECT
public:
    explicit HVViewController(QWidget* parent = nullptr);

    ViewController* superViewController() const;
    void setSuperViewController(ViewController* controller);

    // The control that takes the keyboard focus when the screen is shown; none means the first one
    // Tab reaches.
    virtual QWidget* initialFocus() const { return nullptr; }
    // The size the window takes for this screen; the sign-in and notification screens share the form's.
    static constexpr QSize kFormSize{420, 640};
    virtual QSize designedSize() const { return kFormSize; }

private:
    QPointer<QWidget> superViewController_;
};

// The progress screen laid over the window's content while something runs. It covers the content
// for the mouse and holds the keyboard focus, so neither a click nor a key (Tab, Return, a shortcut)
// reaches the screen under it; the focus goes back where it was when the overlay goes.
class HVProgressViewController final : public HVViewController {
    Q_OBJECT
public:
    explicit HVProgressViewController(QWidget* parent = nullptr);

    // Turns the spinner just below `anchor` (a screen's own button) instead of in the middle, where
    // it would cover a form's fields and labels. Without an anchor, or once it is gone: the middle.
    void placeSpinnerBelow(QWidget* anchor) {
        spinnerAnchor_ = anchor;
        update();
    }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer spin_;
    int angle_ = 0;
    QPointer<QWidget> spinnerAnchor_;
    QPointer<QWidget> focusBefore_;
};

} // namespace hv::ui
