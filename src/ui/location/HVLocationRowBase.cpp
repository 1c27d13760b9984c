#include "ui/location/HVLocationRowBase.h"

#include "common/Log.h"
#include "ui/kit/HVAccessibility.h"
#include "ui/kit/HVFocusRing.h"
#include "ui/location/HVLocationRowAccessible.h"
#include "ui/location/HVLocationRowLook.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace hv::ui {

namespace {
constexpr qreal kCardCorner = 8;
}

HVLocationRowBase::HVLocationRowBase(int shadowRadius, QWidget* parent)
    : QWidget(parent), shadowRadius_(shadowRadius) {
    HVLocationRowAccessible::install();
}

void HVLocationRowBase::adoptOutlets(QToolButton* favourite, QWidget* container) {
    favouriteButton = favourite;
    containerView = container;
    connect(favouriteButton, &QToolButton::clicked, this, &HVLocationRowBase::didToggleFavorite);
    // The ring goes round the card, not round the shadow's margin.
    HVFocusRing::setRingArea(this, containerView);
    HVFocusRing::setCornerRadius(this, kCardCorner);
    setIsItemSelected(false);
}

void HVLocationRowBase::setIsItemFavorite(bool value) {
    isItemFavorite_ = value;
    setFavouriteImage(value ? "ios_favourites" : "ios_favourites_off");
}

void HVLocationRowBase::setFavouriteImage(const QString& name) {
    favouriteImage_ = name;
    HVLocationRowLook::setButtonImage(favouriteButton, name);
    // Only a star is pressed: the check mark of the chosen row is the row's selected state, and a
    // row without a star has nothing there.
    const bool star = name == QLatin1String("ios_favourites") || name == QLatin1String("ios_favourites_off");
    favouriteButton->setFocusPolicy(star ? Qt::TabFocus : Qt::NoFocus);
    favouriteButton->setAccessibleName(!star             ? QString()
                                       : isItemFavorite_ ? tr("Remove from favorites")
                                                         : tr("Add to favorites"));
    HVAccessibility::setDecorative(favouriteButton, !star);
}

void HVLocationRowBase::setIsItemSelected(bool selected) {
    isItemSelected_ = selected;
    if (selected) {
        fill_ = HVLocationRowLook::selectedFill();
        setFavouriteImage("check");
    } else {
        fill_ = Qt::white;
        setFavouriteImage(canItemBeFavorited_ ? (isItemFavorite_ ? "ios_favourites" : "ios_favourites_off")
                                              : QString());
    }
    update();
}

void HVLocationRowBase::didToggleFavorite() {
    // The chosen row's button shows the check mark, and the automatic rows have no star.
    if (isItemSelected_ || !canItemBeFavorited_) {
        return;
    }
    if (!hasModel()) {
        logWarning(missingModelWarning());
        return;
    }
    setIsItemFavorite(!isItemFavorite_);
    if (delegate) {
        reportFavoriteToggle();
    }
}

void HVLocationRowBase::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit clicked();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void HVLocationRowBase::keyPressEvent(QKeyEvent* event) {
    const bool returnKey = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (returnKey || event->key() == Qt::Key_Space) {
        emit clicked();
        if (returnKey)
            emit activated();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
        focusNeighbour(event->key() == Qt::Key_Down);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void HVLocationRowBase::focusNeighbour(bool below) {
    if (!parentWidget())
        return;
    QList<HVLocationRowBase*> rows;
    for (auto* row : parentWidget()->findChildren<HVLocationRowBase*>(Qt::FindDirectChildrenOnly))
        if (row->isVisible() && (row->focusPolicy() & Qt::TabFocus))
            rows << row;
    const qsizetype at = rows.indexOf(this) + (below ? 1 : -1);
    if (at >= 0 && at < rows.size())
        rows.at(at)->setFocus(below ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

void HVLocationRowBase::paintEvent(QPaintEvent*) {
    if (!containerView) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(containerView->geometry()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A few widening, fading outlines stand in for a blurred shadow, offset downwards a little.
    const int rings = qMax(1, shadowRadius_ / 4);
    for (int i = rings; i >= 1; --i) {
        QPainterPath ring;
        ring.addRoundedRect(card.adjusted(-i, -i + 2, i, i + 2), kCardCorner + i, kCardCorner + i);
        painter.fillPath(ring, QColor(0, 0, 0, 4));
    }
    QPainterPath path;
    path.addRoundedRect(card, kCardCorner, kCardCorner);
    painter.fillPath(path, fill_);
}

} // namespace hv::ui
