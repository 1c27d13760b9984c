/*
 * Builds a tab container: a header row with a title and a close button, a segment bar, and a
 * container that holds one page at a time. initializeTabView fills `views_` and `pages_` in item
 * order, index for index with the segments. When a segment is activated, changeSubView hides every
 * page, calls the chosen page's viewDidAppear and shows it through showPage. The close button only
 * reports to the delegate.
 */
#include "ui/kit/HVTabView.h"

#include "ui/kit/HVColors.h"
#include "ui/kit/HVFocus.h"
#include "ui/kit/HVFonts.h"
#include "ui/kit/SegmentView.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace hv::ui {

HVTabView::HVTabView(QWidget* parent)
    : QWidget(parent), segmentView_(new SegmentView(this)), tabItemViewContainer_(new QWidget(this)),
      tabViewHeaderTitle_(new QLabel(this)), closeButton_(new QToolButton(this)) {
    segmentView_->setObjectName("segmentView");
    tabItemViewContainer_->setObjectName("tabItemViewContainer");
    tabViewHeaderTitle_->setObjectName("tabViewHeaderTitle");
    closeButton_->setObjectName("closeButton");

    // The settings pages' background, so that a page and its header read as one.
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, QColor(0xf4, 0xf6, 0xfa));
    setPalette(background);

    tabViewHeaderTitle_->setFont(HVFonts::inter(18, QFont::DemiBold));
    QPalette titlePalette = tabViewHeaderTitle_->palette();
    titlePalette.setColor(QPalette::WindowText,
                          HVColors::named("PrimaryTextColor", QColor(0x1F, 0x23, 0x33)));
    tabViewHeaderTitle_->setPalette(titlePalette);

    closeButton_->setText(QStringLiteral("✕"));
    closeButton_->setAccessibleName(tr("Close"));
    closeButton_->setToolTip(tr("Close"));
    closeButton_->setCursor(Qt::PointingHandCursor);
    closeButton_->setAutoRaise(true);
    // A fixed 28 px square with a 14 px border radius makes the hover background a circle.
    closeButton_->setFixedSize(28, 28);
    closeButton_->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 14px; color: "
                                               "#6B7280; font-size: 14px; background: transparent; }"
                                               "QToolButton:hover { background: rgba(0, 0, 0, 0.06); }"));

    segmentView_->setSegmentColor(HVColors::named("SegmentColor", Qt::lightGray));
    segmentView_->setActiveSegmentColor(HVColors::named("ActiveSegmentColor", Qt::darkGray));
    segmentView_->setTextColor(HVColors::named("SegmentTextColor", Qt::gray));
    segmentView_->setCornerRadius(10);
    segmentView_->setFixedHeight(40);

    auto* container = new QVBoxLayout(tabItemViewContainer_);
    container->setContentsMargins(0, 0, 0, 0);
    container->setSpacing(0);
    tabItemViewContainer_->setAccessibleName(tr("Page"));

    // The title takes the spare width (stretch 1) and pushes the close button to the right. The
    // page container's stretch of 1 gives it the height left under the segments.
    auto* header = new QHBoxLayout;
    header->addWidget(tabViewHeaderTitle_, 1);
    header->addWidget(closeButton_, 0, Qt::AlignTop);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(14);
    layout->addLayout(header);
    layout->addWidget(segmentView_);
    layout->addWidget(tabItemViewContainer_, 1);

    connect(closeButton_, &QToolButton::clicked, this, &HVTabView::closeTabView);
    HVFocus::closeOnEscape(this, closeButton_);
    // The lambda passes the segment view itself as the sender, because changeSubView reads the
    // active index from it.
    connect(segmentView_, &SegmentView::activated, this, [this] { changeSubView(segmentView_); });
}

HVTabView::~HVTabView() = default;

void HVTabView::initializeTabView(const QList<HVTabViewItems>& items, const QString& title,
                                  const PageFactory& makePage) {
    QStringList titles;
    for (const auto& item : items)
        titles << item.tabItemTitle;
    segmentView_->setSegments(titles);

    for (const auto& item : items) {
        // With no factory every page is null. A page that is not an HVTabItemView is deleted and
        // stored as null, so both lists keep one entry per segment and an index from the segment
        // view stays valid for them.
        QWidget* page = makePage ? makePage(item.viewNib) : nullptr;
        auto* tabItem = dynamic_cast<HVTabItemView*>(page);
        if (!tabItem) {
            delete page;
            page = nullptr;
        } else {
            page->setParent(tabItemViewContainer_);
            page->hide();
        }
        views_.append(tabItem);
        pages_.append(page);
    }
    // initializeView runs only after every page exists and is parented, in item order.
    for (HVTabItemView* view : views_) {
        if (view)
            view->initializeView();
    }
    // If the first entry is null, this hides every page and the container shows empty.
    if (!pages_.isEmpty())
        showPage(pages_.first());
    tabViewHeaderTitle_->setText(title);
}

QWidget* HVTabView::currentPage() const {
    for (QWidget* page : pages_) {
        // isHidden reports only an explicit hide, so this finds the page showPage last showed even
        // while the tab view itself is not visible.
        if (page && !page->isHidden())
            return page;
    }
    return nullptr;
}

void HVTabView::closeTabView() {
    if (delegate)
        delegate->tabviewDidClose(this);
}

void HVTabView::changeSubView(QObject* sender) {
    // Hiding every page first means a bad index or a null entry leaves the container empty instead
    // of still showing the previous page. The chosen page gets viewDidAppear before it is shown.
    showPage(nullptr);
    auto* segments = qobject_cast<SegmentView*>(sender);
    if (!segments)
        return;
    int index = segments->activeIndex();
    if (index < 0 || index >= views_.size() || !views_[index])
        return;
    views_[index]->viewDidAppear();
    showPage(pages_[index]);
}

void HVTabView::showPage(QWidget* page) {
    // A page hidden while it holds the focus would let Qt hand the focus on down the window's chain,
    // into the other pane: Space would then press whatever it landed on (the connect button). It
    // stays with the segments, the control the user chose the page with.
    QWidget* focus = QApplication::focusWidget();
    if (focus && tabItemViewContainer_->isAncestorOf(focus) && !(page && page->isAncestorOf(focus)))
        segmentView_->setFocus(Qt::OtherFocusReason);
    auto* layout = tabItemViewContainer_->layout();
    // Pages that are not shown are taken out of the layout as well as hidden, so the layout only
    // sizes the visible page.
    for (QWidget* other : pages_) {
        if (other && other != page) {
            layout->removeWidget(other);
            other->hide();
        }
    }
    if (page) {
        layout->addWidget(page);
        page->show();
    }
}

} // namespace hv::ui
