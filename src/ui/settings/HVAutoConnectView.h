#pragma once
// The auto-connect page: when the application connects by itself (never, always, on Wi-Fi, on Wi-Fi
// networks not in the user's ignore list) and the ignore list, kept through a table that merges the
// ignored networks with a Wi-Fi scan repeated 20 s after each result.
//
// The scan loop lives exactly as long as the page: a page built again starts its own loop, and the
// old page's loop ends with it.

#include "app/HVVpnAutoConnectSettings.h"
#include "common/Scheduler.h"
#include "ui/kit/HVKeepButtonOnTopView.h"
#include "ui/kit/HVTabItemView.h"

#include <QStringList>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Ui {
class HVAutoConnectSettings;
}

class QLabel;
class QTableWidget;
class QAbstractButton;

namespace hv {
class HVAppManager;
class HVNetworkDiscovery;
class WifiScanner;
} // namespace hv

namespace hv::ui {

class HVSettingsNavigation;

// Told when the user adds a network to the ignore list (`removed` true: it is removed from the
// networks that auto-connect acts on) or takes one off it.
class HVNetworkIgoreListChangeDelegate {
public:
    virtual ~HVNetworkIgoreListChangeDelegate() = default;
    virtual void didIgnore(const std::vector<std::string>& network, bool removed) = 0;
};

// A row of an ignored network, with the button that takes it off the list.
class HVIgnoredWifiListView : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kIdentifier = "IgnoredWiFi";
    explicit HVIgnoredWifiListView(QWidget* parent = nullptr);
    QLabel* wifiSsidLabel() const { return wifiSsidLabel_; }
    HVNetworkIgoreListChangeDelegate* networkDelegate = nullptr;

public slots:
    void didUntrustedNetwork();

private:
    QLabel* wifiSsidLabel_;
};

// A row of a network that is not ignored, with its Add button.
class HVAvailableNetworkView : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kIdentifier = "AvailableWiFi";
    explicit HVAvailableNetworkView(QWidget* parent = nullptr);
    QAbstractButton* addNetworkButton() const { return addNetworkButton_; }
    HVNetworkIgoreListChangeDelegate* networkDelegate = nullptr;

public slots:
    void didIgnoreNetwork();

private:
    QAbstractButton* addNetworkButton_;
};

class HVAutoConnectView : public HVKeepButtonOnTopView,
                          public HVTabItemView,
                          public HVNetworkIgoreListChangeDelegate {
    Q_OBJECT
public:
    static constexpr int kRowCount = 5;
    static constexpr int kRowHeight = 40;
    static constexpr std::chrono::seconds kRescanInterval{20};

    // `scanner` may be null (no Wi-Fi): then no scan runs and the table lists the ignored networks.
    HVAutoConnectView(HVAppManager& app, HVSettingsNavigation* dashboard,
                      std::shared_ptr<WifiScanner> scanner, QWidget* parent = nullptr);
    ~HVAutoConnectView() override;

    void initializeView() override;
    void viewDidAppear() override {}
    void didIgnore(const std::vector<std::string>& network, bool removed) override;

    std::optional<HVVpnAutoConnectSettings> currentSelection() const { return currentSelection_; }
    QLabel* currentSelectionImage() const { return currentSelectionImage_; }
    const std::vector<std::string>& ignoredWifiList() const { return ignoredWifiList_; }
    const std::vector<std::optional<std::string>>& allWiFiList() const { return allWiFiList_; }
    QTableWidget* wifiListTable() const;
    bool isScanning() const { return networkScanner_ != nullptr; }

public slots:
    // The action of every option button; the option is the raw value of the button's container.
    void autoConnectSelectionChanged();

private:
    void updateAutoConnectView();
    void setupTableView();
    void refreshWifiData();
    void reloadTable();
    void scanFinished(const std::vector<std::optional<std::string>>& ssids);
    void applyAutoConnectRule();

    std::unique_ptr<Ui::HVAutoConnectSettings> ui_;
    HVAppManager& app_;
    std::shared_ptr<WifiScanner> scanner_;
    std::optional<HVVpnAutoConnectSettings> currentSelection_ = HVVpnAutoConnectSettings::off;
    QLabel* currentSelectionImage_ = nullptr;
    std::vector<std::string> ignoredWifiList_;
    std::vector<std::optional<std::string>> allWiFiList_;
    std::unique_ptr<HVNetworkDiscovery> networkScanner_;
    TimerId rescan_ = 0;
    bool initialized_ = false;
};

} // namespace hv::ui
