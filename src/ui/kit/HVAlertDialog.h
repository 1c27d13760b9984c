#pragma once
// The application's alert: a title, a message and one or two buttons in a dialog that looks like the
// rest of the application. The title is shown in the dialog itself (a window's title bar cuts long
// ones, and says only which application the alert is of), the message wraps at a reading width, the last
// button goes ahead and the other steps back. Enter presses the focused button (the one that goes ahead at
// first), Escape and the title bar's close the one that steps back (the only one when there is one), Tab
// moves between them. Screen readers meet an alert named by its title and described by its message.
//
// applyLook() gives any dialog of the application the same look: white and light whatever the
// desktop's theme, the interface font, the form style, and a title bar without minimise or maximise.

#include <QDialog>
#include <QList>
#include <QPointer>

class QAbstractButton;
class QLabel;

namespace hv::ui {

class HVRoundRectButton;

class HVAlertDialog final : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 460;
    // The narrowest an alert gets to stay within a small window.
    static constexpr int kMinimumWidth = 320;

    // An empty `cancelText` gives a single button.
    HVAlertDialog(const QString& title, const QString& message, const QString& confirmText,
                  const QString& cancelText = QString(), QWidget* parent = nullptr);

    QString title() const;
    QString message() const;
    QAbstractButton* confirmButton() const;
    QAbstractButton* cancelButton() const;
    // In the order of the row.
    QList<QAbstractButton*> buttons() const;
    // The button that closed the dialog; none when it was closed otherwise (the title bar's close).
    QAbstractButton* clickedButton() const { return clicked_; }

    // Return presses the button that steps back at first, and the focus starts there: for a question
    // whose other answer hides the window or quits.
    void makeCancelTheDefault();

    static void applyLook(QDialog* dialog);
    // No wider than `window` (less a margin each side), so that it lies within the window it belongs
    // to rather than hanging over its edges; never narrower than kMinimumWidth.
    void fitWithin(const QWidget* window);

public slots:
    // Escape and the title bar's close: the button that steps back (the only one when there is one).
    void reject() override;

private:
    void choose(QAbstractButton* button);

    QLabel* titleLabel_ = nullptr;
    QLabel* messageLabel_ = nullptr;
    HVRoundRectButton* confirm_ = nullptr;
    HVRoundRectButton* cancel_ = nullptr;
    QPointer<QAbstractButton> clicked_;
};

} // namespace hv::ui
