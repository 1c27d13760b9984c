// The control panel's views: the connect button in each status, the protection card, the location
// button, the account panels, and the control panel with the protection page in the dashboard.
#include "AppTestWorld.h"
#include "QuietDashboardServices.h"
#include "Screenshots.h"
#include "ShotProfile.h"
#include "ui/dashboard/HVDashboardViewController.h"
#include "ui/dashboard/panel/HVConnectionAnimationView.h"
#include "ui/dashboard/panel/HVProtectionVpnStatusView.h"
#include "ui/dashboard/panel/HVSelectedLocationView.h"
#include "ui/dashboard/panel/HVVpnQuickActionView.h"
#include "ui/kit/HVImages.h"

#include <QPainter>
#include <QVBoxLayout>

using namespace hv;
using namespace hv::ui;
using hv::screenshots::Registration;
using hv::screenshots::Shot;

namespace {

using S = TunnelStatus;

// A page that owns a coordinator on fakes for the views on it.
class WorldPage : public QWidget {
public:
    // With a service the public address, its country and provider come from a real answer.
    explicit WorldPage(bool gradient = false, bool withService = false)
        : service(withService ? std::make_unique<testing::ServiceFixture>() : nullptr),
          world(service ? testing::AppTestWorld::Options().against(service.get())
                        : testing::AppTestWorld::Options()),
          gradient_(gradient) {
        // A named Wi-Fi network and a Wi-Fi connection kind, for the views that show the current
        // network.
        world.wifi->ssid = "Harbour Cafe";
        world.reachability->setKind(NetworkReachability::ConnectionKind::wifi);
        setAutoFillBackground(true);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, Qt::white);
        setPalette(palette);
    }
    // Members are destroyed after this body, but QWidget's own destructor, which deletes children,
    // runs after that. Without this loop, the views would still exist after world was gone.
    ~WorldPage() override {
        // The views go before the coordinator they watch.
        qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
    }
    HVAppManager& app() { return *world.app; }
    // Each status is set in turn, so the views go through each change as they would in a real
    // session.
    void publish(std::initializer_list<S> statuses) {
        for (S status : statuses)
            world.setStatus(status);
    }
    void signIn(const std::string& plan, bool vpnPlus) { screenshots::signInForShot(world, vpnPlus, plan); }

    // The tunnel here is a fake: once connected, the service is told what it would have seen.
    void lookUpAddress() {
        // Earlier faults are cleared. When the tunnel is active, the service is scripted to answer
        // currentIp as it would for a connected address.
        if (service) {
            service->clearFaults();
            if (world.status() == S::active)
                service->scriptFault("currentIp", screenshots::connectedAddressFault(), 100);
        }
        app().updateUserCurrentIpAddress();
        // Blocks until the coordinator holds an address, so the picture never shows the view
        // without one.
        testing::spinUntil([this] { return !app().userIpAddress.get().empty(); });
    }

    // Declared before world because world's initialiser reads service.get(): service is built
    // first and destroyed last. Empty unless the page was made with a service.
    std::unique_ptr<testing::ServiceFixture> service;
    testing::AppTestWorld world;

protected:
    // With a gradient, the page's whole rectangle is covered by the gradient image at the widget's
    // pixel ratio, stretched to any size. Otherwise the normal background is painted.
    void paintEvent(QPaintEvent* event) override {
        if (!gradient_)
            return QWidget::paintEvent(event);
        QPainter painter(this);
        painter.drawPixmap(
            rect(), HVImages::pixmap("lineargradiant", size(), devicePixelRatioF(), Qt::IgnoreAspectRatio));
    }

private:
    bool gradient_;
};

// A page holding one View built on the page's coordinator, with an even margin; the stretch below
// keeps the view at its natural height at the top.
template <typename View>
std::unique_ptr<QWidget> single(bool gradient = false, int margin = 24, bool withService = false) {
    auto page = std::make_unique<WorldPage>(gradient, withService);
    auto* layout = new QVBoxLayout(page.get());
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->addWidget(new View(page->app(), page.get()));
    layout->addStretch();
    return page;
}

// One shot of the connect button after these statuses, once the animations have run for `settleMs`.
void connectShot(const char* name, std::initializer_list<S> list, int settleMs) {
    // Kept by value: the list's own array ends with this call.
    std::vector<S> statuses(list);
    // The statuses are applied only after the widget is shown, so the view animates through them
    // during settleMs.
    Shot shot{QString::fromLatin1(name), QSize(379, 340),
              [] { return single<HVConnectionAnimationView>(false, 0); }, settleMs,
              [statuses](QWidget* page) {
                  for (S status : statuses)
                      static_cast<WorldPage*>(page)->world.setStatus(status);
              }};
    // One registration list per function, kept for the whole program, holding each shot this
    // function adds.
    static std::vector<std::unique_ptr<Registration>> registrations;
    registrations.push_back(std::make_unique<Registration>(std::move(shot)));
}

const bool connectShots = [] {
    connectShot("panel-connect-not-connected", {}, 1500);
    connectShot("panel-connect-connecting", {S::activating}, 1200);
    connectShot("panel-connect-connected", {S::activating, S::active}, 1800);
    connectShot("panel-connect-disconnecting", {S::activating, S::active, S::waiting}, 1800);
    connectShot("panel-connect-cancelling", {S::activating, S::deactivating}, 1600);
    connectShot("panel-connect-reasserting", {S::activating, S::active, S::reasserting}, 1800);
    return true;
}();

// On the gradient with a service, so the address, country and provider on the card come from a
// service answer.
std::unique_ptr<QWidget> card() {
    return single<HVProtectionVpnStatusView>(true, 24, true);
}

// Never connected: only the address is looked up, so it is the unprotected one.
const Registration cardExposed{Shot{"panel-protection-card-exposed", QSize(480, 300), card, 200,
                                    [](QWidget* page) { static_cast<WorldPage*>(page)->lookUpAddress(); }}};

const Registration cardProtected{
    Shot{"panel-protection-card-protected", QSize(480, 300), card, 200, [](QWidget* widget) {
             auto* page = static_cast<WorldPage*>(widget);
             // The location comes first, then the statuses, then the lookup. By the time of the
             // lookup the status is active, so the connected answer is scripted.
             page->app().vpnManager().config.set(HVVPNManagerConfig{"CA", "Canada", "Toronto", false});
             page->publish({S::activating, S::active});
             page->lookUpAddress();
         }}};

const Registration cardConnecting{
    Shot{"panel-protection-card-connecting", QSize(480, 300), card, 200, [](QWidget* widget) {
             auto* page = static_cast<WorldPage*>(widget);
             // The lookup happens before activating, while not active, so the card keeps the
             // unprotected address as it shows the connecting state.
             page->lookUpAddress();
             page->publish({S::activating});
         }}};

const Registration locationFastest{Shot{
    "panel-location-fastest",
    QSize(379, 112),
    [] {
        auto page = single<HVSelectedLocationView>();
        // The automatic location is set before the view is shown, so it appears from the first
        // frame.
        static_cast<WorldPage*>(page.get())->app().vpnManager().config.set(HVVPNManagerConfig::automatic());
        return page;
    },
    100,
    {}}};

const Registration locationAutomaticConnected{Shot{
    "panel-location-automatic-connected", QSize(379, 112),
    [] {
        auto page = single<HVSelectedLocationView>();
        static_cast<WorldPage*>(page.get())->app().vpnManager().config.set(HVVPNManagerConfig::automatic());
        return page;
    },
    100,
    [](QWidget* widget) {
        auto* page = static_cast<WorldPage*>(widget);
        page->publish({S::activating, S::active});
        // The automatic server is set after the tunnel is active, so the button shows the server
        // that was chosen.
        page->app().serverManager().automaticServer.set(
            HVAutomaticSelectedServer{"United States", "US", "Texas"});
    }}};

const Registration locationCountryConnecting{
    Shot{"panel-location-country-connecting", QSize(379, 112),
         [] {
             auto page = single<HVSelectedLocationView>();
             static_cast<WorldPage*>(page.get())
                 ->app()
                 .vpnManager()
                 .config.set(HVVPNManagerConfig{"CH", "Switzerland", std::nullopt, false});
             return page;
         },
         100, [](QWidget* page) { static_cast<WorldPage*>(page)->publish({S::activating}); }}};

const Registration accountTavo{
    Shot{"panel-account-tavo",
         QSize(379, 120),
         [] {
             auto page = single<HVVpnQuickActionView>();
             // Signed in with a plan name that has VPN Plus, so the account panel shows that plan.
             static_cast<WorldPage*>(page.get())->signIn("Halvern Tavo Yearly", true);
             return page;
         },
         50,
         {}}};

const Registration accountVpnPlus{Shot{"panel-account-vpn-plus",
                                       QSize(379, 120),
                                       [] {
                                           auto page = single<HVVpnQuickActionView>();
                                           // A different plan name with the same VPN Plus flag,
                                           // for comparison with the previous shot.
                                           static_cast<WorldPage*>(page.get())->signIn("VPN Yearly", true);
                                           return page;
                                       },
                                       50,
                                       {}}};

// The control panel and the protection page in the dashboard, signed in, in a few statuses.
std::unique_ptr<QWidget> dashboardPage() {
    // A service, the automatic location and a signed-in account are all set before the dashboard
    // is built, so it starts signed in. The quiet services are passed in for the dashboard's other
    // services.
    auto page = std::make_unique<WorldPage>(false, true);
    page->app().vpnManager().config.set(HVVPNManagerConfig::automatic());
    page->signIn("VPN Yearly", true);
    auto* layout = new QVBoxLayout(page.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new HVDashboardViewController(page->app(), hv::testing::quietServices(), page.get()));
    return page;
}

void dashboardShot(const char* name, std::initializer_list<S> list, int settleMs) {
    std::vector<S> statuses(list);
    static std::vector<std::unique_ptr<Registration>> registrations;
    registrations.push_back(std::make_unique<Registration>(Shot{
        QString::fromLatin1(name), QSize(1100, 708), dashboardPage, settleMs, [statuses](QWidget* widget) {
            auto* page = static_cast<WorldPage*>(widget);
            // The address is looked up again once the status has changed, as the coordinator does.
            for (S status : statuses)
                page->world.setStatus(status);
            // Only when the last status is active is the automatic server set, to Canada with no
            // state, so the connected dashboard names a location. The address is then looked up,
            // which scripts the connected answer in that case.
            if (!statuses.empty() && statuses.back() == S::active)
                page->app().serverManager().automaticServer.set(
                    HVAutomaticSelectedServer{"Canada", "CA", std::nullopt});
            page->lookUpAddress();
        }}));
}

const bool dashboardShots = [] {
    // The same three states, shown across the whole dashboard rather than the connect button
    // alone.
    dashboardShot("panel-dashboard-not-connected", {}, 1800);
    dashboardShot("panel-dashboard-connecting", {S::activating}, 1200);
    dashboardShot("panel-dashboard-connected", {S::activating, S::active}, 1800);
    return true;
}();

} // namespace
