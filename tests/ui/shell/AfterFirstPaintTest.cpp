// Work held back until the first window has been painted: it runs once, after that paint and after
// what the program queued for it, and a window that is never shown does not hold it up.
#include "ui/shell/AfterFirstPaint.h"

#include "QtTestSupport.h"

#include <QCoreApplication>
#include <QWidget>
#include <gtest/gtest.h>
#include <vector>

namespace hv::ui {
namespace {

using hv::testing::spinUntil;

class PaintCounter final : public QWidget {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};

TEST(AfterFirstPaint, RunsOnceAfterTheFirstPaintAndAfterWhatWasQueuedBefore) {
    PaintCounter window;
    window.resize(200, 100);
    std::vector<std::string> order;
    // The login screen is built by a call queued before the event loop runs; it must come first.
    QMetaObject::invokeMethod(
        &window, [&] { order.push_back("queued"); }, Qt::QueuedConnection);
    window.show();
    int paintsWhenRun = -1;
    afterFirstPaint(&window, [&] {
        order.push_back("work");
        paintsWhenRun = window.paints;
    });
    EXPECT_TRUE(order.empty());
    ASSERT_TRUE(spinUntil([&] { return paintsWhenRun >= 0; }));
    EXPECT_GE(paintsWhenRun, 1);
    EXPECT_EQ(order, (std::vector<std::string>{"queued", "work"}));

    // Later exposes and paints do not run it again.
    window.hide();
    window.show();
    window.update();
    const int paints = window.paints;
    ASSERT_TRUE(spinUntil([&] { return window.paints > paints; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(order.size(), 2u);
}

TEST(AfterFirstPaint, AWindowNeverShownOrGoneHoldsNothingUp) {
    bool hiddenRan = false;
    QWidget hidden;
    afterFirstPaint(&hidden, [&] { hiddenRan = true; });
    EXPECT_FALSE(hiddenRan); // from the event loop, never inside the call
    ASSERT_TRUE(spinUntil([&] { return hiddenRan; }));

    bool goneRan = false;
    auto* gone = new QWidget;
    gone->show();
    afterFirstPaint(gone, [&] { goneRan = true; });
    delete gone;
    ASSERT_TRUE(spinUntil([&] { return goneRan; }));
}

} // namespace
} // namespace hv::ui
