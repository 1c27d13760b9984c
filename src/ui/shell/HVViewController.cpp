/*
 * Links each screen to its root controller and runs the progress overlay. The overlay has two
 * timers: spin_ turns the arc while it is shown, and the single-shot moment_, started by
 * tellAfterAMoment, calls tell(), which makes the waiting label and, when there is a cancel
 * callback, the Cancel button. refreshWaitingText and placeWaitingText keep the label's text and
 * place in line with the keyring notice, the spinner's position and the overlay's size. event()
 * takes every key, eventFilter takes Tab on the button, and the focus is taken on show and given
 * back on hide.
 */
#include "ui/shell/HVViewController.h"

#include "common/WaitNotice.h"
#include "ui/kit/HVAccessibility.h"
#include "ui/kit/HVColors.h"
#include "ui/kit/HVFonts.h"
#include "ui/kit/HVRoundRectButton.h"
#include "ui/login/HVFormStyle.h"
#include "ui/shell/ViewController.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <algorithm>

namespace hv::ui {

namespace {
// kDiameter is the ring's size in pixels, and kGap is its distance below an anchor's bottom edge.
constexpr int kDiameter = 36;
constexpr int kGap = 20;
} // namespace

HVViewController::HVViewController(QWidget* parent) : QWidget(parent) {
    HVAccessibility::install();
}

ViewController* HVViewController::superViewController() const {
    // The field is a QPointer, so a destroyed controller reads as null here.
    return static_cast<ViewController*>(superViewController_.data());
}

void HVViewController::setSuperViewController(ViewController* controller) {
    superViewController_ = controller;
}

HVProgressViewController::HVProgressViewController(QWidget* parent) : HVViewController(parent) {
    setObjectName(QStringLiteral("HVLoginProgressView"));
    setAttribute(Qt::WA_StyledBackground, false);
    setAccessibleName(tr("Working"));
    setFocusPolicy(Qt::StrongFocus);
    // Turns only while the overlay is on screen.
    spin_.setInterval(16);
    connect(&spin_, &QTimer::timeout, this, [this] {
        // At 6 degrees every 16 ms the arc makes a full turn in 60 ticks, about 0.96 s. Each tick
        // also rechecks the text, so a keyring wait that starts or ends shows within one frame.
        angle_ = (angle_ + 6) % 360;
        refreshWaitingText();
        update();
    });
    moment_.setSingleShot(true);
    moment_.setInterval(kMoment);
    connect(&moment_, &QTimer::timeout, this, &HVProgressViewController::tell);
}

void HVProgressViewController::tellAfterAMoment(const QString& awaited, std::function<void()> cancel) {
    // Calling this again before the moment restarts the timer and replaces both the text and the
    // callback.
    awaited_ = awaited;
    cancel_ = std::move(cancel);
    moment_.start();
}

QString HVProgressViewController::keyringText() {
    return tr("Waiting for the keyring. If your desktop asks for the keyring's password in another "
              "window, answer it there.");
}

QString HVProgressViewController::waitingText() const {
    return waitingLabel_ ? waitingLabel_->text() : QString();
}

QAbstractButton* HVProgressViewController::cancelButton() const {
    return cancelButton_;
}

void HVProgressViewController::tell() {
    // The label and the button are made once, as children of the overlay, and kept for later
    // waits.
    if (!waitingLabel_) {
        waitingLabel_ = new QLabel(this);
        waitingLabel_->setObjectName(QStringLiteral("waitingLabel"));
        waitingLabel_->setTextFormat(Qt::PlainText);
        waitingLabel_->setWordWrap(true);
        waitingLabel_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        waitingLabel_->setFont(HVFonts::inter(11, QFont::Medium));
        QPalette text = waitingLabel_->palette();
        text.setColor(QPalette::WindowText, HVColors::named(QStringLiteral("PrimaryTextColor")));
        waitingLabel_->setPalette(text);
    }
    if (cancel_ && !cancelButton_) {
        auto* button = new HVRoundRectButton(tr("Cancel"), this);
        button->setObjectName(QStringLiteral("cancelWaitingButton"));
        button->setAccessibleName(tr("Cancel"));
        HVFormStyle::secondaryButton(button);
        button->setFont(HVFonts::inter(10, QFont::DemiBold));
        button->setMinimumWidth(120);
        connect(button, &QAbstractButton::clicked, this, &HVProgressViewController::cancel);
        // Tab stays on the overlay's one control rather than reaching the screen under it.
        button->installEventFilter(this);
        cancelButton_ = button;
    }
    refreshWaitingText();
    placeWaitingText();
    waitingLabel_->show();
    if (cancelButton_) {
        cancelButton_->show();
        // The overlay holds the keyboard: its own button takes it, and a screen reader says the
        // button with what the wait is for.
        if (hasFocus())
            cancelButton_->setFocus(Qt::OtherFocusReason);
    }
}

void HVProgressViewController::refreshWaitingText() {
    if (!waitingLabel_)
        return;
    // Whenever WaitNotice reports the keyring wait, the keyring text replaces awaited_.
    const bool keyring = WaitNotice::current() == std::optional<std::string>(WaitNotice::kKeyring);
    const QString text = keyring ? keyringText() : awaited_;
    // Unchanged text returns early, so the call made on every tick costs no relayout and no
    // accessibility update.
    if (waitingLabel_->text() == text)
        return;
    waitingLabel_->setText(text);
    setAccessibleDescription(text);
    if (cancelButton_)
        cancelButton_->setAccessibleDescription(text);
    placeWaitingText();
}

void HVProgressViewController::placeWaitingText() {
    if (!waitingLabel_)
        return;
    constexpr int kMargin = 24;
    const QPointF centre = spinnerCentre();
    // Example: on a 420 px overlay, width is min(360, 372) = 360, and left is clamped to 24..36. A
    // centred spinner at x = 210 gives left = 30.
    const int width = std::min(360, this->width() - 2 * kMargin);
    // The label starts 12 px below the ring's bottom, which is half the diameter below the centre.
    const int top = static_cast<int>(centre.y()) + kDiameter / 2 + 12;
    const int left =
        std::clamp(static_cast<int>(centre.x()) - width / 2, kMargin, this->width() - kMargin - width);
    waitingLabel_->setGeometry(left, top, width, waitingLabel_->heightForWidth(width));
    if (cancelButton_) {
        const QSize size = cancelButton_->sizeHint().expandedTo(cancelButton_->minimumSize());
        // The button sits centred 12 px under the label, at no less than its minimum size.
        cancelButton_->setGeometry(left + (width - size.width()) / 2, waitingLabel_->geometry().bottom() + 12,
                                   size.width(), size.height());
    }
}

void HVProgressViewController::cancel() {
    moment_.stop();
    // The callback is cleared before it runs, so it runs at most once, and a later Escape finds
    // cancel_ empty and does nothing.
    if (auto cancel = std::exchange(cancel_, nullptr))
        cancel();
}

bool HVProgressViewController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == cancelButton_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Swallowing Tab and Backtab keeps the focus on the button.
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab)
            return true;
    }
    return HVViewController::eventFilter(watched, event);
}

void HVProgressViewController::resizeEvent(QResizeEvent* event) {
    HVViewController::resizeEvent(event);
    placeWaitingText();
}

bool HVProgressViewController::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
        // Every key press is accepted, whether or not it cancels, so none reaches the screen
        // below. Escape cancels only once the button is visible, that is, after the moment.
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && cancel_ && cancelButton_ &&
            cancelButton_->isVisible())
            cancel();
        event->accept();
        return true;
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride: // accepted: no shortcut of the window fires either
        event->accept();
        return true;
    default:
        return HVViewController::event(event);
    }
}

void HVProgressViewController::showEvent(QShowEvent* event) {
    HVViewController::showEvent(event);
    spin_.start();
    // Remembers the control that had the focus in this window, other than the overlay itself,
    // before the overlay takes the focus.
    if (QWidget* focused = QApplication::focusWidget();
        focused && focused != this && window()->isAncestorOf(focused))
        focusBefore_ = focused;
    setFocus(Qt::OtherFocusReason);
}

void HVProgressViewController::hideEvent(QHideEvent* event) {
    HVViewController::hideEvent(event);
    spin_.stop();
    moment_.stop();
    // The focus goes back only if that control still exists and is visible and enabled.
    if (focusBefore_ && focusBefore_->isVisible() && focusBefore_->isEnabled())
        focusBefore_->setFocus(Qt::OtherFocusReason);
}

QPointF HVProgressViewController::spinnerCentre() const {
    if (spinnerAnchor_ && spinnerAnchor_->isVisible()) {
        // The anchor's rectangle is found in overlay coordinates through its global position.
        // Example: an anchor at top 500 and 40 px high has bottom 539, which puts the centre at y
        // = 539 + 1 + 20 + 18 = 578.
        const QRect anchor(mapFromGlobal(spinnerAnchor_->mapToGlobal(QPoint(0, 0))), spinnerAnchor_->size());
        return QPointF(anchor.center().x() + 0.5, anchor.bottom() + 1 + kGap + kDiameter / 2.0);
    }
    return QPointF(width() / 2.0, height() / 2.0);
}

void HVProgressViewController::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // A white veil at alpha 200 of 255 dims the content under the overlay.
    painter.fillRect(rect(), QColor(255, 255, 255, 200));
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = spinnerCentre();
    const QRectF ring(centre.x() - kDiameter / 2.0, centre.y() - kDiameter / 2.0, kDiameter, kDiameter);
    QPen track(HVColors::named(QStringLiteral("AccentColor")), 4, Qt::SolidLine, Qt::RoundCap);
    QColor faint = track.color();
    // The full ring, drawn at 18% opacity, is the track that the quarter arc turns over.
    faint.setAlphaF(0.18);
    painter.setPen(QPen(faint, 4));
    painter.drawEllipse(ring);
    painter.setPen(track);
    // Qt measures arcs in sixteenths of a degree, counter-clockwise: a quarter turn running clockwise.
    painter.drawArc(ring, -angle_ * 16, 90 * 16);
}

} // namespace hv::ui
