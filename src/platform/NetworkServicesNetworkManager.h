#pragma once

#include "platform/NetworkServices.h"

namespace hv {

// Network services as NetworkManager's connection profiles, read over the system bus. A profile's
// IPv6 method maps "auto"/"dhcp" to "Automatic", "manual" to "Manual", "link-local" to "LinkLocal";
// "ignore", "disabled" and "shared" are kept as they are (the restore script skips them). A profile
// is enabled when it connects automatically.
//
// The stored profiles are the user's and are never written: a rewrite outlives a crash and cannot be
// undone exactly (a "dhcp" profile would come back "auto", a manual one with its first address
// only). Nothing of ours changes their IPv6, so "setting" a method only confirms that the profile
// still holds it; a profile that holds another one was changed by its owner, and the change stands
// (a failure naming what the profile holds).
class NetworkServicesNetworkManager final : public NetworkServices {
public:
    NetworkServicesNetworkManager();

    // How long each question to NetworkManager may take: a hung one makes a connect wait this long per
    // question, not Qt's 25 s.
    static constexpr int callTimeoutMs = 2000;

    // Whether NetworkManager answers on the system bus.
    static bool isRunning();

    std::optional<std::vector<NetworkService>> services() override;
    std::string setV6Automatic(const std::string& name) override;
    std::string setV6LinkLocal(const std::string& name) override;
    std::string setV6Manual(const std::string& name, const std::string& address, int prefixLength,
                            const std::string& router) override;

private:
    // Empty when the profile's IPv6 is `expected`, else why not.
    std::string confirm(const std::string& name, const NetworkServiceIPv6& expected);
};

} // namespace hv
