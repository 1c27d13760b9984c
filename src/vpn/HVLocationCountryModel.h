#pragma once

#include "vpn/HVLocationStateModel.h"

#include <functional>
#include <string>
#include <vector>

namespace hv {

// A country of the server list with its distinct states, in the order of their first server.
struct HVLocationCountryModel {
    std::string code; // the country code (also the flag's name)
    std::string name;
    std::vector<HVLocationStateModel> states;

    friend bool operator==(const HVLocationCountryModel&, const HVLocationCountryModel&) = default;
};

} // namespace hv

template <> struct std::hash<hv::HVLocationCountryModel> {
    std::size_t operator()(const hv::HVLocationCountryModel& country) const noexcept {
        std::size_t seed = 0;
        auto mix = [&seed](std::size_t value) {
            seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
        };
        mix(std::hash<std::string>{}(country.code));
        mix(std::hash<std::string>{}(country.name));
        mix(country.states.size());
        for (const auto& state : country.states) {
            mix(std::hash<std::string>{}(state.code));
        }
        return seed;
    }
};
