// The alerts as the user meets them: the application's own dialog, modal on the main window (or on
// the application without one), each answer mapped back to its action, one dialog at a time.
#include "ui/shell/MessageBox.h"

#include "QtTestSupport.h"
#include "WidgetInput.h"
#include "ui/kit/HVAlertDialog.h"
#include "ui/kit/HVFonts.h"
#include "vpn/HVVPNHelper.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <algorithm>
#include <gtest/gtest.h>

namespace hv::ui {
namespace {

using hv::testing::spinUntil;
using Rank = AlertDisplay::Rank;

std::vector<QDialog*> openDialogs() {
    std::vector<QDialog*> open;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible())
            open.push_back(dialog);
    return open;
}

HVAlertDialog* openBox() {
    for (QDialog* dialog : openDialogs())
        if (auto* box = qobject_cast<HVAlertDialog*>(dialog))
            return box;
    return nullptr;
}

class MessageBoxTest : public ::testing::Test {
protected:
    void SetUp() override { MessageBox::clearNextAnswer(); }
    void TearDown() override {
        while (!openDialogs().empty())
            openDialogs().front()->done(0);
        QApplication::setPalette(QPalette());
    }
};

TEST_F(MessageBoxTest, TheChosenButtonRunsItsAction) {
    QWidget window;
    window.show();
    MessageBox messageBox(&window);
    HVAlert alert(&messageBox);
    std::vector<std::string> ran;
    const auto ask = [&] {
        alert.showAlertController(
            "Warning", "Quitting the application will disconnect you from the VPN",
            [&] { ran.push_back("disconnect"); }, "Disconnect", [&] { ran.push_back("cancel"); },
            std::string("Cancel"));
        HVAlertDialog* box = nullptr;
        EXPECT_TRUE(spinUntil([&] { return (box = openBox()) != nullptr; }));
        return box;
    };

    HVAlertDialog* box = ask();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->parentWidget(), &window);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->title(), "Warning");
    EXPECT_EQ(box->message(), "Quitting the application will disconnect you from the VPN");
    ASSERT_EQ(box->buttons().size(), 2);
    EXPECT_EQ(box->buttons()[0]->text(), "Cancel");
    EXPECT_EQ(box->buttons()[1]->text(), "Disconnect");
    box->cancelButton()->click();
    ASSERT_TRUE(spinUntil([&] { return ran.size() == 1; }));

    box = ask();
    ASSERT_NE(box, nullptr);
    box->confirmButton()->click();
    ASSERT_TRUE(spinUntil([&] { return ran.size() == 2; }));
    EXPECT_EQ(ran, (std::vector<std::string>{"cancel", "disconnect"}));
}

// The keyboard as in any dialog: the default button has the focus (the one that goes ahead, unless the
// question makes stepping back the default), Tab moves to the other, Enter presses the focused one,
// Escape and the title bar's close step back.
TEST_F(MessageBoxTest, TheKeyboardAnswersAsInAnyDialog) {
    QWidget window;
    window.show();
    QApplication::setActiveWindow(&window);
    MessageBox messageBox(&window);
    HVAlert alert(&messageBox);
    struct Case {
        const char* what;
        std::function<void(HVAlertDialog*)> act;
        const char* ran;
        AlertDisplay::Default defaultButton = AlertDisplay::Default::confirm;
    };
    const auto press = [](int key) {
        return [key](HVAlertDialog* box) {
            QWidget* focus = box->focusWidget() ? box->focusWidget() : box;
            hv::test::pressKey(focus, key);
        };
    };
    const Case cases[] = {
        {"Enter", press(Qt::Key_Return), "disconnect"},
        {"Tab, then Enter",
         [&](HVAlertDialog* box) {
             press(Qt::Key_Tab)(box);
             EXPECT_EQ(box->focusWidget(), box->cancelButton());
             press(Qt::Key_Return)(box);
         },
         "cancel"},
        {"Escape", press(Qt::Key_Escape), "cancel"},
        {"the title bar's close", [](HVAlertDialog* box) { box->close(); }, "cancel"},
        {"Enter, stepping back the default", press(Qt::Key_Return), "cancel", AlertDisplay::Default::cancel},
        {"Tab, then Enter, stepping back the default",
         [&](HVAlertDialog* box) {
             press(Qt::Key_Tab)(box);
             EXPECT_EQ(box->focusWidget(), box->confirmButton());
             press(Qt::Key_Return)(box);
         },
         "disconnect", AlertDisplay::Default::cancel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string ran;
        alert.showAlertController(
            "Warning", "Sure?", [&] { ran = "disconnect"; }, "Disconnect", [&] { ran = "cancel"; },
            std::string("Cancel"), AlertDisplay::Rank::notice, c.defaultButton);
        HVAlertDialog* box = nullptr;
        ASSERT_TRUE(spinUntil([&] { return (box = openBox()) != nullptr; }));
        box->activateWindow();
        QApplication::setActiveWindow(box);
        EXPECT_EQ(box->focusWidget(), c.defaultButton == AlertDisplay::Default::cancel
                                          ? box->cancelButton()
                                          : box->confirmButton());
        c.act(box);
        ASSERT_TRUE(spinUntil([&] { return !ran.empty(); }));
        EXPECT_EQ(ran, c.ran);
        ASSERT_TRUE(spinUntil([] { return openBox() == nullptr; }));
    }
}

// An error alert dismissed with Escape counts as its "OK": the next error with that title shows
// again instead of being dropped for the rest of the run.
TEST_F(MessageBoxTest, AnErrorAlertDismissedWithEscapeLetsTheNextOneShow) {
    MessageBox messageBox; // no main window: modal on the application
    HVAlert alert(&messageBox);
    alert.showAlertForError("VPN Connection", {ApiError::object(HVError::fromText("No more tunnels"))});
    ASSERT_TRUE(spinUntil([] { return openBox() != nullptr; }));
    HVAlertDialog* box = openBox();
    EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(box->message(), "No more tunnels");

    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(box, &escape);
    ASSERT_TRUE(spinUntil([&] { return alert.currentlyShowingErrorTitle().empty(); }));
    ASSERT_TRUE(spinUntil([] { return openBox() == nullptr; }));

    alert.showAlertForError("VPN Connection", {ApiError::object(HVError::fromText("No more tunnels"))});
    ASSERT_TRUE(spinUntil([] { return openBox() != nullptr; }));
    // Closed while its presenter is still there: closing it frees the title in the presenter, which
    // must happen before the presenter goes at the end of this scope.
    openBox()->done(0);
    ASSERT_TRUE(spinUntil([&] { return alert.currentlyShowingErrorTitle().empty(); }));
}

// The alert looks like the application, not like the desktop: light under a dark theme, the title
// shown whole in the dialog and not again as text, the message whole at a reading width, no
// minimise or maximise, and what the service wrote shown as text, not markup.
TEST_F(MessageBoxTest, TheAlertLooksLikeTheApplicationWhateverTheTheme) {
    QPalette dark(QColor(0x35, 0x35, 0x35), QColor(0x20, 0x20, 0x20));
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Text, Qt::white);
    QApplication::setPalette(dark);
    QWidget window;
    window.show();
    MessageBox messageBox(&window);
    HVAlert alert(&messageBox);
    const std::string title = "Halvern Cannot Connect Yet";
    const std::string message =
        "HalvernHelper cannot act as root for this user. Install the Halvern package, or ask an "
        "administrator to add you to the group halvern, then sign out and in again. <b>not bold</b>";
    alert.showAlertController(title, message, {}, "OK");
    HVAlertDialog* box = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (box = openBox()) != nullptr; }));

    const Qt::WindowFlags flags = box->windowFlags();
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_GE(box->width(), 400);

    QStringList texts;
    for (QLabel* label : box->findChildren<QLabel*>()) {
        texts << label->text();
        // Wrapped, never cut: each label is as tall as its text needs at its width.
        EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
    }
    EXPECT_EQ(texts.count(QString::fromStdString(title)), 1);
    EXPECT_TRUE(texts.contains(QString::fromStdString(message)));
    if (HVFonts::hasInter()) {
        EXPECT_EQ(box->findChild<QLabel*>("titleLabel")->fontInfo().family(), HVFonts::interFamily());
    }

    const QImage picture = box->grab().toImage();
    EXPECT_EQ(picture.pixelColor(4, 4), QColor(Qt::white)) << "light under a dark theme";
    EXPECT_LT(box->findChild<QLabel*>("messageLabel")->palette().color(QPalette::WindowText).lightness(),
              100);
}

// An alert over the narrow sign-in window lies within it; over the dashboard it keeps its reading
// width. Its title bar names the application instead of repeating the heading under it.
TEST_F(MessageBoxTest, AnAlertFitsItsWindowAndDoesNotRepeatItsTitle) {
    for (const int windowWidth : {420, 1100}) {
        SCOPED_TRACE(windowWidth);
        QWidget window;
        window.resize(windowWidth, 600);
        window.show();
        MessageBox messageBox(&window);
        HVAlert alert(&messageBox);
        alert.showAlertController("Login Error", "Invalid Email address or Password.", {}, "OK");
        HVAlertDialog* box = nullptr;
        ASSERT_TRUE(spinUntil([&] { return (box = openBox()) != nullptr; }));
        EXPECT_LE(box->width(), windowWidth - 2 * 20);
        EXPECT_EQ(box->width(), std::min(HVAlertDialog::kWidth, windowWidth - 2 * 20));
        for (QLabel* label : box->findChildren<QLabel*>())
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
        EXPECT_EQ(box->windowTitle(), QGuiApplication::applicationDisplayName());
        EXPECT_NE(box->windowTitle(), box->title());
        box->done(0);
    }
}

// One dialog at a time, the most important first: while one is up the others wait, and when it
// closes the helper alert comes before an error, an error before a notice, a notice before a sheet;
// equals in the order they came.
TEST_F(MessageBoxTest, OneDialogAtATimeTheMostImportantFirst) {
    QWidget window;
    window.show();
    MessageBox messageBox(&window);
    HVAlert alert(&messageBox);
    const auto openTitles = [] {
        QStringList titles;
        for (QDialog* dialog : openDialogs()) {
            auto* box = qobject_cast<HVAlertDialog*>(dialog);
            titles << (box ? box->title() : dialog->windowTitle());
        }
        return titles;
    };
    const auto sheet = [&](const QString& title) {
        alert.presentInTurn(Rank::sheet, [&window, title]() -> QObject* {
            auto* dialog = new QDialog(&window);
            dialog->setWindowTitle(title);
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            dialog->open();
            return dialog;
        });
    };
    HVError helperMissing = HVError::fromText("HalvernHelper is not installed");
    helperMissing.code = HelperAnswer::helperMissingCode;

    sheet("Update available");
    alert.showAlertController("Settings Not Saved", "cannot save", {}, "OK");
    sheet("Subscription expired");
    alert.showAlertForError("Login Error", {ApiError::object(HVError::fromText("wrong"))});
    alert.showAlertForError("Halvern Cannot Connect Yet", {ApiError::object(helperMissing)});
    alert.showAlertController("Send Feedback", "Thank you", {}, "OK");

    const QStringList expected = {"Update available", "Halvern Cannot Connect Yet",
                                  "Login Error",      "Settings Not Saved",
                                  "Send Feedback",    "Subscription expired"};
    for (const QString& title : expected) {
        ASSERT_TRUE(spinUntil([&] { return openTitles() == QStringList{title}; }))
            << "waiting for " << title.toStdString() << ", open: " << openTitles().join(", ").toStdString();
        // Nothing else opens while it is up.
        QCoreApplication::processEvents();
        ASSERT_EQ(openTitles(), QStringList{title});
        openDialogs().front()->done(0);
    }
    EXPECT_TRUE(spinUntil([&] { return openTitles().isEmpty(); }));
}

} // namespace
} // namespace hv::ui
