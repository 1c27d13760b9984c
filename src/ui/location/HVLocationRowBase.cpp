/*
 * Base of the picker's location rows. It paints a rounded white or selected card with a drawn
 * shadow behind the container widget, turns clicks and keys into clicked() and activated(), moves
 * focus among sibling rows, and runs the favourite star and the chosen mark. A subclass must call
 * adoptOutlets() with its star button and card once its form exists; until then nothing is
 * painted. It also supplies hasModel(), missingModelWarning() and reportFavoriteToggle(), which
 * the star press uses.
 */
#include "ui/location/HVLocationRowBase.h"

#include "common/Log.h"
#include "ui/kit/HVAccessibility.h"
#include "ui/kit/HVFocusRing.h"
#include "ui/kit/HVImages.h"
#include "ui/location/HVLocationRowAccessible.h"
#include "ui/location/HVLocationRowLook.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QToolButton>

namespace hv::ui {

namespace {
constexpr qreal kCardCorner = 8;
}

HVLocationRowBase::HVLocationRowBase(int shadowRadius, QWidget* parent)
    : QWidget(parent), shadowRadius_(shadowRadius) {
    // Installed before anything makes Qt ask for this row's accessible interface.
    HVLocationRowAccessible::install();
}

void HVLocationRowBase::adoptOutlets(QToolButton* favourite, QWidget* container) {
    favouriteButton = favourite;
    containerView = container;
    connect(favouriteButton, &QToolButton::clicked, this, &HVLocationRowBase::didToggleFavorite);
    // The chosen row's check mark sits beside its star, which stays: a favourite is still one while
    // chosen. Only a picture: the row's selected state is what assistive technology meets.
    chosenMark_ = new QLabel(container);
    chosenMark_->setObjectName(QStringLiteral("chosenMarkImage"));
    chosenMark_->setFixedSize(HVLocationRowLook::starSize);
    chosenMark_->setPixmap(
        HVImages::pixmap(QStringLiteral("check"), HVLocationRowLook::starSize, devicePixelRatioF()));
    HVAccessibility::setDecorative(chosenMark_);
    // The mark goes just before the star only when the card's layout is a box layout; otherwise it
    // stays unplaced in the container.
    if (auto* row = qobject_cast<QBoxLayout*>(container->layout()))
        row->insertWidget(row->indexOf(favouriteButton), chosenMark_);
    // The ring goes round the card, not round the shadow's margin.
    HVFocusRing::setRingArea(this, containerView);
    HVFocusRing::setCornerRadius(this, kCardCorner);
    // Starts unselected, which hides the mark, sets the white fill and sets the star to match
    // canItemBeFavorited_.
    setIsItemSelected(false);
}

void HVLocationRowBase::setIsItemFavorite(bool value) {
    isItemFavorite_ = value;
    setFavouriteImage(value ? "ios_favourites" : "ios_favourites_off");
}

void HVLocationRowBase::setFavouriteImage(const QString& name) {
    favouriteImage_ = name;
    HVLocationRowLook::setButtonImage(favouriteButton, name);
    // Only a star is pressed: a row without a star has nothing there.
    const bool star = !name.isEmpty();
    // An empty image name leaves no star: the button then takes no focus, has no name and is
    // marked decorative.
    favouriteButton->setFocusPolicy(star ? Qt::TabFocus : Qt::NoFocus);
    favouriteButton->setAccessibleName(!star             ? QString()
                                       : isItemFavorite_ ? tr("Remove from favorites")
                                                         : tr("Add to favorites"));
    HVAccessibility::setDecorative(favouriteButton, !star);
}

bool HVLocationRowBase::showsChosenMark() const {
    return chosenMark_ && !chosenMark_->isHidden();
}

void HVLocationRowBase::setIsItemSelected(bool selected) {
    isItemSelected_ = selected;
    // paintEvent fills the card with this colour.
    fill_ = selected ? HVLocationRowLook::selectedFill() : QColor(Qt::white);
    if (chosenMark_)
        chosenMark_->setVisible(selected);
    // Rows that cannot be favourited get an empty image, so the star button disappears for them.
    setFavouriteImage(canItemBeFavorited_ ? (isItemFavorite_ ? "ios_favourites" : "ios_favourites_off")
                                          : QString());
    update();
}

void HVLocationRowBase::didToggleFavorite() {
    // The automatic rows have no star.
    if (!canItemBeFavorited_) {
        return;
    }
    // Checked before anything changes, so a row with no model never flips its star.
    if (!hasModel()) {
        logWarning(missingModelWarning());
        return;
    }
    // The star flips even when no delegate is set; only the report depends on one.
    setIsItemFavorite(!isItemFavorite_);
    if (delegate) {
        reportFavoriteToggle();
    }
}

void HVLocationRowBase::mouseReleaseEvent(QMouseEvent* event) {
    // Only a left-button release inside the row counts as a click; any other release goes to
    // QWidget.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit clicked();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void HVLocationRowBase::keyPressEvent(QKeyEvent* event) {
    // Space and Return both click, but only Return or Enter also sends activated().
    const bool returnKey = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (returnKey || event->key() == Qt::Key_Space) {
        emit clicked();
        if (returnKey)
            emit activated();
        event->accept();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        focusRowBy(Qt::Key(event->key()));
        event->accept();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void HVLocationRowBase::focusRowBy(Qt::Key key) {
    if (!parentWidget())
        return;
    QList<HVLocationRowBase*> rows;
    // The candidates are visible sibling rows that take Tab focus, in child order.
    for (auto* row : parentWidget()->findChildren<HVLocationRowBase*>(Qt::FindDirectChildrenOnly))
        if (row->isVisible() && (row->focusPolicy() & Qt::TabFocus))
            rows << row;
    const qsizetype here = rows.indexOf(this);
    if (here < 0)
        return;
    // End counts as downward and Home as upward, which chooses the focus reason below.
    const bool down = key == Qt::Key_Down || key == Qt::Key_PageDown || key == Qt::Key_End;
    qsizetype at = here + (down ? 1 : -1);
    if (key == Qt::Key_Home) {
        at = 0;
    } else if (key == Qt::Key_End) {
        at = rows.size() - 1;
    } else if (key == Qt::Key_PageUp || key == Qt::Key_PageDown) {
        // As a list view pages: the farthest row within one view's height, at least the next one.
        const QScrollArea* area = nullptr;
        for (QWidget* above = parentWidget(); above && !area; above = above->parentWidget())
            area = qobject_cast<QScrollArea*>(above);
        // A page is the height of the nearest enclosing scroll area's viewport, or the row's own
        // height when there is none.
        const int page = area ? area->viewport()->height() : height();
        const int limit = y() + (down ? page : -page);
        // Rows 60 px tall starting at y 100 with a 300 px page give a limit of 400; the row at 340
        // ends at 399 and fits, the one at 400 does not, so focus lands four rows down. When not
        // even the next row fits, it is still the one chosen.
        for (qsizetype i = at; i >= 0 && i < rows.size(); i += down ? 1 : -1) {
            if (down ? rows.at(i)->geometry().bottom() > limit : rows.at(i)->y() < limit)
                break;
            at = i;
        }
    }
    // At the first or last row nothing moves.
    if (at >= 0 && at < rows.size() && at != here)
        rows.at(at)->setFocus(down ? Qt::TabFocusReason : Qt::BacktabFocusReason);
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
    // The card is drawn last, over the inner part of the rings.
    painter.fillPath(path, fill_);
}

} // namespace hv::ui
