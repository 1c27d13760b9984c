#include "ui/kit/HVRevealPasswordButton.h"

#include "ui/kit/HVImages.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace hv::ui {

HVRevealPasswordButton::HVRevealPasswordButton(QWidget* parent) : QToolButton(parent) {
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setIconSize(QSize(18, 18));
    // A toggle to assistive technology: named once, checked while the password is shown.
    setCheckable(true);
    setAccessibleName(tr("Show password"));
    setToolTip(accessibleName());
    setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 2px; }"));
    showImage();
    // A click that does not come from the pointer or the keyboard (assistive technology's press
    // action, a program) flips the state too, or the eye and its name would say the opposite.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (!activating_)
            flip();
    });
    // Assistive technology's toggle sets the checked state itself: the password follows it.
    connect(this, &QAbstractButton::toggled, this, [this](bool on) {
        if (on != revealPassword_ && !activating_)
            activate();
    });
}

void HVRevealPasswordButton::activate() {
    const bool before = revealPassword_;
    activating_ = true;
    click();
    activating_ = false;
    // The owner of the fields may have said what they show meanwhile; that stands.
    if (revealPassword_ == before)
        flip();
}

void HVRevealPasswordButton::setRevealPassword(bool reveal) {
    revealPassword_ = reveal;
    showImage();
}

void HVRevealPasswordButton::flip() {
    revealPassword_ = !revealPassword_;
    showImage();
}

QString HVRevealPasswordButton::imageName() const {
    return QString::fromLatin1(revealPassword_ ? HVImageNamedEyeCloseImage : HVImageNamedEyeOpenImage);
}

void HVRevealPasswordButton::showImage() {
    setIcon(revealPassword_ ? HVImages::icon("hidepassword") : HVImages::icon("showpassword"));
    setChecked(revealPassword_);
}

void HVRevealPasswordButton::nextCheckState() {
    // The state is `revealPassword`, set once the fields are swapped.
}

void HVRevealPasswordButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QToolButton::mouseReleaseEvent(event);
        return;
    }
    setDown(false);
    event->accept();
    activate();
}

void HVRevealPasswordButton::keyPressEvent(QKeyEvent* event) {
    // Return as well as Space, like the form's other buttons.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()) {
        event->accept();
        activate();
        return;
    }
    QToolButton::keyPressEvent(event);
}

void HVRevealPasswordButton::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat() && isDown()) {
        setDown(false);
        event->accept();
        activate();
        return;
    }
    QToolButton::keyReleaseEvent(event);
}

} // namespace hv::ui
