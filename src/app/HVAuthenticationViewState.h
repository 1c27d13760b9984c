#pragma once

#include <string_view>

namespace hv {

// Which family of screens the main window shows. The integer tags are fixed.
enum class HVAuthenticationViewState : int {
    splash = 0,  // nothing shown
    login = 1,   // signed out
    app = 2,     // the sign-in sequence has finished
    unknown = 3, // before the sign-in state is known; nothing shown
};

constexpr std::string_view toString(HVAuthenticationViewState state) {
    switch (state) {
    case HVAuthenticationViewState::splash:
        return "splash";
    case HVAuthenticationViewState::login:
        return "login";
    case HVAuthenticationViewState::app:
        return "app";
    case HVAuthenticationViewState::unknown:
        return "unknown";
    }
    return "unknown";
}

} // namespace hv
