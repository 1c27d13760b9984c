#pragma once

#include <functional>
#include <string>

namespace hv {

// A state of the server list (its code), as the location list shows it.
struct HVLocationStateModel {
    std::string code;

    friend bool operator==(const HVLocationStateModel&, const HVLocationStateModel&) = default;
};

} // namespace hv

template <> struct std::hash<hv::HVLocationStateModel> {
    std::size_t operator()(const hv::HVLocationStateModel& state) const noexcept {
        return std::hash<std::string>{}(state.code);
    }
};
