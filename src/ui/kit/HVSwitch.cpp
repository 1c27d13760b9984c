#include "ui/kit/HVSwitch.h"

#include <QKeyEvent>

namespace hv::ui {

HVSwitch::HVSwitch(QWidget* parent) : QToolButton(parent) {
    setCheckable(true);
}

void HVSwitch::nextCheckState() {
    // The owner sets the state once the change is made.
}

void HVSwitch::keyPressEvent(QKeyEvent* event) {
    const bool returnKey = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (returnKey && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        event->accept();
        if (!event->isAutoRepeat())
            click();
        return;
    }
    QToolButton::keyPressEvent(event);
}

} // namespace hv::ui
