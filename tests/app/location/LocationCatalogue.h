#pragma once
// Small catalogues for the location list's tests: servers made from a few words each.

#include "api/ServersQuery.h"
#include "vpn/HVLocationCountryModel.h"

#include <optional>
#include <string>
#include <vector>

namespace hv::test {

using Server = ServersQuery::Data::Server;
using Datacenter = Server::Datacenter;

// A server in a country (code and name), optionally in a state, at a distance; without a country
// code the server has no data centre.
inline Server locationServer(const std::string& id, std::optional<std::string> country,
                             const std::string& countryName = {},
                             std::optional<std::string> state = std::nullopt,
                             std::optional<double> distance = std::nullopt) {
    std::optional<Datacenter> datacenter;
    if (country) {
        datacenter =
            Datacenter("dc-" + id, *country, countryName.empty() ? "Country " + *country : countryName,
                       std::move(state), "city", distance);
    }
    return Server(id, "key", "198.18.0.1", Json(), "online", datacenter);
}

inline HVLocationCountryModel country(std::string code, std::string name,
                                      std::vector<std::string> states = {}) {
    HVLocationCountryModel model{std::move(code), std::move(name), {}};
    for (auto& s : states) {
        model.states.push_back({std::move(s)});
    }
    return model;
}

} // namespace hv::test

#include "app/location/HVLocationTableItem.h"

namespace hv::test {

// An item as one word, so whole lists compare at once: "section:All", "automatic", "automatic:US",
// "country:US", "state:US/CA", "favorite:<server id>".
inline std::string describe(const HVLocationTableItem& item) {
    struct Visitor {
        std::string operator()(const HVLocationTableItemSection& i) const { return "section:" + i.label; }
        std::string operator()(const HVLocationTableItemCountry& i) const {
            return "country:" + i.country.code;
        }
        std::string operator()(const HVLocationTableItemState& i) const {
            return "state:" + i.countryCode + "/" + i.state.code;
        }
        std::string operator()(const HVLocationTableItemFavorite& i) const {
            return "favorite:" + i.server.id();
        }
        std::string operator()(const HVLocationTableItemAutomatic& i) const {
            return i.country ? "automatic:" + i.country->code : "automatic";
        }
    };
    return std::visit(Visitor{}, item);
}

inline std::vector<std::string> describe(const std::vector<HVLocationTableItem>& items) {
    std::vector<std::string> words;
    for (const auto& item : items) {
        words.push_back(describe(item));
    }
    return words;
}

} // namespace hv::test
