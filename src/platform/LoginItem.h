#pragma once
// "Open at login": registers the application to start when the user logs in to the desktop.

#include "common/HVAppIdentity.h"

#include <string>

namespace hv {

class LoginItem {
public:
    virtual ~LoginItem() = default;
    // Registers (`enabled`) or unregisters the item named `identifier`; false when that failed.
    virtual bool setEnabled(const std::string& identifier, bool enabled) = 0;
    virtual bool isEnabled(const std::string& identifier) const = 0;

    // The application's item: its bundle identifier ("com.halvern.apple" without one) followed by
    // ".login-item-helper".
    static std::string identifier(const BundleInfo& info = BundleInfo::main()) {
        return AppIdentity::bundleIdentifier(info) + ".login-item-helper";
    }
};

} // namespace hv
