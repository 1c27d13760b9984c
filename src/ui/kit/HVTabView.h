#pragma once
// A tab container: a header title, a segmented header with one segment per page, a close button and
// the current page. Built once from a list of items; each page is made by the owner's page factory
// from the item's name, and takes part through HVTabItemView. A page that does not implement it
// leaves an empty entry: choosing its segment shows an empty container.
//
// Children by object name: "tabViewHeaderTitle", "segmentView", "closeButton", "tabItemViewContainer".

#include "ui/kit/HVTabItemView.h"
#include "ui/kit/HVTabViewActionDelegate.h"
#include "ui/kit/HVTabViewItems.h"

#include <QList>
#include <QWidget>
#include <functional>

class QLabel;
class QToolButton;

namespace hv::ui {

class SegmentView;

class HVTabView : public QWidget {
    Q_OBJECT
public:
    using PageFactory = std::function<QWidget*(const QString& viewNib)>;

    explicit HVTabView(QWidget* parent = nullptr);
    ~HVTabView() override;

    // Builds the pages (in item order), runs each page's initializeView() once, shows the first
    // page (without viewDidAppear()) and sets the header title. Call once.
    void initializeTabView(const QList<HVTabViewItems>& items, const QString& title,
                           const PageFactory& makePage);

    // One entry per item; null where the page does not implement HVTabItemView.
    const QList<HVTabItemView*>& views() const { return views_; }
    SegmentView* segmentView() const { return segmentView_; }
    QWidget* tabItemViewContainer() const { return tabItemViewContainer_; }
    QLabel* tabViewHeaderTitle() const { return tabViewHeaderTitle_; }
    QToolButton* closeButton() const { return closeButton_; }
    // The page shown now, or null.
    QWidget* currentPage() const;

    // Not owned: the dashboard owns both itself and this container.
    HVTabViewActionDelegate* delegate = nullptr;

public slots:
    // The close button's action: tells the delegate, when there is one.
    void closeTabView();
    // The segment view's action: shows the page of its active segment.
    void changeSubView(QObject* sender);

private:
    void showPage(QWidget* page);

    QList<HVTabItemView*> views_;
    QList<QWidget*> pages_;
    SegmentView* segmentView_;
    QWidget* tabItemViewContainer_;
    QLabel* tabViewHeaderTitle_;
    QToolButton* closeButton_;
};

} // namespace hv::ui
