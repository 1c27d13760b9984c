#pragma once

#include "api/ApiError.h"
#include "app/location/HVLocationListModel.h"
#include "common/Observable.h"
#include "ui/location/HVLocationViewRowItem.h"

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
namespace Ui {
class HVLocationView;
}

namespace hv {
class HVServerManager;
class HVVPNManager;
class ConnectionController;
class SettingsStore;
} // namespace hv

namespace hv::ui {

class HVCountryItemTableRow;
class HVStateItemTableRow;

// Whoever shows the location page (the dashboard): closing it when a choice is confirmed or the close
// button is pressed.
class HVLocationNavigation {
public:
    virtual ~HVLocationNavigation() = default;
    virtual void closeRegionView() = 0;
    // Closes the picker as its Connect starts a connection: the location button goes unavailable
    // while the connection is made, so the focus goes past it.
    virtual void closeRegionViewToConnect() { closeRegionView(); }
};

// The page on which the user picks where the VPN connects: the automatic location, a country, or a
// state (with state-level choice on); stars favourites; searches country names; and confirms, which
// hands the nearest server's location to the connection controller (connecting, or reconnecting when
// connected).
//
// The user's pick is the clicked item itself, kept in the list model: it survives searches and
// rebuilds, and confirm applies exactly what was clicked. Main thread only.
class HVLocationView : public QWidget, public HVLocationViewRowItemDelegate {
    Q_OBJECT
public:
    // What the page works with; all of it outlives the page.
    struct Services {
        HVServerManager& serverManager;
        HVVPNManager& vpnManager;
        ConnectionController& connection; // where a confirmed location is connected to
        SettingsStore& settings;          // holds the favourites
        std::function<void(const std::string& title, const ApiErrors& errors)> showAlertForError;
    };

    HVLocationView(Services services, HVLocationNavigation& navigation, QWidget* parent = nullptr);
    ~HVLocationView() override;

    // Outlets.
    QScrollArea* table;
    QLineEdit* locationSearchTextField;
    QPushButton* continueButton;
    QToolButton* closeRegionViewButton;
    QToolButton* clearSearchTextFieldButton;

    const HVLocationListModel& model() const { return *model_; }
    const HVFavoritesStore& favoritesStore() const { return *favoritesStore_; }
    // The view on screen for a row; none out of range.
    QWidget* rowView(int row) const;
    int numberOfRows() const;
    int heightOfRow(int row) const;
    bool shouldSelectRow(int row) const;

    // A click on a row: an expandable country opens or closes; a location row becomes the choice.
    void userDidClickInTable(int row);
    // Applies the choice and closes the page; does nothing while a connection is being made or ended.
    void userDidConfirmNewLocation();
    void didClearSearchField();
    void controlTextDidChange(const QString& text);

    void didToggleFavoriteCountry(const HVLocationCountryModel& country) override;
    void didToggleFavoriteState(const HVLocationStateModel& state, const std::string& countryCode) override;
    void didToggleExpandCountry(const HVLocationCountryModel& country, bool isExpanded) override;

protected:
    bool focusNextPrevChild(bool next) override;

private:
    // Return on a location row: the focus goes on to the confirm button.
    void goOnToConfirm(int row);
    // Return in the search field: the first location listed (the first match) takes the focus.
    void focusFirstLocation();
    // The controls Tab reaches now, in order.
    QList<QWidget*> controls() const;
    void setupView();
    // Asks the service for the catalogue again (at load and from "Retry" when it held nothing).
    void refreshServers();
    // What the page shows in place of an empty list: still loading, or why there is nothing.
    void showWhyEmpty();
    void setupTableView();
    void setupData();
    void setupListeners();
    void reloadAllServerDataInTable(std::optional<bool> isStateSelection = std::nullopt);
    void reloadTable();
    // Where the keyboard was in the list: a row (or its star), by place and by what it stands for.
    struct Place {
        int row = -1;
        QString name;
        QString section;
        bool onStar = false;
    };
    // Gives the focus back to that row after the rows were made anew.
    void refocus(const Place& place);
    QWidget* rowViewForRow(int row);
    QWidget* rowViewForItem(const HVLocationTableItem& item);
    HVCountryItemTableRow* rowViewForAutomaticLocation(const std::optional<HVLocationCountryModel>& country,
                                                       bool chosen);
    HVCountryItemTableRow* rowViewForCountry(const HVLocationCountryModel& country, bool chosen);
    HVStateItemTableRow* rowViewForState(const HVLocationTableItemState& item, bool chosen);
    HVCountryItemTableRow* rowViewForServer(const HVServer& server, bool chosen);
    bool isExpandable(const HVLocationCountryModel& country) const;
    void toggleFavorite(const std::string& countryCode, const std::optional<std::string>& state);

    Services services_;
    HVLocationNavigation& navigation_;
    std::unique_ptr<::Ui::HVLocationView> ui_;
    std::unique_ptr<HVFavoritesStore> favoritesStore_;
    std::unique_ptr<HVLocationListModel> model_;
    QVBoxLayout* rowsLayout_ = nullptr;
    std::vector<QWidget*> rows_;
    bool isStateSelection_ = false; // the setting the rows on screen were made with
    HVStarredLocations starred_;    // as the rows on screen were made
    bool userHasChosen_ = false;    // a click chose a row; a later refresh keeps that choice
    // The page's own request for the catalogue: under way, or how the last one ended. What an empty
    // list says follows it.
    enum class Fetch { loading, failed, done };
    Fetch fetch_ = Fetch::loading;
    QString fetchFailure_; // the user's words for the last failure
    std::vector<Subscription> bindings_;
};

} // namespace hv::ui
