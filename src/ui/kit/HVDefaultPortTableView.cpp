#include "ui/kit/HVDefaultPortTableView.h"

#include "ui/kit/HVColors.h"
#include "ui/kit/HVScrollBars.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>

namespace hv::ui {

namespace {

// Keys that produce no text in Qt but are one function-key character on other desktops; the list
// must keep moving with them.
bool isNavigationKey(int key) {
    switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Escape:
        return true;
    default:
        return false;
    }
}

} // namespace

HVDefaultPortTableView::HVDefaultPortTableView(QWidget* parent) : QTableView(parent) {
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    horizontalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->hide();
    setShowGrid(false);
    // Tab leaves the list for the page's next control; it never moves the choice.
    setTabKeyNavigation(false);
    setAccessibleName(tr("Ports"));
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(kRowHeight);
    setStyleSheet(
        QStringLiteral("QTableView { background: white; border: 1px solid lightgray; border-radius: 5px;"
                       "  padding: 4px 0; color: #1f2430; font-size: 13px; outline: none; }"
                       "QTableView::item { padding: 0 12px; border: none; }"
                       "QTableView::item:hover { background: #f4f6fa; }"
                       "QTableView::item:selected { background: %1; color: #1f2430; }")
            .arg(HVColors::named("LocationSelected", QColor(0xe6, 0xea, 0xf8)).name()));
    HVScrollBars::makeSlim(this);
}

int HVDefaultPortTableView::heightForRows(int rows) const {
    // The style sheet's 4-pixel padding above and below the rows, and the frame.
    return rows * kRowHeight + 8 + 2 * frameWidth();
}

QWidget* HVDefaultPortTableView::dropDown() const {
    return dropDown_ ? dropDown_ : const_cast<HVDefaultPortTableView*>(this);
}

void HVDefaultPortTableView::setDropDownShown(bool shown) {
    QWidget* list = dropDown();
    // Hidden with the focus inside, Qt would pass the focus on by a Tab of this list's own: to the next
    // row, which changes the choice.
    if (!shown && opener_ && opener_->isVisible() && list->isAncestorOf(QApplication::focusWidget()))
        opener_->setFocus(Qt::OtherFocusReason);
    list->setVisible(shown);
}

void HVDefaultPortTableView::focusOutEvent(QFocusEvent* event) {
    QTableView::focusOutEvent(event);
    // Tabbed away from: the list closes behind the focus, keeping the choice.
    const auto reason = event->reason();
    if ((reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) && isDropDownShown()) {
        dropDown()->hide();
        emit closedByTab();
    }
}

void HVDefaultPortTableView::keyPressEvent(QKeyEvent* event) {
    qsizetype characters = event->text().size();
    if (characters == 0 && isNavigationKey(event->key()))
        characters = 1;
    if (characters != 1) {
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && isDropDownShown()) {
        // Only the list closes; the page stays.
        event->accept();
        setDropDownShown(false);
        emit dismissed();
        return;
    }
    if (event->key() != Qt::Key_Return) {
        QTableView::keyPressEvent(event);
        return;
    }
    event->accept();
    setDropDownShown(!isDropDownShown());
    if (hvDelegate)
        hvDelegate->defaultPortTableViewDidPressReturn();
}

} // namespace hv::ui
