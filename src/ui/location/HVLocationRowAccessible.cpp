/*
 * Makes each location row a list item for assistive technology. Its state adds selectable and
 * takes selected from the row's isItemSelected(). A press action, listed before the widget's own,
 * emits the row's clicked() when the row is enabled; every other action, and a press on a disabled
 * row, goes to QAccessibleWidget.
 */
#include "ui/location/HVLocationRowAccessible.h"

#include "ui/kit/HVAccessibility.h"
#include "ui/location/HVLocationRowBase.h"

namespace hv::ui {

HVLocationRowAccessible::HVLocationRowAccessible(HVLocationRowBase* row)
    : QAccessibleWidget(row, QAccessible::ListItem) {}

void HVLocationRowAccessible::install() {
    HVAccessibility::installInterface<HVLocationRowBase, HVLocationRowAccessible>();
}

HVLocationRowBase* HVLocationRowAccessible::row() const {
    return static_cast<HVLocationRowBase*>(widget());
}

QAccessible::State HVLocationRowAccessible::state() const {
    QAccessible::State state = QAccessibleWidget::state();
    state.selectable = true;
    state.selected = row()->isItemSelected();
    return state;
}

QStringList HVLocationRowAccessible::actionNames() const {
    // The press action comes first, so it is the one assistive technology treats as the default.
    return QStringList{pressAction()} + QAccessibleWidget::actionNames();
}

void HVLocationRowAccessible::doAction(const QString& actionName) {
    if (actionName == pressAction() && row()->isEnabled())
        emit row()->clicked();
    else
        QAccessibleWidget::doAction(actionName);
}

} // namespace hv::ui
