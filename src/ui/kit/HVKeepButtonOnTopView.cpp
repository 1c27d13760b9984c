/*
 * Raises the direct children whose "identifier" property is "topmost" above their siblings,
 * automatically on the first Polish event, and raises any direct child on demand.
 */
#include "ui/kit/HVKeepButtonOnTopView.h"

#include <QEvent>

namespace hv::ui {

HVKeepButtonOnTopView::HVKeepButtonOnTopView(QWidget* parent) : QWidget(parent) {}

void HVKeepButtonOnTopView::bringSubviewToFront(QWidget* view) {
    // Children of other widgets and null pointers are ignored.
    if (view && view->parentWidget() == this)
        view->raise();
}

void HVKeepButtonOnTopView::raiseTopmostSubviews() {
    const auto children = findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* child : children) {
        if (child->property("identifier").toString() == QLatin1String("topmost"))
            bringSubviewToFront(child);
    }
}

bool HVKeepButtonOnTopView::event(QEvent* event) {
    // Polish comes once, after the form's children exist and before the first show.
    if (event->type() == QEvent::Polish && !raised_) {
        // Set first so later Polish events leave the stacking order to the code that changed it.
        raised_ = true;
        raiseTopmostSubviews();
    }
    return QWidget::event(event);
}

} // namespace hv::ui
