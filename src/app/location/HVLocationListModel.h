#pragma once

#include "api/HVFavoritesStore.h"
#include "app/location/HVLocationChoice.h"
#include "app/location/HVLocationListBuilder.h"

#include <QAbstractListModel>
#include <functional>
#include <optional>
#include <vector>

namespace hv {

// The rows of the location picker: the items on screen (the full list or a search result) followed
// by two empty rows that leave room under the last location. It holds the catalogue's countries as
// last read, the expanded country and the user's current choice; the picker's view reads it.
// Main thread only.
class HVLocationListModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int emptyRowCount = 2;
    enum Role {
        RowIdentifierRole = Qt::UserRole + 1, // the identifier of the view that draws the row
        ChosenRole,                           // the row shows the chosen look
    };
    using ServerList = std::function<const std::vector<HVServer>&()>;

    // `servers` reads the catalogue's current server list; `favorites` is the picker's store.
    HVLocationListModel(ServerList servers, const HVFavoritesStore& favorites, QObject* parent = nullptr);

    // The catalogue's countries, with their states; the search index follows them.
    void setCountries(std::vector<HVLocationCountryModel> data);
    const std::vector<HVLocationCountryModel>& countries() const { return data_; }

    const std::optional<HVLocationCountryModel>& currentlyExpandedCountry() const { return expanded_; }
    void setCurrentlyExpandedCountry(std::optional<HVLocationCountryModel> country) {
        expanded_ = std::move(country);
    }

    const HVLocationChoice& choice() const { return choice_; }
    // Changing the choice changes only how rows look, so views are told the rows changed.
    void setChoice(HVLocationChoice choice);

    // Rebuilds the full list.
    void reloadAllServerData(bool isStateSelection);
    // Shows the countries whose name contains `text`.
    void showSearchResult(const QString& text);

    const std::vector<HVLocationTableItem>& locationsToShow() const { return items_; }
    // The item of a row; none for the empty rows and rows out of range.
    const HVLocationTableItem* item(int row) const;
    // What a click on the row picks; none for titles, empty rows and rows out of range.
    std::optional<HVLocationChoice> choiceForRow(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    void replaceItems(std::vector<HVLocationTableItem> items);

    ServerList servers_;
    const HVFavoritesStore& favorites_;
    std::vector<HVLocationCountryModel> data_;
    HVLocationSearchIndex search_;
    std::optional<HVLocationCountryModel> expanded_;
    HVLocationChoice choice_;
    std::vector<HVLocationTableItem> items_;
};

} // namespace hv
