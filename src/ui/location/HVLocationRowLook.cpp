/*
 * Gives the item rows their shared chosen-row fill and puts star images on buttons at one fixed
 * size.
 */
#include "ui/location/HVLocationRowLook.h"

#include "ui/kit/HVColors.h"
#include "ui/kit/HVImages.h"

#include <QToolButton>

namespace hv::ui::HVLocationRowLook {

QColor selectedFill() {
    return HVColors::named("LocationSelected", QColor(Qt::lightGray));
}

void setButtonImage(QToolButton* button, const QString& name) {
    button->setIconSize(starSize);
    // An empty name clears the icon instead of looking up an image.
    button->setIcon(name.isEmpty() ? QIcon() : HVImages::icon(name));
}

} // namespace hv::ui::HVLocationRowLook
