/*
 * Tests the UI kit's small widgets by sending synthetic Qt events straight to them rather than
 * through the window system. The mouse and key helpers build those events. key reports whether the
 * widget accepted the key, which is how the table test tells a swallowed key from one passed on.
 * Most tests are tables of cases or steps run in a loop under SCOPED_TRACE, so a failure names its
 * row. The second anonymous namespace covers HVRoundButton's shaped hit area and the focus ring
 * HVFocusRing draws round it.
 */
#include "QtTestSupport.h"
#include "WidgetInput.h"
#include "ui/kit/HVClickableBox.h"
#include "ui/kit/HVDefaultPortTableView.h"
#include "ui/kit/HVFocusRing.h"
#include "ui/kit/HVKeepButtonOnTopView.h"
#include "ui/kit/HVRevealPasswordButton.h"
#include "ui/kit/HVRoundButton.h"
#include "ui/kit/HVRoundRectButton.h"
#include "ui/kit/HVRoundedHoverableBox.h"
#include "ui/kit/HVTextField.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <gtest/gtest.h>

using namespace hv::ui;

namespace {

// A press carries LeftButton both as its button and in its held buttons; a release names
// LeftButton as its button but holds none, as a real release does.
void mouse(QWidget* widget, QEvent::Type type, QPointF at) {
    QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

bool key(QWidget* widget, int code, const QString& text) {
    QKeyEvent event(QEvent::KeyPress, code, Qt::NoModifier, text);
    // A QEvent starts out accepted, so clearing the flag first makes the return value show whether
    // the widget itself accepted the key.
    event.setAccepted(false);
    QApplication::sendEvent(widget, &event);
    return event.isAccepted();
}

TEST(HVRoundRectButton, EnabledPressedAndActionTable) {
    const QColor background(20, 120, 220);
    const QColor disabled(200, 200, 200);
    struct Case {
        const char* what;
        bool buttonEnabled;
        QPointF releaseAt;
        QColor fillWhilePressed;
        int borderWidth;
        int actions;
    };
    // The pressed fill is the background at alpha 0.4, which rgba() compares exactly against
    // currentFill.
    QColor pressed = background;
    pressed.setAlphaF(0.4f);
    const Case cases[] = {
        {"enabled, released inside", true, {10, 10}, pressed, 0, 1},
        {"enabled, released outside", true, {500, -40}, pressed, 0, 1},
        {"not enabled", false, {10, 10}, disabled, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HVRoundRectButton button("Connect");
        button.resize(120, 36);
        button.setBackgroundColor(background);
        button.setDisabledColor(disabled);
        button.setDisabledBorderColor(Qt::red);
        button.setButtonEnabled(c.buttonEnabled);
        // setButtonEnabled(false) leaves the QWidget enabled, so presses still arrive; the button
        // then shows the disabled fill with a 1-pixel border and emits nothing.
        ASSERT_TRUE(button.isEnabled()); // Qt's own state plays no part
        int actions = 0;
        QObject::connect(&button, &QPushButton::clicked, [&] { ++actions; });

        mouse(&button, QEvent::MouseButtonPress, {10, 10});
        EXPECT_EQ(button.currentFill().rgba(), c.fillWhilePressed.rgba());
        EXPECT_EQ(button.isShowingPressed(), c.buttonEnabled);
        EXPECT_EQ(button.currentBorderWidth(), c.borderWidth);
        mouse(&button, QEvent::MouseButtonRelease, c.releaseAt);
        EXPECT_EQ(actions, c.actions);
        // After release the fill returns to the background, or stays the disabled colour.
        EXPECT_EQ(button.currentFill(), c.buttonEnabled ? background : disabled);

        // The keyboard follows the same rule.
        button.setFocus();
        // A Space press and release must click the same way as the mouse, so actions doubles: 1
        // becomes 2 when enabled, and 0 stays 0 otherwise.
        key(&button, Qt::Key_Space, " ");
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, " ");
        QApplication::sendEvent(&button, &release);
        EXPECT_EQ(actions, c.actions * 2);
    }
}

TEST(HVRoundRectButton, RadiusAndTextColours) {
    HVRoundRectButton button;
    // A zero or negative radius falls back to 5; a positive one is used as given.
    for (auto [radius, expected] : {std::pair{0.0, 5.0}, {-3.0, 5.0}, {8.0, 8.0}}) {
        button.setRadius(radius);
        EXPECT_EQ(button.effectiveRadius(), expected) << radius;
    }
    QColor plain = button.currentTextColor();
    button.setEnabledTextColor(Qt::white);
    button.setDisabledTextColor(Qt::gray);
    EXPECT_EQ(button.currentTextColor(), QColor(Qt::white));
    button.setButtonEnabled(false);
    EXPECT_EQ(button.currentTextColor(), QColor(Qt::gray));
    // An invalid QColor unsets the disabled text colour, so the disabled button reverts to the
    // colour it had before any text colour was set.
    button.setDisabledTextColor(QColor()); // unset: the button's own text colour
    EXPECT_EQ(button.currentTextColor(), plain);
}

TEST(HVRevealPasswordButton, ActionFirstThenTheImageFlips) {
    HVRevealPasswordButton button;
    button.resize(24, 24);
    EXPECT_EQ(button.imageName(), "showpassword");
    EXPECT_FALSE(button.icon().isNull());
    std::vector<bool> revealedDuringAction;
    // Records revealPassword inside the clicked handler, to see the state as the action sees it.
    QObject::connect(&button, &QToolButton::clicked,
                     [&] { revealedDuringAction.push_back(button.revealPassword()); });

    const char* expected[] = {"hidepassword", "showpassword", "hidepassword"};
    for (const char* image : expected) {
        mouse(&button, QEvent::MouseButtonPress, {5, 5});
        mouse(&button, QEvent::MouseButtonRelease, {5, 5});
        EXPECT_EQ(button.imageName(), image);
        EXPECT_EQ(button.revealPassword(), QString(image) == "hidepassword");
    }
    // Each handler saw the state before its click flipped it, while imageName after each click
    // already shows the new state.
    EXPECT_EQ(revealedDuringAction, (std::vector<bool>{false, true, false}));
}

// Counts the Return callbacks the table makes through hvDelegate.
struct CountingDelegate : HVDefaultPortTableViewDelegate {
    int calls = 0;
    void defaultPortTableViewDidPressReturn() override { ++calls; }
};

TEST(HVDefaultPortTableView, ReturnTogglesTheListAndOtherKeysAsTheirTextSays) {
    QWidget page;
    // The table is a child of the drop-down it toggles; keys are sent directly, so they still
    // reach it after the drop-down hides.
    auto* dropDown = new QWidget(&page);
    auto* table = new HVDefaultPortTableView(dropDown);
    QStandardItemModel model(3, 1);
    for (int row = 0; row < 3; ++row)
        model.setItem(row, new QStandardItem(QString::number(51820 + row)));
    table->setModel(&model);
    table->setDropDown(dropDown);
    CountingDelegate delegate;
    table->hvDelegate = &delegate;
    page.show();
    table->setCurrentIndex(model.index(0, 0));

    // Return is accepted, hides the shown drop-down and calls the delegate; the next Return shows
    // the drop-down again and calls it once more.
    EXPECT_TRUE(key(table, Qt::Key_Return, "\r"));
    EXPECT_TRUE(dropDown->isHidden());
    EXPECT_EQ(delegate.calls, 1);
    EXPECT_TRUE(key(table, Qt::Key_Return, "\r"));
    EXPECT_FALSE(dropDown->isHidden());
    EXPECT_EQ(delegate.calls, 2);

    // No text, or more than one character: swallowed, nothing moves.
    EXPECT_TRUE(key(table, Qt::Key_Shift, ""));
    EXPECT_TRUE(key(table, Qt::Key_A, "ab"));
    EXPECT_EQ(table->currentIndex().row(), 0);
    // Arrows carry no text here but still move through the rows.
    key(table, Qt::Key_Down, "");
    EXPECT_EQ(table->currentIndex().row(), 1);
    EXPECT_EQ(delegate.calls, 2);

    // Without a delegate Return still toggles.
    table->hvDelegate = nullptr;
    key(table, Qt::Key_Return, "\r");
    // The drop-down was shown after the second Return, so this third Return hides it again.
    EXPECT_TRUE(dropDown->isHidden());
}

TEST(HVTextField, StylesOnlyWithALineHeight) {
    HVTextField field("Two\nlines & more");
    QFont before = field.font();
    field.setFontWeight(0.4);
    // With no line height set, neither the text nor the font changes, despite the weight just
    // requested.
    EXPECT_EQ(field.text(), "Two\nlines & more"); // lineHeight 0: untouched
    EXPECT_EQ(field.font().weight(), before.weight());

    field.setLineHeight(8); // below the font's own height: lines are 8 tall, plus the spacing of 10
    EXPECT_TRUE(field.text().contains("line-height: 18px")) << field.text().toStdString();
    // The styled text is HTML-escaped, while plainText keeps the original string.
    EXPECT_TRUE(field.text().contains("lines &amp; more"));
    EXPECT_EQ(field.plainText(), "Two\nlines & more");
    // The weight of 0.4 requested earlier takes effect only now that a line height exists, giving
    // Bold.
    EXPECT_EQ(field.font().weight(), QFont::Bold);

    // New text is not restyled: text() returns it unchanged although the line height is still set.
    field.setText("later");
    EXPECT_EQ(field.text(), "later");
    EXPECT_EQ(field.plainText(), "later");

    HVTextField keepsWeight("x");
    keepsWeight.setLineHeight(16);
    // A line height alone, without setFontWeight, leaves the weight as it was.
    EXPECT_EQ(keepsWeight.font().weight(), before.weight());
}

TEST(HVRoundedHoverableBox, ShadowDeepensWhileHovered) {
    HVRoundedHoverableBox box;
    EXPECT_FALSE(box.mouseInside());
    // The shadow sits near 0.08 at rest and near 0.15 while hovered, checked to within 0.01.
    EXPECT_NEAR(box.shadowOpacity(), 0.08, 0.01);
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(&box, &enter);
    EXPECT_TRUE(box.mouseInside());
    EXPECT_NEAR(box.shadowOpacity(), 0.15, 0.01);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&box, &leave);
    EXPECT_NEAR(box.shadowOpacity(), 0.08, 0.01);
}

TEST(HVClickableBox, ClicksStopAtTheBox) {
    struct Behind : QWidget {
        int presses = 0;
        void mousePressEvent(QMouseEvent*) override { ++presses; }
    } behind;
    // The box is a child of behind, and Qt passes an ignored mouse event up to the parent, so zero
    // presses on behind shows the box accepted both events.
    auto* box = new HVClickableBox(&behind);
    box->resize(50, 50);
    behind.show();
    mouse(box, QEvent::MouseButtonPress, {5, 5});
    mouse(box, QEvent::MouseButtonRelease, {5, 5});
    EXPECT_EQ(behind.presses, 0);
}

TEST(HVKeepButtonOnTopView, TopmostChildrenEndAboveTheirSiblings) {
    HVKeepButtonOnTopView view;
    auto* button = new QWidget(&view);
    button->setProperty("identifier", "topmost");
    auto* later = new QWidget(&view);
    view.show();
    // Direct children come in stacking order, bottom first, so the last is the topmost; the tagged
    // child ends there once the view is shown, though it was created first.
    auto children = view.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    EXPECT_EQ(children.last(), button);
    view.bringSubviewToFront(later);
    children = view.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    // bringSubviewToFront then lifts another child above the tagged one.
    EXPECT_EQ(children.last(), later);
}

} // namespace

namespace {

// A round button answers the pointer inside its circle or pill only, never on the corners of the
// square around it.
TEST(HVRoundButton, AnswersThePointerInsideItsShapeOnly) {
    struct Case {
        const char* what;
        QSize size;
        QPoint at;
        bool clicks;
    };
    // The circle has radius 98 about (98, 98): (98, 4) lies 94 from the centre, inside, while (6,
    // 6) lies about 130 away, outside. The pill's end caps have radius 17 about (17, 17) and (35,
    // 17): (3, 17) lies 14 away, inside, while (2, 2) lies about 21 away, outside.
    const Case cases[] = {
        {"circle, centre", {196, 196}, {98, 98}, true},
        {"circle, just inside the top", {196, 196}, {98, 4}, true},
        {"circle, top left corner", {196, 196}, {6, 6}, false},
        {"circle, bottom right corner", {196, 196}, {190, 190}, false},
        {"pill, middle", {52, 34}, {26, 17}, true},
        {"pill, round end", {52, 34}, {3, 17}, true},
        {"pill, corner", {52, 34}, {2, 2}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HVRoundButton button;
        button.resize(c.size);
        int clicks = 0;
        QObject::connect(&button, &QPushButton::clicked, [&] { ++clicks; });
        hv::test::clickAt(&button, c.at);
        EXPECT_EQ(clicks, c.clicks ? 1 : 0);
    }
}

// The ring shows where the keyboard is: it comes with Tab, not with a click or a program's focus, and
// focus that comes back when a dialog closes brings back only the ring it had.
TEST(HVRoundButton, TheRingFollowsTheKeyboardAndTheShape) {
    HVFocusRing::follow();
    QWidget window;
    window.resize(260, 260);
    auto* elsewhere = new QPushButton(QStringLiteral("elsewhere"), &window);
    auto* round = new HVRoundButton(&window);
    round->setGeometry(32, 32, 196, 196);
    window.show();
    QApplication::setActiveWindow(&window);
    // Only a widget in the active window reports hasFocus, so the steps wait until the window is
    // active.
    ASSERT_TRUE(hv::testing::spinUntil([&] { return window.isActiveWindow(); }));

    struct Step {
        const char* what;
        QWidget* to;
        Qt::FocusReason reason;
        bool ring;
    };
    // Only Tab and Shift+Tab bring the ring. Focus returning with a popup reason restores what the
    // button had when the popup took focus: no ring after the first dialog, the ring after the
    // second.
    const Step steps[] = {
        {"a click elsewhere first", elsewhere, Qt::MouseFocusReason, false},
        {"the screen opens on it", round, Qt::OtherFocusReason, false},
        {"a dialog takes the focus", elsewhere, Qt::PopupFocusReason, false},
        {"and gives it back", round, Qt::PopupFocusReason, false},
        {"a click elsewhere", elsewhere, Qt::MouseFocusReason, false},
        {"Tab", round, Qt::TabFocusReason, true},
        {"a dialog takes the focus", elsewhere, Qt::PopupFocusReason, false},
        {"and gives it back", round, Qt::PopupFocusReason, true},
        {"a click elsewhere", elsewhere, Qt::MouseFocusReason, false},
        {"a click on it", round, Qt::MouseFocusReason, false},
        {"Shift+Tab", elsewhere, Qt::BacktabFocusReason, false},
        {"back with Shift+Tab", round, Qt::BacktabFocusReason, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.to->setFocus(step.reason);
        ASSERT_TRUE(step.to->hasFocus());
        EXPECT_EQ(round->showsFocusRing(), step.ring);
    }

    // The ring runs round the circle, over what lies round the button: just outside the top of the
    // circle it is drawn, at the corners of the square never.
    constexpr int reach = HVFocusRing::kReach;
    // The grab is widened by kReach on each side, so pixels the ring draws outside the button's
    // rectangle are included.
    const QRect around = round->geometry().adjusted(-reach, -reach, reach, reach);
    const QImage ringed = window.grab(around).toImage();
    elsewhere->setFocus(Qt::MouseFocusReason);
    const QImage plain = window.grab(around).toImage();
    // x = reach + 98 is the circle's centre column and y = reach - 1 is one pixel above its top;
    // (3, 3) lies in the widened area's corner, well clear of the circle.
    const QPoint top(reach + 98, reach - 1), corner(3, 3);
    EXPECT_NE(ringed.pixelColor(top), plain.pixelColor(top));
    // At that point the ring's pixel has more blue than red.
    EXPECT_GT(ringed.pixelColor(top).blue(), ringed.pixelColor(top).red());
    EXPECT_EQ(ringed.pixelColor(corner), plain.pixelColor(corner));
}

} // namespace
