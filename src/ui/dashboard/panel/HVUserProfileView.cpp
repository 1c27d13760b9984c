/*
 * Builds the panel from its form and paints a "lineargradiant" image behind it, asked for at the
 * widget's size and pixel ratio with the aspect ratio ignored.
 */
#include "ui/dashboard/panel/HVUserProfileView.h"

#include "ui/kit/HVImages.h"
#include "ui_HVUserProfileView.h"

#include <QPainter>

namespace hv::ui {

HVUserProfileView::HVUserProfileView(QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::HVUserProfileView>()) {
    ui_->setupUi(this);
}

HVUserProfileView::~HVUserProfileView() = default;

void HVUserProfileView::paintEvent(QPaintEvent*) {
    QPixmap background =
        HVImages::pixmap("lineargradiant", size(), devicePixelRatioF(), Qt::IgnoreAspectRatio);
    // With no such image the panel paints no background at all.
    if (background.isNull())
        return;
    QPainter painter(this);
    painter.drawPixmap(rect(), background);
}

} // namespace hv::ui
