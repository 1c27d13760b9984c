/*
 * Checks the account part of the quick-action panel: the short user name, the plan badge's text
 * and colour, the plus mark, and when the panel refreshes from the profile. profile() builds user
 * data whose first subscription holds the given plan names. The fixture's signIn sets the profile
 * first and then switches the authentication view state to the app. That order matters because, as
 * the last test shows, the panel reads the profile only when that state changes and ignores a
 * profile change on its own.
 */
#include "ui/dashboard/panel/HVVpnQuickActionView.h"

#include "PanelTestSupport.h"
#include "ui/kit/HVColors.h"

#include <QLabel>
#include <gtest/gtest.h>

using namespace hv;
using namespace hv::ui;
using hv::testing::PanelFixture;

namespace {

// A profile with the given plan names in its first subscription (none: no subscription at all).
HVUserData profile(std::string first, std::string last, std::optional<std::vector<std::string>> plans,
                   bool vpnPlus = false) {
    // With plans unset, the account has no subscription. With an empty list, it has one
    // subscription with no item prices. The email is the same in every case.
    HVUserData data;
    HVUserMe me;
    me.firstName = std::move(first);
    me.lastName = std::move(last);
    me.email = "ada@example.org";
    data.me = me;
    HVAccount account;
    if (plans) {
        HVChargebeeSubscription subscription;
        for (auto& name : *plans)
            subscription.itemPrices.push_back(HVChargebeeItemPrice{name, 1, "MONTH"});
        account.subscriptions.push_back(subscription);
    }
    account.usage.vpnPlus.available = vpnPlus;
    data.account = account;
    return data;
}

struct QuickActionFixture : PanelFixture<HVVpnQuickActionView> {
    QString text(const char* name) const { return view->findChild<QLabel*>(name)->text(); }
    bool plusShown() const { return view->findChild<QLabel*>("vpnPlusImageView")->isVisible(); }
    bool badgeShown() const { return view->findChild<QWidget*>("userPlanImageView")->isVisible(); }
    // The profile must be set before the state change, since the state change is what makes the
    // panel read it.
    void signIn(std::optional<HVUserData> data) {
        app().userProfileManager().profileData.set(std::move(data));
        app().userAuthViewState.set(HVAuthenticationViewState::app);
    }
};

TEST(HVVpnQuickActionView, ShortNames) {
    // The first name, then the last name's first character and a dot. With an empty last name,
    // only the first name is shown.
    EXPECT_EQ(HVVpnQuickActionView::shortName("Ada", "Lovelace"), "Ada L.");
    EXPECT_EQ(HVVpnQuickActionView::shortName("Ada", ""), "Ada");
    EXPECT_EQ(HVVpnQuickActionView::shortName("Åsa", "Öberg"), "Åsa Ö.");
    // This last name begins with a character written as an escaped multi-byte sequence, and the
    // initial must keep that whole sequence, not just its first byte.
    EXPECT_EQ(HVVpnQuickActionView::shortName("Li", "\xF0\x9D\x94\x84x"), "Li \xF0\x9D\x94\x84.");
}

TEST(HVVpnQuickActionView, PlanBadgeAndVpnPlusFromTheFirstPlanOnly) {
    // The two badge colours must exist and differ, or the colour check could not tell the cases
    // apart.
    const QColor tavo = HVColors::named("PlanBadgeTavo"), vpn = HVColors::named("PlanBadgeVPN");
    ASSERT_TRUE(tavo.isValid() && vpn.isValid() && tavo != vpn);
    struct Case {
        const char* name;
        std::optional<std::vector<std::string>> plans;
        bool vpnPlus;
        QString badge;
        QColor colour;
        bool plusShown;
    } cases[] = {
        {"Tavo anywhere in the name, plus available", std::vector<std::string>{"Halvern Tavo Yearly"}, true,
         "Tavo", tavo, false},
        {"letter case as stored", std::vector<std::string>{"tavo monthly"}, true, "VPN", vpn, true},
        {"other plan with plus", std::vector<std::string>{"VPN Monthly", "Tavo"}, true, "VPN", vpn, true},
        {"other plan without plus", std::vector<std::string>{"VPN Monthly"}, false, "VPN", vpn, false},
    };
    // Across the cases, only the first item price's name decides the badge. It matches anywhere in
    // the name but only with the letter case as stored. The plus mark shows only with the other
    // badge and plus available.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QuickActionFixture f;
        f.make();
        f.signIn(profile("Ada", "Lovelace", c.plans, c.vpnPlus));
        EXPECT_EQ(f.text("userName"), "Ada L.");
        EXPECT_EQ(f.text("userEmailId"), "ada@example.org");
        EXPECT_EQ(f.text("userPlanTextLabel"), c.badge);
        EXPECT_EQ(f.view->planBadgeColor(), c.colour);
        EXPECT_EQ(f.plusShown(), c.plusShown);
    }
}

// The panel outlives a sign-out: an account without a plan must not show the previous one's.
TEST(HVVpnQuickActionView, AnAccountWithoutAPlanShowsNoBadgeAndNoPlusMark) {
    // Both ways of having no plan are covered: no subscription at all, and a subscription with no
    // item prices.
    for (auto plans :
         {std::optional<std::vector<std::string>>{}, std::optional(std::vector<std::string>{})}) {
        QuickActionFixture f;
        f.make();
        f.signIn(profile("Ada", "", std::vector<std::string>{"VPN Monthly"}, true));
        ASSERT_TRUE(f.badgeShown());
        ASSERT_TRUE(f.plusShown());
        // The new profile has plus available, yet with no plan the plus mark must still be hidden.
        f.signIn(profile("Grace", "Hopper", plans, true));
        EXPECT_EQ(f.text("userName"), "Grace H.");
        EXPECT_FALSE(f.badgeShown());
        EXPECT_FALSE(f.plusShown());
        // A plan again shows the badge again.
        f.signIn(profile("Ada", "", std::vector<std::string>{"Tavo"}));
        EXPECT_TRUE(f.badgeShown());
        EXPECT_EQ(f.text("userPlanTextLabel"), "Tavo");
    }
}

TEST(HVVpnQuickActionView, FollowsTheProfileOnlyWhenTheScreensChange) {
    QuickActionFixture f;
    f.app().userProfileManager().profileData.set(
        profile("Ada", "Lovelace", std::vector<std::string>{"VPN"}, true));
    f.make();
    // Filled at once from the profile known at load.
    EXPECT_EQ(f.text("userName"), "Ada L.");
    // This change comes with no change of screen state, so the name still shows the profile read
    // at load.
    f.app().userProfileManager().profileData.set(profile("Grace", "", std::vector<std::string>{"Tavo"}));
    EXPECT_EQ(f.text("userName"), "Ada L.");
    // The sign-out forgets the profile, and the panel forgets the account with it.
    f.app().userProfileManager().profileData.set(std::nullopt);
    // Going to the login state with no profile clears both texts and hides the badge and the plus
    // mark.
    f.app().userAuthViewState.set(HVAuthenticationViewState::login);
    EXPECT_EQ(f.text("userName"), "");
    EXPECT_EQ(f.text("userEmailId"), "");
    EXPECT_FALSE(f.badgeShown());
    EXPECT_FALSE(f.plusShown());
    f.app().userProfileManager().profileData.set(profile("Grace", "", std::vector<std::string>{"Tavo"}));
    f.app().userAuthViewState.set(HVAuthenticationViewState::app);
    EXPECT_EQ(f.text("userName"), "Grace");
    EXPECT_EQ(f.text("userPlanTextLabel"), "Tavo");
    EXPECT_TRUE(f.badgeShown());
}

} // namespace
