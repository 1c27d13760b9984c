#include "ui/kit/HVFocus.h"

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
    if (control)
        control->setFocus(Qt::OtherFocusReason);
}

} // namespace hv::ui::HVFocus
