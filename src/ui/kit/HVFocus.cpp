#include "ui/kit/HVFocus.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QStyle>
#include <QWidget>

namespace hv::ui::HVFocus {

QWidget* firstControl(QWidget* container) {
    if (!container)
        return nullptr;
    for (QWidget* at = container->nextInFocusChain(); at && at != container; at = at->nextInFocusChain()) {
        if (container->isAncestorOf(at) && at->isEnabled() && (at->focusPolicy() & Qt::TabFocus) &&
            at->isVisibleTo(container))
            return at;
    }
    return nullptr;
}

void moveInto(QWidget* container, QWidget* control) {
    if (!control)
        control = firstControl(container);
    // A page without a control takes the focus itself, so that it is not left wherever Qt moved it
    // when the page before went (a button in another pane).
    if (!control)
        control = container;
    if (control)
        control->setFocus(Qt::OtherFocusReason);
}

void markFocusWithin(QWidget* box) {
    auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!box || !application)
        return;
    QObject::connect(application, &QApplication::focusChanged, box, [box](QWidget*, QWidget* now) {
        const bool within = now && box->isAncestorOf(now);
        if (box->property(kFocusWithin).toBool() == within)
            return;
        box->setProperty(kFocusWithin, within);
        // A style sheet reads dynamic properties only when it polishes the widget.
        box->style()->unpolish(box);
        box->style()->polish(box);
        box->update();
    });
}

namespace {

class ReturnPresses final : public QObject {
public:
    explicit ReturnPresses(QAbstractButton* button) : QObject(button), button_(button) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == button_ && event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !key->isAutoRepeat() &&
                (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
                button_->click();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QAbstractButton* button_;
};

} // namespace

void pressOnReturn(QAbstractButton* button) {
    if (button)
        button->installEventFilter(new ReturnPresses(button));
}

} // namespace hv::ui::HVFocus
