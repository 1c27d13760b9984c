/*
 * Drives HVTabView and its SegmentView through real widget events. A fixture builds a three-page
 * tab view. Its factory hands back counting Page widgets for two names and a plain QWidget for the
 * middle one. Tests then pick segments either by synthetic mouse clicks at computed segment
 * centres or by calling choose directly. Page counts the two hook calls so tests can check how
 * often the tab view runs each, and Closing records every close notification. The focus test puts
 * the tab view beside a push button in one window to see where focus lands when the focused page
 * is replaced.
 */
#include "ui/kit/HVTabView.h"

#include "QtTestSupport.h"
#include "ui/kit/SegmentView.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>

using hv::testing::spinUntil;
using namespace hv::ui;

namespace {

// Counts each call to the two hooks; both counters start at zero for every new page, so the
// numbers seen are calls made to that one widget.
struct Page : QWidget, HVTabItemView {
    int initialized = 0;
    int appeared = 0;
    void initializeView() override { ++initialized; }
    void viewDidAppear() override { ++appeared; }
};

// Keeps the tab view passed to each close notification, in order, so a test can check both how
// many arrived and from whom.
struct Closing : HVTabViewActionDelegate {
    std::vector<HVTabView*> closed;
    void tabviewDidClose(HVTabView* tabView) override { closed.push_back(tabView); }
};

// Sends a press and then a release at the same point straight to the widget with sendEvent, so it
// handles both synchronously without an event loop; the release reports no buttons still held, as
// a real release does.
void click(QWidget* widget, QPointF at) {
    for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &event);
    }
}

// Each test gets a fresh tab view; general and keys are set by the factory lambda during SetUp, so
// they stay null for any name the factory is never asked for.
struct TabViewTest : ::testing::Test {
    HVTabView tabView;
    Page* general = nullptr;
    Page* keys = nullptr;

    void SetUp() override {
        // Gives the control a fixed size before the pages are built and shown, so the segment
        // widths choose reads are the same in every test.
        tabView.resize(480, 400);
        // The middle page does not implement HVTabItemView.
        tabView.initializeTabView({{"HVGeneral", "General"}, {"HVPlain", "Plain"}, {"HVKeys", "Keys"}},
                                  "Settings", [&](const QString& name) -> QWidget* {
                                      if (name == "HVGeneral")
                                          return general = new Page;
                                      if (name == "HVKeys")
                                          return keys = new Page;
                                      // Any other name, here HVPlain, gets a bare widget; the
                                      // first test expects views() to hold null at that index.
                                      return new QWidget;
                                  });
        tabView.show();
    }
    SegmentView* segments() { return tabView.segmentView(); }
    // Clicks the horizontal centre of segment index, taking segments as equal widths laid out from
    // x = 0: with w = 100, index 2 is clicked at x = 250, halfway down.
    void choose(int index) {
        qreal w = segments()->segmentWidth();
        click(segments(), QPointF(w * index + w / 2, segments()->height() / 2.0));
    }
};

// Right after SetUp each item page has been initialized exactly once, the first page is current
// but has not been told it appeared, and only the active title is white.
TEST_F(TabViewTest, BuildsOncePagesInOrderAndShowsTheFirst) {
    EXPECT_EQ(tabView.tabViewHeaderTitle()->text(), "Settings");
    EXPECT_EQ(segments()->segments(), (QStringList{"General", "Plain", "Keys"}));
    ASSERT_EQ(tabView.views().size(), 3);
    EXPECT_EQ(tabView.views()[0], general);
    EXPECT_EQ(tabView.views()[1], nullptr);
    EXPECT_EQ(tabView.views()[2], keys);
    EXPECT_EQ(general->initialized, 1);
    EXPECT_EQ(keys->initialized, 1);
    EXPECT_EQ(tabView.currentPage(), general);
    EXPECT_EQ(general->appeared, 0);
    EXPECT_EQ(segments()->titleColor(0), QColor(Qt::white));
    EXPECT_EQ(segments()->titleColor(1), segments()->textColor());
}

TEST_F(TabViewTest, SwitchingMovesTheHighlightAndShowsThePage) {
    choose(2);
    EXPECT_EQ(segments()->activeIndex(), 2);
    EXPECT_EQ(tabView.currentPage(), keys);
    EXPECT_EQ(keys->appeared, 1);
    EXPECT_EQ(keys->initialized, 1);
    EXPECT_EQ(segments()->titleColor(0), segments()->textColor());
    EXPECT_EQ(segments()->titleColor(2), QColor(Qt::white));
    // The highlight slides rather than jumps: it is still moving right after the click, and
    // spinUntil waits until it settles two segment widths from the left edge.
    EXPECT_TRUE(segments()->isMoving());
    ASSERT_TRUE(spinUntil([&] { return !segments()->isMoving(); }));
    EXPECT_DOUBLE_EQ(segments()->highlightPosition(), segments()->segmentWidth() * 2);

    // The active segment again: shown again, told again.
    choose(2);
    EXPECT_EQ(tabView.currentPage(), keys);
    EXPECT_EQ(keys->appeared, 2);

    // The page that does not take part: an empty container.
    choose(1);
    // The plain page is shown, but currentPage is null because that widget is not an
    // HVTabItemView.
    EXPECT_EQ(tabView.currentPage(), nullptr);
    choose(0);
    EXPECT_EQ(tabView.currentPage(), general);
    // This is General's first appearance; being shown first in SetUp did not count as one.
    EXPECT_EQ(general->appeared, 1);
}

TEST_F(TabViewTest, CloseTellsTheDelegateOnce) {
    Closing delegate;
    tabView.closeButton()->click(); // no delegate: nothing happens
    tabView.delegate = &delegate;
    tabView.closeButton()->click();
    // One entry only: the click made before a delegate was set reached nobody, not even the
    // delegate set afterwards.
    EXPECT_EQ(delegate.closed, std::vector<HVTabView*>{&tabView});
}

// A page that goes while a field in it has the focus hands the focus to the segments the user chose
// with, never down the window's chain to a button in another pane (where Space would press it).
TEST(TabViewFocus, AChosenSegmentKeepsTheFocusOfThePageThatWent) {
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* tabView = new HVTabView;
    QLineEdit* field = nullptr;
    tabView->initializeTabView({{"HVGeneral", "General"}, {"HVKeys", "Keys"}}, "Settings",
                               [&](const QString& name) -> QWidget* {
                                   auto* page = new Page;
                                   if (name == "HVGeneral")
                                       field = new QLineEdit(page);
                                   return page;
                               });
    layout->addWidget(tabView);
    auto* otherPane = new QPushButton(QStringLiteral("Disconnect"));
    layout->addWidget(otherPane);
    window.show();
    window.activateWindow();
    // hasFocus and QApplication::focusWidget only report focus inside the active window, so the
    // test waits for activation before focusing the field.
    ASSERT_TRUE(spinUntil([&] { return QApplication::activeWindow() == &window; }));
    field->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(field->hasFocus());

    // Chosen by call, not click, so no mouse press can give the segments focus; whatever focus
    // they get comes from the page with the field being replaced.
    tabView->segmentView()->choose(1);
    EXPECT_EQ(QApplication::focusWidget(), tabView->segmentView());
    tabView->segmentView()->choose(0);
    // Back on General, whose field lost focus when it went, the focus stays on the segments
    // instead of moving into the page.
    EXPECT_EQ(QApplication::focusWidget(), tabView->segmentView()) << "nothing of the page was focused";
}

TEST(SegmentView, SegmentUnderThePointer) {
    SegmentView view;
    view.setSegments({"One", "Two"});
    view.resize(300, 40);
    struct Case {
        qreal x;
        int segment;
    };
    // Two segments across 300 pixels are 150 wide each: x 0 to 149 is the first, 150 to 299 the
    // second, and -1 and 300, outside the control, give -1.
    for (auto c : {Case{0, 0}, {149, 0}, {150, 1}, {299, 1}, {-1, -1}, {300, -1}})
        EXPECT_EQ(view.segmentAt(c.x), c.segment) << c.x;

    // A release outside the control changes nothing and sends nothing.
    int actions = 0;
    QObject::connect(&view, &SegmentView::activated, [&] { ++actions; });
    view.show();
    // Both press and release land at x = 320, past the right edge, so no segment is under the
    // pointer.
    click(&view, QPointF(320, 20));
    EXPECT_EQ(view.activeIndex(), 0);
    EXPECT_EQ(actions, 0);
    click(&view, QPointF(150, 20));
    EXPECT_EQ(view.activeIndex(), 1);
    EXPECT_EQ(actions, 1);
}

// A fourth title is dropped, not squeezed in: only the first three are kept.
TEST(SegmentView, AtMostThreeSegments) {
    SegmentView view;
    view.setSegments({"a", "b", "c", "d"});
    EXPECT_EQ(view.segments(), (QStringList{"a", "b", "c"}));
}

} // namespace
