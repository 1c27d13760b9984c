// The alerts as the user meets them: real message boxes, modal on the main window (or on the
// application without one), each answer mapped back to its action.
#include "ui/shell/MessageBox.h"

#include "QtTestSupport.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <gtest/gtest.h>

namespace hv::ui {
namespace {

using hv::testing::spinUntil;

QMessageBox* openBox() {
    for (QWidget* widget : QApplication::allWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            return box;
    return nullptr;
}

class MessageBoxTest : public ::testing::Test {
protected:
    void SetUp() override { MessageBox::clearNextAnswer(); }
    void TearDown() override {
        while (QMessageBox* box = openBox())
            box->done(0);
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
        return openBox();
    };

    QMessageBox* box = ask();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->parentWidget(), &window);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->text(), "Warning");
    EXPECT_EQ(box->informativeText(), "Quitting the application will disconnect you from the VPN");
    box->findChild<QPushButton*>("cancelButton")->click();
    ASSERT_TRUE(spinUntil([&] { return ran.size() == 1; }));

    box = ask();
    ASSERT_NE(box, nullptr);
    box->findChild<QPushButton*>("confirmButton")->click();
    ASSERT_TRUE(spinUntil([&] { return ran.size() == 2; }));
    EXPECT_EQ(ran, (std::vector<std::string>{"cancel", "disconnect"}));
}

// An error alert dismissed with Escape counts as its "OK": the next error with that title shows
// again instead of being dropped for the rest of the run.
TEST_F(MessageBoxTest, AnErrorAlertDismissedWithEscapeLetsTheNextOneShow) {
    MessageBox messageBox; // no main window: modal on the application
    HVAlert alert(&messageBox);
    alert.showAlertForError("VPN Connection", {ApiError::object(HVError::fromText("No more tunnels"))});
    ASSERT_TRUE(spinUntil([] { return openBox() != nullptr; }));
    QMessageBox* box = openBox();
    EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(box->informativeText(), "No more tunnels");

    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(box, &escape);
    ASSERT_TRUE(spinUntil([&] { return alert.currentlyShowingErrorTitle().empty(); }));
    ASSERT_TRUE(spinUntil([] { return openBox() == nullptr; }));

    alert.showAlertForError("VPN Connection", {ApiError::object(HVError::fromText("No more tunnels"))});
    ASSERT_TRUE(spinUntil([] { return openBox() != nullptr; }));
}

} // namespace
} // namespace hv::ui
