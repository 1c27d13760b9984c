/*
 * The auto-connect settings page, plus its two kinds of network row. An ignored row offers Remove
 * and an available row offers Add. Both report to a delegate through didIgnore, using the SSID
 * stored in the row's "identifier" property. initializeView runs once: it reads the stored option
 * and ignored list, marks the chosen option, builds a fixed-row table and starts network
 * discovery. Each scan result is merged with the ignored names, redrawn, and schedules the next
 * scan. Choosing an option, or changing the ignored list, stores the setting and then asks the
 * coordinator whether to toggle the VPN.
 */
#include "ui/settings/HVAutoConnectView.h"

#include "app/HVAppManager.h"
#include "platform/WifiScanner.h"
#include "ui/kit/HVFocus.h"
#include "ui/settings/HVSettingsLook.h"
#include "ui/settings/HVSettingsNavigation.h"
#include "ui_HVAutoConnectSettings.h"
#include "vpn/HVNetworkDiscovery.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <algorithm>
#include <iterator>
#include <set>

namespace hv::ui {

namespace {

// Plain linear search; the lists are at most a handful of names.
bool contains(const std::vector<std::string>& list, const std::string& text) {
    return std::find(list.begin(), list.end(), text) != list.end();
}

// The SSID a row stands for: the row's identifier.
std::string rowSsid(const QWidget* row) {
    // A row whose identifier was never set gives an empty string.
    return row->property("identifier").toString().toStdString();
}

} // namespace

HVIgnoredWifiListView::HVIgnoredWifiListView(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    // The names line up with the option texts of the card above.
    layout->setContentsMargins(16, 0, 8, 0);
    wifiSsidLabel_ = new QLabel(this);
    wifiSsidLabel_->setObjectName("wifiSsidLabel");
    auto* remove = new QPushButton(QStringLiteral("Remove"), this);
    remove->setObjectName("removeNetworkButton");
    remove->setProperty("role", "secondary");
    remove->setAccessibleName(QStringLiteral("Remove from the ignored networks"));
    layout->addWidget(wifiSsidLabel_, 1);
    layout->addWidget(remove);
    setStyleSheet(
        "QLabel { color: #1f2430; font-size: 13px; }"
        "QPushButton { background: white; color: #c0392b; border: 1px solid #e3b4ae; border-radius: 8px;"
        " padding: 4px 10px; font-size: 12px; }");
    connect(remove, &QAbstractButton::clicked, this, &HVIgnoredWifiListView::didUntrustedNetwork);
}

// Remove passes false, which didIgnore reads as taking the name out of the ignored list. Without a
// delegate the click does nothing.
void HVIgnoredWifiListView::didUntrustedNetwork() {
    if (networkDelegate)
        networkDelegate->didIgnore({rowSsid(this)}, false);
}

HVAvailableNetworkView::HVAvailableNetworkView(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    // The title starts with a space: the name after "Add" lines up with the ignored names.
    layout->setContentsMargins(13, 0, 8, 0);
    auto* add = new QPushButton(this);
    add->setObjectName("addNetworkButton");
    addNetworkButton_ = add;
    layout->addWidget(add);
    layout->addStretch(1);
    setStyleSheet("QPushButton { border: none; background: transparent; color: #4c5fd5; font-size: 13px;"
                  " text-align: left; padding: 0; }");
    connect(add, &QAbstractButton::clicked, this, &HVAvailableNetworkView::didIgnoreNetwork);
}

// Add passes true, which didIgnore reads as appending the name to the ignored list.
void HVAvailableNetworkView::didIgnoreNetwork() {
    if (networkDelegate)
        networkDelegate->didIgnore({rowSsid(this)}, true);
}

HVAutoConnectView::HVAutoConnectView(HVAppManager& app, HVSettingsNavigation* dashboard,
                                     std::shared_ptr<WifiScanner> scanner, QWidget* parent)
    : HVKeepButtonOnTopView(parent), ui_(std::make_unique<Ui::HVAutoConnectSettings>()), app_(app),
      scanner_(std::move(scanner)) {
    ui_->setupUi(this);
    HVSettingsLook::applyPage(this);
    // An option checked, by a click or by assistive technology (which toggles without a click).
    for (auto* button : {ui_->offButton, ui_->alwaysButton, ui_->wirelessButton, ui_->untrustedButton})
        connect(button, &QAbstractButton::toggled, this, [this](bool on) {
            // Only the option that turns on runs the handler; an option turning off is ignored, so
            // a change is stored once.
            if (on)
                autoConnectSelectionChanged();
        });
    // The ignored-networks heading stays hidden until a stored list has names or a scan result
    // arrives.
    ui_->ignoredWifiLabelText->hide();
    if (dashboard)
        connect(ui_->backButton, &QAbstractButton::clicked, this,
                [dashboard] { dashboard->backToSecureUserSettings(); });
    HVFocus::closeOnEscape(this, ui_->backButton);
}

HVAutoConnectView::~HVAutoConnectView() {
    // rescan_ is zero when no rescan is pending; a pending one is cancelled so it cannot outlive
    // the page.
    if (rescan_)
        app_.scheduler().cancel(rescan_);
}

QTableWidget* HVAutoConnectView::wifiListTable() const {
    return ui_->wifiListTable;
}

void HVAutoConnectView::initializeView() {
    // The dashboard asks again each time it hands the page out; the page reads its settings and
    // starts its scan loop once.
    if (initialized_)
        return;
    initialized_ = true;
    // All four marks are cleared first, so that only the chosen option shows as checked.
    for (auto* image : {ui_->onWifiImage, ui_->onAlwaysImage, ui_->onUntrustedImage, ui_->onOffImage})
        HVSettingsLook::setCheck(image, false);
    // Without a stored value the selection keeps its initial value.
    if (const auto stored = app_.settings().text(kAutoConnectKey))
        currentSelection_ = autoConnectSettings(*stored);
    if (const auto list = app_.settings().textList(kAutoConnectWifiListKey)) {
        ignoredWifiList_ = *list;
        if (!ignoredWifiList_.empty()) {
            ui_->ignoredWifiLabelText->show();
            // Until the first scan comes back, the table lists the ignored names alone.
            allWiFiList_.assign(ignoredWifiList_.begin(), ignoredWifiList_.end());
        }
    }
    updateAutoConnectView();
    setupTableView();
}

void HVAutoConnectView::updateAutoConnectView() {
    QLabel* image = ui_->onOffImage;
    // Any selection other than the three named ones, including no selection at all, marks the off
    // option.
    if (currentSelection_ == HVVpnAutoConnectSettings::always)
        image = ui_->onAlwaysImage;
    else if (currentSelection_ == HVVpnAutoConnectSettings::wireless)
        image = ui_->onWifiImage;
    else if (currentSelection_ == HVVpnAutoConnectSettings::untrusted)
        image = ui_->onUntrustedImage;
    HVSettingsLook::setCheck(image, true);
    // Remembered so the next change can clear this mark before setting another.
    currentSelectionImage_ = image;
}

void HVAutoConnectView::setupTableView() {
    auto* table = ui_->wifiListTable;
    table->setColumnCount(1);
    table->setRowCount(kRowCount);
    table->horizontalHeader()->hide();
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table->verticalHeader()->hide();
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setDefaultSectionSize(kRowHeight + 4);
    // Always the same rows: the table is as high as they are, with nothing to scroll.
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The height fits the rows exactly; for example, if there were 5 rows of height 36 and a
    // 1-pixel frame, it would be 5 × 40 + 2 = 202.
    table->setFixedHeight(kRowCount * (kRowHeight + 4) + 2 * table->frameWidth());
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    reloadTable();

    QPointer<HVAutoConnectView> self(this);
    // The discovery object is kept in networkScanner_ so that later rescans can ask it to scan
    // again.
    networkScanner_ = HVNetworkDiscovery::create(scanner_, [self](const auto& ssids) {
        // Results arrive on a scan thread; the page lives on the main thread.
        QMetaObject::invokeMethod(
            qApp,
            [self, ssids] {
                if (self)
                    self->scanFinished(ssids);
            },
            Qt::QueuedConnection);
    });
}

void HVAutoConnectView::scanFinished(const std::vector<std::optional<std::string>>& ssids) {
    // One row per network: the ignored ones (in or out of range) and the scanned ones, each once. A
    // network that hides its name cannot be matched by name, so it is not offered at all.
    std::set<std::optional<std::string>> unique(ignoredWifiList_.begin(), ignoredWifiList_.end());
    std::copy_if(ssids.begin(), ssids.end(), std::inserter(unique, unique.end()),
                 [](const auto& ssid) { return ssid && !ssid->empty(); });
    // The set both removes duplicates and sorts by name. For example, ignored {"Home"} and a scan
    // of {"Cafe", no name, "Home", ""} give {"Cafe", "Home"}, and refreshWifiData then moves
    // "Home" to the front.
    allWiFiList_.assign(unique.begin(), unique.end());
    refreshWifiData();
    QPointer<HVAutoConnectView> self(this);
    // Each result schedules the next scan, which keeps the loop running. rescan_ is zeroed before
    // scanning, so the destructor never cancels a job that has already run.
    rescan_ = app_.scheduler().after(kRescanInterval, [self] {
        if (!self)
            return;
        self->rescan_ = 0;
        if (self->networkScanner_)
            self->networkScanner_->findNetworks();
    });
}

void HVAutoConnectView::refreshWifiData() {
    ui_->ignoredWifiLabelText->show();
    // The ignored names move to the front. A stable partition keeps the sorted order inside both
    // groups.
    std::stable_partition(allWiFiList_.begin(), allWiFiList_.end(), [this](const auto& ssid) {
        return contains(ignoredWifiList_, ssid.value_or(std::string()));
    });
    reloadTable();
}

void HVAutoConnectView::reloadTable() {
    auto* table = ui_->wifiListTable;
    for (int row = 0; row < kRowCount; ++row) {
        if (row >= static_cast<int>(allWiFiList_.size())) {
            // Rows beyond the list are emptied. Networks beyond kRowCount get no row at all.
            table->removeCellWidget(row, 0);
            continue;
        }
        const auto ssid = allWiFiList_[row].value_or(std::string());
        const auto text = QString::fromStdString(ssid);
        QWidget* view;
        // A name on the ignored list gets a Remove row; any other name gets an Add row.
        if (contains(ignoredWifiList_, ssid)) {
            auto* ignored = new HVIgnoredWifiListView;
            ignored->wifiSsidLabel()->setText(text);
            ignored->networkDelegate = this;
            view = ignored;
        } else {
            auto* available = new HVAvailableNetworkView;
            available->addNetworkButton()->setText(QStringLiteral(" Add \"") + text + QStringLiteral("\""));
            available->addNetworkButton()->setAccessibleName(QStringLiteral("Ignore ") + text);
            available->networkDelegate = this;
            view = available;
        }
        view->setProperty("identifier", text);
        // Setting a cell widget deletes the one it replaces. This is why didIgnore waits before
        // rebuilding the rows whose buttons call it.
        table->setCellWidget(row, 0, view);
    }
}

void HVAutoConnectView::didIgnore(const std::vector<std::string>& network, bool removed) {
    QPointer<HVAutoConnectView> self(this);
    // Always continues later on the main thread, also when called there (a row's button is the caller
    // and its row is rebuilt below).
    QMetaObject::invokeMethod(
        this,
        [self, network, removed] {
            if (!self)
                return;
            std::vector<std::string> names;
            // Empty names are dropped, and a call that leaves none changes nothing and stores
            // nothing.
            std::copy_if(network.begin(), network.end(), std::back_inserter(names),
                         [](const auto& n) { return !n.empty(); });
            if (names.empty())
                return;
            auto& list = self->ignoredWifiList_;
            // true appends the names to the ignored list; false erases every entry equal to one of
            // them.
            if (removed)
                list.insert(list.end(), names.begin(), names.end());
            else
                std::erase_if(list, [&](const auto& n) { return contains(names, n); });
            // The list is stored before the table is redrawn, so the stored setting and the rows
            // always agree afterwards.
            self->app_.settings().set(kAutoConnectWifiListKey, list);
            self->refreshWifiData();
            self->applyAutoConnectRule();
        },
        Qt::QueuedConnection);
}

void HVAutoConnectView::autoConnectSelectionChanged() {
    QString identifier;
    // Only a sender that maps to an option identifier continues; any other caller does nothing.
    if (!HVSettingsLook::optionIdentifier(sender(), identifier))
        return;
    HVSettingsLook::setCheck(currentSelectionImage_, false);
    currentSelection_ = autoConnectSettings(identifier.toStdString());
    updateAutoConnectView();
    // An identifier that maps to no setting removes the stored key instead of storing a value.
    if (currentSelection_)
        storeAutoConnect(app_.settings(), *currentSelection_);
    else
        app_.settings().remove(kAutoConnectKey);
    applyAutoConnectRule();
}

void HVAutoConnectView::applyAutoConnectRule() {
    // The VPN is toggled only when the coordinator says the current network and rule call for
    // auto-connecting.
    if (app_.shouldAutoConnectToVPN())
        app_.toggleVPN();
}

} // namespace hv::ui
