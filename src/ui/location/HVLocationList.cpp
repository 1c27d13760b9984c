/*
 * Gives the picker's row container an accessible interface that lists its visible direct location
 * rows in child order. rows() is recomputed on every question, so indices always follow the rows
 * on screen now. Every other kind of child is left out of the list.
 */
#include "ui/location/HVLocationList.h"

#include "ui/kit/HVAccessibility.h"
#include "ui/location/HVLocationRowBase.h"

#include <QAccessibleWidget>

namespace hv::ui {

namespace {

class HVLocationListAccessible final : public QAccessibleWidget {
public:
    explicit HVLocationListAccessible(HVLocationList* list) : QAccessibleWidget(list, QAccessible::List) {}

    // The count comes from rows(), so hidden rows and any widget that is not a location row are
    // never counted.
    int childCount() const override { return int(list()->rows().size()); }
    QAccessibleInterface* child(int index) const override {
        const auto rows = list()->rows();
        // Each row's own accessible interface is returned, which is where HVLocationRowAccessible
        // answers.
        return index >= 0 && index < rows.size() ? QAccessible::queryAccessibleInterface(rows.at(index))
                                                 : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        // A child whose object is not a location row in the list gives -1.
        return child ? int(list()->rows().indexOf(qobject_cast<HVLocationRowBase*>(child->object()))) : -1;
    }

private:
    HVLocationList* list() const { return static_cast<HVLocationList*>(widget()); }
};

} // namespace

HVLocationList::HVLocationList(QWidget* parent) : QWidget(parent) {
    HVAccessibility::installInterface<HVLocationList, HVLocationListAccessible>();
}

QList<HVLocationRowBase*> HVLocationList::rows() const {
    QList<HVLocationRowBase*> shown;
    for (auto* row : findChildren<HVLocationRowBase*>(Qt::FindDirectChildrenOnly))
        if (!row->isHidden()) // the picker makes its rows in order and hides the ones it replaces
            shown << row;
    return shown;
}

} // namespace hv::ui
