#pragma once

#include "platform/NetworkServices.h"

namespace hv {

// Network services as NetworkManager's connection profiles, read over the system bus. A profile's
// IPv6 method maps "auto"/"dhcp" to "Automatic", "manual" to "Manual", "link-local" to "LinkLocal";
// "ignore", "disabled" and "shared" are kept as they are (the restore script skips them). A profile
// is enabled when it connects automatically.
//
// Setting a method goes through `nmcli connection modify` (run by the command runner), which keeps the
// profile's secrets (a D-Bus Update would have to carry them all). A profile that is active is then
// reapplied to its devices (`nmcli device reapply`), so IPv6 goes off (and back on) at once, not at
// the next activation.
class NetworkServicesNetworkManager final : public NetworkServices {
public:
    explicit NetworkServicesNetworkManager(CommandRunner runner = {});

    // Whether NetworkManager answers on the system bus.
    static bool isRunning();

    std::optional<std::vector<NetworkService>> services() override;
    std::string setV6Automatic(const std::string& name) override;
    std::string setV6LinkLocal(const std::string& name) override;
    std::string setV6Manual(const std::string& name, const std::string& address, int prefixLength,
                            const std::string& router) override;
    std::string setV6Off(const std::string& name) override;

private:
    std::string modify(const std::string& name, const std::vector<std::string>& settings);
    // The interfaces the profile is active on now.
    static std::vector<std::string> activeDevices(const std::string& name);

    CommandRunner runner_;
};

} // namespace hv
