// The location picker: the automatic location chosen, a country chosen, a country expanded into its
// states, and a search.
#include "../location/LocationWorld.h"
#include "Screenshots.h"
#include "WorldHost.h"

#include <QLineEdit>

namespace {

using hv::test::locationServer;

// Fifteen servers. The United States has four states, Canada two and Australia one; the other
// countries have no state, so they appear as countries alone.
std::vector<hv::test::Server> shotCatalogue() {
    return {locationServer("us-ny", "US", "United States", "NY", 40.0),
            locationServer("us-ca", "US", "United States", "CA", 20.0),
            locationServer("us-tx", "US", "United States", "TX", 30.0),
            locationServer("us-wa", "US", "United States", "WA", 25.0),
            locationServer("au-1", "AU", "Australia", "NSW", 90.0),
            locationServer("at-1", "AT", "Austria", std::nullopt, 5.0),
            locationServer("ca-on", "CA", "Canada", "ON", 60.0),
            locationServer("ca-bc", "CA", "Canada", "BC", 65.0),
            locationServer("fr-1", "FR", "France", std::nullopt, 8.0),
            locationServer("de-1", "DE", "Germany", std::nullopt, 4.0),
            locationServer("jp-1", "JP", "Japan", std::nullopt, 110.0),
            locationServer("nl-1", "NL", "Netherlands", std::nullopt, 6.0),
            locationServer("se-1", "SE", "Sweden", std::nullopt, 12.0),
            locationServer("ch-1", "CH", "Switzerland", std::nullopt, 7.0),
            locationServer("gb-1", "GB", "United Kingdom", std::nullopt, 9.0)};
}

using PickerPage = hv::screenshots::WorldHost<hv::test::LocationWorld>;

// The picker on the catalogue above, with Germany among the favourites.
std::unique_ptr<PickerPage> picker(const std::function<void(hv::test::LocationWorld&)>& prepare = {}) {
    // The favourites key and the optional prepare step are both set before open(), so the view
    // finds them when it is built. The opened view is released to the page through hold.
    auto page = std::make_unique<PickerPage>(shotCatalogue());
    page->world->core.settings.set(hv::HVFavoritesStore::kSettingsKey, std::vector<std::string>{"de-1"});
    if (prepare)
        prepare(*page->world);
    page->hold(page->world->open().release());
    return page;
}

// Assumes the page's content is the location view that picker placed there with hold.
hv::ui::HVLocationView& view(PickerPage& page) {
    return *static_cast<hv::ui::HVLocationView*>(page.content.data());
}

// Rows are found by key words such as "country:FR" or "state:US/CA". When rowView gives no widget
// for the row, nothing is clicked. Otherwise the click lands a third of the way across and halfway
// down the row.
void clickRow(hv::ui::HVLocationView& view, const std::string& word) {
    if (QWidget* row = view.rowView(hv::test::rowOf(view, word))) {
        hv::test::clickAt(row, QPoint(row->width() / 3, row->height() / 2));
    }
}

// The page area beside the dashboard's control panel.
const QSize locationPageSize(720, 708);

} // namespace

HV_SCREENSHOT("location-automatic", locationPageSize) {
    return picker();
}

HV_SCREENSHOT("location-country", locationPageSize) {
    auto page = picker([](hv::test::LocationWorld& world) {
        // With Austria already chosen, clicking France shows a change of choice.
        world.vpn.setConfig(hv::HVVPNManagerConfig("AT", "Austria", std::nullopt, false));
    });
    clickRow(view(*page), "country:FR");
    return page;
}

HV_SCREENSHOT("location-expanded", locationPageSize) {
    // State selection is switched on before opening, so a country with states can be expanded.
    auto page = picker([](hv::test::LocationWorld& world) { world.catalogue.setIsStateSelection(true); });
    clickRow(view(*page), "country:US");
    // Lets the first click's queued work run before the state row is looked up.
    QCoreApplication::processEvents();
    clickRow(view(*page), "state:US/CA");
    return page;
}

HV_SCREENSHOT("location-search", locationPageSize) {
    auto page = picker();
    // The search field gets the focus first, as it would from a user about to type.
    view(*page).locationSearchTextField->setFocus();
    hv::test::typeInto(view(*page).locationSearchTextField, "united");
    // "united" leaves rows such as the United States and the United Kingdom; the United Kingdom is
    // then clicked.
    clickRow(view(*page), "country:GB");
    return page;
}

// Connected through Austria, the user clicks Austria again: nothing to confirm.
HV_SCREENSHOT("location-connected-same", locationPageSize) {
    auto page = picker([](hv::test::LocationWorld& world) {
        world.vpn.setConfig(hv::HVVPNManagerConfig("AT", "Austria", std::nullopt, false));
        world.setStatus(hv::TunnelStatus::active);
    });
    // The row clicked is the location already in use while connected.
    clickRow(view(*page), "country:AT");
    return page;
}

HV_SCREENSHOT("location-search-no-match", locationPageSize) {
    auto page = picker();
    view(*page).locationSearchTextField->setFocus();
    // A word that matches no country or state, giving the empty result.
    hv::test::typeInto(view(*page).locationSearchTextField, "atlantis");
    return page;
}

// Austria clicked, then a search that does not list it: Connect waits for a choice on screen.
HV_SCREENSHOT("location-search-hides-choice", locationPageSize) {
    auto page = picker();
    clickRow(view(*page), "country:AT");
    view(*page).locationSearchTextField->setFocus();
    // A search that leaves out Austria, the row that was just chosen.
    hv::test::typeInto(view(*page).locationSearchTextField, "zz");
    return page;
}

HV_SCREENSHOT("location-no-servers", locationPageSize) {
    // Built with no catalogue and no favourites, showing the picker when it has no servers.
    auto page = std::make_unique<PickerPage>();
    page->hold(page->world->open().release());
    return page;
}
