/*
 * A Qt list model over the rows that the builder produces. setCountries stores the catalogue and
 * rebuilds the search index from it, so it must come before a reload or a search can show those
 * countries. reloadAllServerData reads the current servers through the servers_ callback and
 * rebuilds the full list. showSearchResult replaces that list with matches. Both go through
 * replaceItems, which resets the whole model, while setChoice only signals that the ChosenRole
 * value changed. rowCount reports emptyRowCount extra rows that have no item, and data returns
 * nothing for them.
 */
#include "app/location/HVLocationListModel.h"

namespace hv {

HVLocationListModel::HVLocationListModel(ServerList servers, const HVFavoritesStore& favorites,
                                         QObject* parent)
    : QAbstractListModel(parent), servers_(std::move(servers)), favorites_(favorites) {}

void HVLocationListModel::setCountries(std::vector<HVLocationCountryModel> data) {
    data_ = std::move(data);
    // The index is built from the stored data_ rather than the moved-from argument, so its indices
    // line up with the vector that later searches pass in.
    search_ = HVLocationSearchIndex(data_);
}

void HVLocationListModel::setChoice(HVLocationChoice choice) {
    // An equal choice changes nothing and emits no signal.
    if (choice == choice_) {
        return;
    }
    choice_ = std::move(choice);
    // Only item rows are reported, because the trailing empty rows have no look to change. With no
    // items, the range would end at -1, so no signal is sent.
    if (!items_.empty()) {
        emit dataChanged(index(0), index(static_cast<int>(items_.size()) - 1), {ChosenRole});
    }
}

void HVLocationListModel::reloadAllServerData(bool isStateSelection) {
    // The server list is read anew on each rebuild. favorites_ is a reference, so the store must
    // outlive the model.
    replaceItems(buildLocationList(servers_(), data_, favorites_, expanded_, isStateSelection));
}

void HVLocationListModel::showSearchResult(const QString& text) {
    replaceItems(search_.filteredItems(data_, text));
}

void HVLocationListModel::replaceItems(std::vector<HVLocationTableItem> items) {
    // A full reset, since the number and kinds of rows change all at once.
    beginResetModel();
    items_ = std::move(items);
    endResetModel();
}

const HVLocationTableItem* HVLocationListModel::item(int row) const {
    // Rows at items_.size() and beyond are the empty rows, so they return null just like
    // out-of-range rows.
    if (row < 0 || row >= static_cast<int>(items_.size())) {
        return nullptr;
    }
    return &items_[static_cast<std::size_t>(row)];
}

std::optional<HVLocationChoice> HVLocationListModel::choiceForRow(int row) const {
    const auto* found = item(row);
    return found ? HVLocationChoice::forItem(*found, data_) : std::nullopt;
}

int HVLocationListModel::rowCount(const QModelIndex& parent) const {
    // A flat list, so any valid parent has no children. With 5 items the model reports 7 rows.
    return parent.isValid() ? 0 : static_cast<int>(items_.size()) + emptyRowCount;
}

namespace {
// The row's text as a screen reader would read it.
QString spokenText(const HVLocationTableItem& item) {
    struct Visitor {
        QString operator()(const HVLocationTableItemSection& i) const {
            return QString::fromStdString(i.label);
        }
        QString operator()(const HVLocationTableItemCountry& i) const {
            return QString::fromStdString(i.country.name);
        }
        QString operator()(const HVLocationTableItemState& i) const {
            return QString::fromStdString(i.state.code);
        }
        QString operator()(const HVLocationTableItemFavorite& i) const {
            const auto datacenter = i.server.datacenter();
            // A favourite whose server has no data centre reads as "-".
            return datacenter ? QString::fromStdString(datacenter->countryName()) : QStringLiteral("-");
        }
        QString operator()(const HVLocationTableItemAutomatic&) const { return QStringLiteral("Fastest"); }
    };
    return std::visit(Visitor{}, item);
}
} // namespace

QVariant HVLocationListModel::data(const QModelIndex& index, int role) const {
    // Invalid indexes and empty rows give an empty variant for every role.
    const auto* found = index.isValid() ? item(index.row()) : nullptr;
    if (!found) {
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return spokenText(*found);
    case RowIdentifierRole:
        return QString::fromLatin1(rowIdentifier(*found));
    case ChosenRole:
        return isChosen(*found, choice_);
    default:
        return {};
    }
}

} // namespace hv
