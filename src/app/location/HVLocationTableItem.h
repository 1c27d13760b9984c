#pragma once

#include "api/ServersQuery.h"
#include "vpn/HVLocationCountryModel.h"
#include "vpn/HVLocationStateModel.h"

#include <optional>
#include <string>
#include <variant>

namespace hv {

using HVServer = ServersQuery::Data::Server;

// A section title of the location list.
struct HVLocationTableItemSection {
    std::string label;
};

// A country of the catalogue.
struct HVLocationTableItemCountry {
    HVLocationCountryModel country;
};

// A state of the expanded country. The country's code travels with it: state codes repeat across
// countries, so a state is only ever matched within its own country.
struct HVLocationTableItemState {
    HVLocationStateModel state;
    std::string countryCode;
};

// A starred location, represented by one starred server.
struct HVLocationTableItemFavorite {
    HVServer server;
};

// An automatic row: without a country the list's top row (the automatic location); with one, the
// nearest server of that country, shown inside the expanded country.
struct HVLocationTableItemAutomatic {
    std::optional<HVLocationCountryModel> country;
};

// One row of the location list. Plain values, copied freely.
using HVLocationTableItem =
    std::variant<HVLocationTableItemSection, HVLocationTableItemCountry, HVLocationTableItemState,
                 HVLocationTableItemFavorite, HVLocationTableItemAutomatic>;

// The identifiers under which the picker makes the view of each kind of row.
namespace HVLocationRowIdentifier {
inline constexpr const char* HVTableSectionHeaderView = "TableSectionHeader";
inline constexpr const char* HVTableSectionAutomaticItemView = "TableSectionAutomaticItem";
inline constexpr const char* HVTableSectionAutomaticItemViewCompact = "HVCountryItemTableRow_compact";
inline constexpr const char* HVTableSectionServerItemView = "TableSectionServerItem";
inline constexpr const char* HVTableSectionServerSubitemView = "TableSectionServerSubitem";
} // namespace HVLocationRowIdentifier

// The identifier of the view that draws `item`.
const char* rowIdentifier(const HVLocationTableItem& item);

} // namespace hv
