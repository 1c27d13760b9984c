#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>

class QAbstractButton;
class QLabel;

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
    // The least of the screen the window may show: its designed width (the form's fields, the page's
    // card), and height for its title and first controls; the rest scrolls. A smaller screen gets what
    // it has.
    static constexpr int kMinimumHeight = 360;
    virtual QSize minimumContentSize() const { return {designedSize().width(), kMinimumHeight}; }

private:
    QPointer<QWidget> superViewController_;
};

// The progress screen laid over the window's content while something runs. It covers the content
// for the mouse and holds the keyboard focus, so neither a click nor a key (Tab, Return, a shortcut)
// reaches the screen under it; the focus goes back where it was when the overlay goes. A wait that
// lasts more than a moment says under the spinner what it waits for and offers Cancel (Escape too),
// which takes the keyboard so that a screen reader says both.
class HVProgressViewController final : public HVViewController {
    Q_OBJECT
public:
    explicit HVProgressViewController(QWidget* parent = nullptr);

    // Turns the spinner just below `anchor` (a screen's own button) instead of in the middle, where
    // it would cover a form's fields and labels. Without an anchor, or once it is gone: the middle.
    void placeSpinnerBelow(QWidget* anchor) {
        spinnerAnchor_ = anchor;
        placeWaitingText();
        update();
    }

    static constexpr std::chrono::milliseconds kMoment{3000};
    // After kMoment: "`awaited`" (or the keyring's text while the application waits for the keyring)
    // and, with `cancel`, a Cancel button that runs it.
    void tellAfterAMoment(const QString& awaited, std::function<void()> cancel);
    // What the wait says now; empty before the moment.
    QString waitingText() const;
    QAbstractButton* cancelButton() const;
    static QString keyringText();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QPointF spinnerCentre() const;
    void tell();
    void refreshWaitingText();
    void placeWaitingText();
    void cancel();

    QTimer spin_;
    QTimer moment_;
    QString awaited_;
    std::function<void()> cancel_;
    QLabel* waitingLabel_ = nullptr;
    QAbstractButton* cancelButton_ = nullptr;
    int angle_ = 0;
    QPointer<QWidget> spinnerAnchor_;
    QPointer<QWidget> focusBefore_;
};

} // namespace hv::ui
