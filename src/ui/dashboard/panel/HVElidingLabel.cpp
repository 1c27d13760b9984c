/*
 * Draws the text on one line, cut with an ellipsis to the contents width, while the ignored
 * horizontal policy and zero minimum width let layouts narrow it below its text.
 */
#include "ui/dashboard/panel/HVElidingLabel.h"

#include <QPainter>
#include <QStyle>

namespace hv::ui {

HVElidingLabel::HVElidingLabel(QWidget* parent) : QLabel(parent) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QSize HVElidingLabel::minimumSizeHint() const {
    return QSize(0, QLabel::minimumSizeHint().height());
}

void HVElidingLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QRect area = contentsRect();
    QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
    // TextSingleLine keeps newlines in the text from wrapping the elided line.
    style()->drawItemText(&painter, area, int(alignment()) | Qt::TextSingleLine, palette(), isEnabled(),
                          shown, foregroundRole());
}

} // namespace hv::ui
