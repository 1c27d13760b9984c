// Every screen as a screen reader or desktop automation meets it through Qt's accessibility
// interface: walking each screen's accessible tree, every control a user can press, type into or
// choose must say what it is (a name) and what it does (a control's role, not a bare container); what
// is shown reaches the bus as it is (a label's text, a list's items, a picture's meaning) and nothing
// looks like what it is not (a box like a window, a glyph like a word).

#include "AccessibleTestSupport.h"
#include "AppTestWorld.h"
#include "ServiceTestSuite.h"
#include "TempDir.h"
#include "app/HVVpnPlusSelectionItem.h"
#include "ui/dashboard/HVDashboardViewController.h"
#include "ui/dashboard/HVUpdateAlertWindow.h"
#include "ui/kit/HVTabView.h"
#include "ui/kit/SegmentView.h"
#include "ui/login/HVLoginViewController.h"
#include "ui/login/HVLoginViewType.h"
#include "ui/login/HVNotificationPermissionViewController.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using hv::HVAuthenticationViewState;
using hv::testing::AppTestWorld;
using hv::testing::find;
using hv::testing::press;
using hv::testing::quietServices;
using namespace hv::ui;

namespace {

bool isControlRole(QAccessible::Role role) {
    switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
    case QAccessible::Link:
    case QAccessible::ListItem:
    case QAccessible::TreeItem:
    case QAccessible::Cell:
    case QAccessible::PageTab:
    case QAccessible::MenuItem:
        return true;
    default:
        return false;
    }
}

// Roles that only group other things: a widget that takes the keyboard focus under one of them is a
// control nobody told the accessibility interface about.
bool isBareContainerRole(QAccessible::Role role) {
    return role == QAccessible::NoRole || role == QAccessible::Client || role == QAccessible::Pane ||
           role == QAccessible::Grouping || role == QAccessible::Border;
}

// Where a node sits, for the failure message: its object name (or class), after the nearest named
// object above it; an item without an object of its own is its index under its parent.
QString describe(QAccessibleInterface* node) {
    QStringList path;
    if (!node->object() && node->parent())
        path << QStringLiteral("[%1]").arg(node->parent()->indexOfChild(node));
    for (QAccessibleInterface* at = node; at; at = at->parent()) {
        QObject* object = at->object();
        if (!object)
            continue;
        const bool named = !object->objectName().isEmpty();
        path.prepend(named ? object->objectName() : QString::fromLatin1(object->metaObject()->className()));
        if (named && at != node)
            break;
    }
    return path.join(QLatin1Char('/'));
}

// An item of a table or list is pressed only where its view takes the focus or a selection.
bool isPressableItem(QAccessibleInterface* node) {
    for (QAccessibleInterface* at = node->parent(); at; at = at->parent()) {
        if (auto* view = qobject_cast<QAbstractItemView*>(at->object()))
            return view->selectionMode() != QAbstractItemView::NoSelection ||
                   view->focusPolicy() != Qt::NoFocus;
        if (at->object())
            return true;
    }
    return true;
}

bool isControl(QAccessibleInterface* node) {
    const QAccessible::Role role = node->role();
    if (role == QAccessible::Cell || role == QAccessible::ListItem || role == QAccessible::TreeItem)
        return isPressableItem(node);
    return isControlRole(role);
}

// A widget that takes the keyboard focus under a bare container's role is a control nobody told the
// accessibility interface about. Scroll areas take the focus only to scroll what they hold.
bool isControlWithoutRole(QAccessibleInterface* node) {
    auto* widget = qobject_cast<QWidget*>(node->object());
    return widget && !widget->isWindow() && (widget->focusPolicy() & Qt::TabFocus) &&
           !qobject_cast<QAbstractScrollArea*>(widget) && isBareContainerRole(node->role());
}

bool isList(QAccessibleInterface* node) {
    const QAccessible::Role role = node ? node->role() : QAccessible::NoRole;
    return role == QAccessible::List || role == QAccessible::Tree || role == QAccessible::Table ||
           role == QAccessible::ComboBox;
}

// A name of glyphs alone ("›", "✕") is read out as punctuation, if at all.
bool namesOnlyASymbol(const QString& name) {
    return !name.trimmed().isEmpty() &&
           std::none_of(name.begin(), name.end(), [](QChar c) { return c.isLetterOrNumber(); });
}

// A label given a name of its own is read by that name: what it shows never reaches the bus.
bool hidesItsText(QAccessibleInterface* node) {
    auto* label = qobject_cast<QLabel*>(node->object());
    if (!label || label->accessibleName().isEmpty() || label->text().isEmpty() ||
        Qt::mightBeRichText(label->text()))
        return false;
    return !label->accessibleName().contains(label->text().trimmed());
}

// The problems of one window's accessible tree, one line each. What is hidden or disabled is skipped:
// nobody can reach it.
void walk(QAccessibleInterface* node, const QString& screen, QStringList& problems, int depth = 0) {
    if (!node || !node->isValid() || node->state().invisible || node->state().disabled || depth > 64)
        return;
    const QString name = node->text(QAccessible::Name);
    if (isControl(node) && name.trimmed().isEmpty())
        problems << QStringLiteral("%1: %2 (role 0x%3) has no name")
                        .arg(screen, describe(node), QString::number(int(node->role()), 16));
    if (isControlWithoutRole(node))
        problems
            << QStringLiteral("%1: %2 takes the focus but has no control's role").arg(screen, describe(node));
    auto* widget = qobject_cast<QWidget*>(node->object());
    if (node->role() == QAccessible::Border && !(widget && widget->isWindow()))
        problems << QStringLiteral("%1: %2 is a box that reads as a window").arg(screen, describe(node));
    if (node->role() == QAccessible::ListItem && !isList(node->parent()))
        problems << QStringLiteral("%1: %2 is a list item outside a list").arg(screen, describe(node));
    if (node->role() == QAccessible::Graphic && name.trimmed().isEmpty())
        problems << QStringLiteral("%1: %2 is a picture without a name").arg(screen, describe(node));
    if (namesOnlyASymbol(name))
        problems
            << QStringLiteral("%1: %2 is named only by the symbol \"%3\"").arg(screen, describe(node), name);
    if (hidesItsText(node))
        problems << QStringLiteral("%1: %2 reads \"%3\" instead of its text")
                        .arg(screen, describe(node), node->text(QAccessible::Name));
    for (int i = 0; i < node->childCount(); ++i)
        walk(node->child(i), screen, problems, depth + 1);
}

QStringList problemsOf(QWidget* window, const QString& screen) {
    QStringList problems;
    walk(QAccessible::queryAccessibleInterface(window), screen, problems);
    return problems;
}

class AccessibleTreeTest : public hv::testing::ServiceTestSuite {
public:
    void SetUp() override {
        world = std::make_unique<AppTestWorld>(
            AppTestWorld::Options().against(service_.get()).signedIn("ada@example.org"));
        world->start();
        ASSERT_TRUE(world->waitForState(HVAuthenticationViewState::app));
        dashboard = std::make_unique<HVDashboardViewController>(*world->app, quietServices(dir.path));
        dashboard->resize(1100, 708);
    }
    void TearDown() override {
        dashboard.reset();
        world.reset();
    }

    // Shows `window`, lets it settle and walks its accessible tree.
    void check(QWidget* window, const QString& screen) {
        window->show();
        QCoreApplication::processEvents();
        problems << problemsOf(window, screen);
    }
    void checkPage(QWidget* page, const QString& screen) {
        dashboard->goTo(page);
        check(dashboard.get(), screen);
    }
    // Each tab of a tab view in turn.
    void checkTabs(HVTabView* tabs, const QString& screen) {
        dashboard->goTo(tabs);
        const QStringList titles = tabs->segmentView()->segments();
        for (int i = 0; i < titles.size(); ++i) {
            tabs->segmentView()->setActiveIndex(i);
            tabs->changeSubView(tabs->segmentView());
            check(dashboard.get(), screen + QStringLiteral(" / ") + titles[i]);
        }
    }
    void checkSheet(QDialog* sheet, const QString& screen) {
        QPointer<QDialog> guard(sheet);
        check(sheet, screen);
        if (guard)
            guard->close(); // deletes itself on close
    }

    TempDir dir;
    std::unique_ptr<AppTestWorld> world;
    std::unique_ptr<HVDashboardViewController> dashboard;
    QStringList problems;
};

TEST_F(AccessibleTreeTest, EveryControlOfEveryScreenHasANameAndARole) {
    using Dashboard = HVDashboardViewController;
    struct Screen {
        const char* name;
        std::function<void(AccessibleTreeTest&, const QString&)> check;
    };
    auto login = [](const char* scene) {
        return [scene](AccessibleTreeTest& t, const QString& name) {
            HVLoginViewController screen(*t.world->app, QString::fromLatin1(scene));
            screen.resize(980, 708);
            t.check(&screen, name);
        };
    };
    auto page = [](QWidget* (Dashboard::*accessor)()) {
        return [accessor](AccessibleTreeTest& t, const QString& name) {
            t.checkPage(((*t.dashboard).*accessor)(), name);
        };
    };
    auto tabs = [](HVTabView* (Dashboard::*accessor)()) {
        return [accessor](AccessibleTreeTest& t, const QString& name) {
            t.checkTabs(((*t.dashboard).*accessor)(), name);
        };
    };
    auto sheet = [](auto accessor) {
        return [accessor](AccessibleTreeTest& t, const QString& name) {
            t.dashboard->show();
            t.checkSheet(((*t.dashboard).*accessor)(), name);
        };
    };
    const std::vector<Screen> screens = {
        {"login start", login(kLoginStartScene)},
        {"login e-mail and password", login(kLoginCredentialScene)},
        {"login forgotten password", login(kLoginForgotPasswordScene)},
        {"login reset link sent", login(kLoginPasswordResetScene)},
        {"notification question",
         [](AccessibleTreeTest& t, const QString& name) {
             HVNotificationPermissionViewController screen(*t.world->app);
             screen.resize(980, 708);
             t.check(&screen, name);
         }},
        {"dashboard protection", page(&Dashboard::dashboardVPNProtectionView)},
        {"dashboard locations", page(&Dashboard::dashboardLocationView)},
        {"dashboard Secure VPN", tabs(&Dashboard::dashboardSecureVPNSettings)},
        {"dashboard Settings", tabs(&Dashboard::dashboardAppSettingsView)},
        {"dashboard auto-connect", page(&Dashboard::autoConnectSettingsView)},
        {"dashboard VPN plus", page(&Dashboard::vpnPlusView)},
        {"dashboard key", page(&Dashboard::dashboardRegenerateKeyView)},
        {"dashboard default port", page(&Dashboard::dashboardDefaultPortView)},
        {"feedback sheet", sheet(&Dashboard::dashboardSubmitFeedbackWindow)},
        {"logout sheet", sheet(&Dashboard::dashboardLogoutAlertWindow)},
        {"subscription expired sheet", sheet(&Dashboard::dashboardSubscriptionExpiredWindow)},
        {"update sheet", sheet(&Dashboard::dashboardUpdateAlertWindow)},
    };
    for (const Screen& screen : screens)
        screen.check(*this, QString::fromLatin1(screen.name));
    EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
}

// The controls drawn by the kit and the picker themselves work from assistive technology too: a tab
// of a tab view and a location row are pressed through their accessible action.
TEST_F(AccessibleTreeTest, TabsAndLocationRowsArePressedThroughTheirAccessibleAction) {
    dashboard->show();
    HVTabView* tabs = dashboard->dashboardSecureVPNSettings();
    dashboard->goTo(tabs);
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(dashboard.get());
    QAccessibleInterface* second = find(root, QAccessible::PageTab, QStringLiteral("App Settings"));
    press(second);
    EXPECT_EQ(tabs->segmentView()->activeIndex(), 1);
    EXPECT_EQ(tabs->currentPage(), dynamic_cast<QWidget*>(tabs->views().value(1)));
    EXPECT_TRUE(second->state().selected);

    dashboard->goTo(dashboard->dashboardLocationView());
    QCoreApplication::processEvents();
    press(find(root, QAccessible::ListItem, QStringLiteral("Germany")));
    // The list is built again with the new choice.
    ASSERT_TRUE(hv::testing::spinUntil([&] {
        auto* row = find(root, QAccessible::ListItem, QStringLiteral("Germany"));
        return row && row->state().selected;
    }));
    EXPECT_NE(find(root, QAccessible::Button, QStringLiteral("Connect to the chosen location")), nullptr);
    EXPECT_EQ(problemsOf(dashboard.get(), QStringLiteral("a location chosen")), QStringList());
}

// The filtering tiers are one choice among four: each a radio button, only the stored one checked,
// and its check mark only a picture (no element for every option saying that it is the chosen one).
TEST_F(AccessibleTreeTest, DnsFilteringOptionsAreRadioButtonsOfWhichOnlyTheChosenIsChecked) {
    world->app->settings().set(hv::kVpnPlusKey, std::string("ads"));
    dashboard->show();
    dashboard->goTo(dashboard->vpnPlusView());
    QCoreApplication::processEvents();
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(dashboard.get());
    const QStringList options = {"Block ads", "Block ads and malware", "Block malware", "Off"};
    auto checked = [&] {
        QStringList names;
        hv::testing::forEachNode(root, [&](QAccessibleInterface* node) {
            if (node->role() == QAccessible::RadioButton && node->state().checked)
                names << node->text(QAccessible::Name);
        });
        return names;
    };
    for (const QString& option : options)
        EXPECT_NE(find(root, QAccessible::RadioButton, option), nullptr) << option.toStdString();
    EXPECT_EQ(checked(), QStringList{"Block ads"});
    hv::testing::forEachNode(root, [](QAccessibleInterface* node) {
        EXPECT_FALSE(node->text(QAccessible::Name).endsWith(QLatin1String("chosen")))
            << node->text(QAccessible::Name).toStdString();
    });

    // As a screen reader chooses: the option's own action.
    auto choose = [&](const QString& option) {
        QAccessibleInterface* node = find(root, QAccessible::RadioButton, option);
        ASSERT_TRUE(node && node->actionInterface());
        node->actionInterface()->doAction(node->actionInterface()->actionNames().value(0));
    };
    choose(QStringLiteral("Block malware"));
    EXPECT_EQ(checked(), QStringList{"Block malware"});
    EXPECT_EQ(world->app->settings().text(hv::kVpnPlusKey), std::optional<std::string>("malware"));
}

// The walk itself: an icon-only button, a list item without text, a widget that takes the focus with
// no control's role, a picture without a name, a glyph for a name and a label named over its text are
// each reported by screen and object name; hidden ones are not.
TEST(AccessibleTreeWalk, ReportsEachNamelessControlByScreenAndObjectName) {
    QWidget window;
    window.setObjectName(QStringLiteral("window"));
    auto* layout = new QVBoxLayout(&window);
    auto* icon = new QToolButton;
    icon->setObjectName(QStringLiteral("iconOnly"));
    auto* named = new QToolButton;
    named->setAccessibleName(QStringLiteral("Named"));
    auto* hidden = new QToolButton;
    hidden->setObjectName(QStringLiteral("hiddenButton"));
    auto* list = new QListWidget;
    list->setObjectName(QStringLiteral("list"));
    list->addItem(QString());
    auto* custom = new QWidget;
    custom->setObjectName(QStringLiteral("customControl"));
    custom->setFocusPolicy(Qt::StrongFocus);
    auto* picture = new QLabel;
    picture->setObjectName(QStringLiteral("flag"));
    QPixmap pixels(8, 8);
    pixels.fill(Qt::red);
    picture->setPixmap(pixels);
    auto* chevron = new QLabel(QStringLiteral("›"));
    chevron->setObjectName(QStringLiteral("chevron"));
    auto* heading = new QLabel(QStringLiteral("Settings"));
    heading->setObjectName(QStringLiteral("heading"));
    heading->setAccessibleName(QStringLiteral("Title"));
    auto* captioned = new QLabel(QStringLiteral("1.4.2"));
    captioned->setAccessibleName(QStringLiteral("App version 1.4.2"));
    for (QWidget* w :
         {static_cast<QWidget*>(icon), static_cast<QWidget*>(named), static_cast<QWidget*>(hidden),
          static_cast<QWidget*>(list), custom, static_cast<QWidget*>(picture), static_cast<QWidget*>(chevron),
          static_cast<QWidget*>(heading), static_cast<QWidget*>(captioned)})
        layout->addWidget(w);
    window.show();
    hidden->hide();
    QCoreApplication::processEvents();

    EXPECT_EQ(
        problemsOf(&window, QStringLiteral("sample")),
        (QStringList{QStringLiteral("sample: window/iconOnly (role 0x2b) has no name"),
                     QStringLiteral("sample: list/[0] (role 0x22) has no name"),
                     QStringLiteral("sample: window/customControl takes the focus but has no control's role"),
                     QStringLiteral("sample: window/flag is a picture without a name"),
                     QStringLiteral("sample: window/chevron is named only by the symbol \"›\""),
                     QStringLiteral("sample: window/heading reads \"Title\" instead of its text")}));
}

} // namespace
