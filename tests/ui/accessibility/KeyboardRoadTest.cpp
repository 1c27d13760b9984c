// The whole road with the keyboard alone, offscreen: sign in, answer the notification question,
// connect, open the picker, choose, confirm, disconnect and quit. Keys go to whatever has the focus,
// as a keyboard's do; nothing is clicked and no widget is focused by the test.

#include "AccessibleTestSupport.h"
#include "AppTestWorld.h"
#include "ServiceTestSuite.h"
#include "TempDir.h"
#include "ui/login/HVLoginViewController.h"
#include "ui/login/HVLoginViewType.h"
#include "ui/login/HVNotificationPermissionViewController.h"
#include "ui/shell/AppDelegate.h"
#include "ui/shell/MessageBox.h"
#include "vpn/HVVPNManager.h"

#include <QApplication>
#include <QMainWindow>
#include <QTest>
#include <chrono>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace hv::ui {
namespace {

using namespace std::chrono_literals;
using hv::testing::accessible;
using hv::testing::AppTestWorld;
using hv::testing::quietServices;
using hv::testing::spinUntil;
using State = HVAuthenticationViewState;

class KeyboardRoadTest : public hv::testing::ServiceTestSuite {
protected:
    void SetUp() override {
        // No newer version on offer: its sheet would come up at a moment of its own in the road.
        service_->scriptFault(
            "appVersion", {{"kind", "graphqlError"}, {"message", "none"}, {"errorType", "not_found"}}, 100);
        world = std::make_unique<AppTestWorld>(AppTestWorld::Options().against(service_.get()));
        world->notifications->current = NotificationAuthorization::Status::notDetermined;
        world->alert.setDisplay(&messageBox);
        AppDelegate::Options options;
        options.screens.loginStart = [](HVAppManager& app) -> HVViewController* {
            return new HVLoginViewController(app, QString::fromLatin1(kLoginStartScene));
        };
        options.screens.notifications = [](HVAppManager& app) -> HVViewController* {
            return new HVNotificationPermissionViewController(app);
        };
        options.screens.dashboard = [this](HVAppManager& app) -> HVViewController* {
            return new HVDashboardViewController(app, quietServices(dir.path));
        };
        options.terminate = [this] { ++terminations; };
        delegate = std::make_unique<AppDelegate>(*world->app, messageBox, std::move(options));
        delegate->loadMainWindow();
        delegate->window()->resize(1100, 708);
        watch = world->app->connection().tunnelStatus.subscribe(
            delegate.get(), [this](const TunnelStatus& status) { seen.push_back(status); });
        world->start();
        delegate->setupStatusbarItem();
        delegate->window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(delegate->window()));
    }
    void TearDown() override {
        watch.reset();
        delegate.reset();
        world.reset();
        service_->clearFaults();
    }

    static QString focusName() {
        QWidget* focus = QApplication::focusWidget();
        return focus ? accessible(focus)->text(QAccessible::Name) : QString();
    }
    static void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr) << "nothing has the focus";
        QTest::keyClick(target, Qt::Key(key), modifiers);
    }
    static void type(const QString& text) {
        QWidget* target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr) << "nothing has the focus";
        QTest::keyClicks(target, text);
    }
    // Tab until the control named `name` has the focus (it may still be on its way).
    static ::testing::AssertionResult tabTo(const QString& name) {
        if (spinUntil([&] {
                if (focusName() != name && QApplication::focusWidget())
                    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                return focusName() == name;
            }))
            return ::testing::AssertionSuccess();
        QWidget* focus = QApplication::focusWidget();
        return ::testing::AssertionFailure()
               << "no \"" << name.toStdString() << "\" by Tab; the focus is on "
               << (focus ? focus->objectName().toStdString() : std::string("nothing")) << " in "
               << (QApplication::activeWindow() ? QApplication::activeWindow()->objectName().toStdString()
                                                : std::string("no active window"));
    }
    // HalvernHelper as a working tunnel would answer it, until the tunnel has passed through every
    // status of `road` in turn, counted from the start of the test.
    bool tunnelWent(std::vector<TunnelStatus> road) {
        auto passed = [&] {
            std::size_t next = 0;
            for (TunnelStatus status : seen)
                if (next < road.size() && status == road[next])
                    ++next;
            return next == road.size();
        };
        return spinUntil([&] {
            world->scheduler->runDue();
            while (world->helper && !world->helper->calls.empty()) {
                const bool statistics = world->helper->calls.front().words.front() == "statistics";
                const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                                     world->scheduler->clock().now().time_since_epoch())
                                     .count();
                world->helper->answer(statistics ? "{\"handshake_timestamp\": " + std::to_string(now) +
                                                       ", \"rx_bytes\": 92, \"tx_bytes\": 148}\n"
                                                 : std::string());
            }
            if (!passed())
                world->scheduler->advance(1s);
            return passed();
        });
    }

    TempDir dir;
    MessageBox messageBox;
    std::unique_ptr<AppTestWorld> world;
    std::unique_ptr<AppDelegate> delegate;
    int terminations = 0;
    std::vector<TunnelStatus> seen;
    std::optional<Subscription> watch;
};

TEST_F(KeyboardRoadTest, SignInConnectChooseDisconnectAndQuit) {
    ASSERT_TRUE(tabTo(QStringLiteral("Log in")));
    key(Qt::Key_Space);
    ASSERT_TRUE(spinUntil([] { return focusName() == QStringLiteral("Email"); }));
    type(QStringLiteral("ada@example.org"));
    key(Qt::Key_Tab);
    type(QStringLiteral("correct horse battery staple"));
    key(Qt::Key_Return);

    ASSERT_TRUE(spinUntil([] { return focusName() == QStringLiteral("Allow notifications"); }))
        << "the question's first control takes the focus after sign-in";
    key(Qt::Key_Space);

    ASSERT_TRUE(tabTo(QStringLiteral("Connect")));
    key(Qt::Key_Space);
    using enum TunnelStatus;
    ASSERT_TRUE(tunnelWent({activating, active}));

    ASSERT_TRUE(tabTo(QStringLiteral("Choose location")));
    key(Qt::Key_Space);
    ASSERT_TRUE(tabTo(QStringLiteral("Germany")));
    key(Qt::Key_Space);
    ASSERT_TRUE(tabTo(QStringLiteral("Connect to the chosen location")));
    // Each control the focus lands on is announced: the picker's Connect moves it once, out of the
    // closing picker straight to a control of the panel that stays available.
    QStringList landed;
    const auto recording = QObject::connect(qApp, &QApplication::focusChanged, [&](QWidget*, QWidget* now) {
        if (now)
            landed << accessible(now)->text(QAccessible::Name);
    });
    key(Qt::Key_Space);
    const auto config = world->app->vpnManager().config.get();
    ASSERT_TRUE(config && config->countryCode == "DE");
    // Connected, the new choice reconnects.
    ASSERT_TRUE(tunnelWent({activating, active, inactive, active}));
    QObject::disconnect(recording);
    ASSERT_EQ(landed.size(), 1) << landed.join(QStringLiteral(", ")).toStdString();
    EXPECT_TRUE(delegate->window()->isAncestorOf(QApplication::focusWidget()));

    ASSERT_TRUE(tabTo(QStringLiteral("Disconnect")));
    key(Qt::Key_Space);
    ASSERT_TRUE(tunnelWent({activating, active, inactive, active, inactive}));

    key(Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(terminations, 1);
}

} // namespace
} // namespace hv::ui
