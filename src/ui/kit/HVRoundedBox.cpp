/*
 * Puts a light-grey drop shadow on a box, centred under it with no offset, and logs each mouse
 * release on the box.
 */
#include "ui/kit/HVRoundedBox.h"

#include "common/Log.h"

#include <QDebug>
#include <QGraphicsDropShadowEffect>
#include <QMouseEvent>

namespace hv::ui {

HVRoundedBox::HVRoundedBox(QWidget* parent) : HVBox(parent) {
    auto* shadow = new QGraphicsDropShadowEffect(this);
    QColor colour(Qt::lightGray);
    colour.setAlphaF(float(kShadowOpacity));
    shadow->setColor(colour);
    shadow->setBlurRadius(kShadowRadius);
    shadow->setOffset(0, 0);
    setGraphicsEffect(shadow);
}

void HVRoundedBox::mouseReleaseEvent(QMouseEvent* event) {
    QString description;
    // QDebug writes the event's printed form into `description`; the release is only logged here
    // and not handed on to HVBox.
    QDebug(&description) << event;
    logInfo(("mouseUp called with event " + description).toStdString());
}

} // namespace hv::ui
