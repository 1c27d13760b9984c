#pragma once

#include "platform/NetworkServices.h"

namespace hv {

// Network services without NetworkManager: every kernel interface but the loopback, read from sysfs
// and procfs. The IPv6 method follows the interface's sysctls: IPv6 disabled is "Off", router
// advertisements with address autoconfiguration "Automatic", a global address otherwise "Manual"
// (with the default route's router through that interface), else "LinkLocal".
//
// Setting a method writes those of the same sysctls that do not give it yet (root only); an address and a router of "Manual" are set
// through the command runner (the networksetup stand-in gives one that runs `ip`).
class NetworkServicesSysfs final : public NetworkServices {
public:
    // root: the folder that stands for "/" (tests give a made-up tree).
    explicit NetworkServicesSysfs(std::filesystem::path root = "/", CommandRunner runner = {});

    std::optional<std::vector<NetworkService>> services() override;
    std::string setV6Automatic(const std::string& name) override;
    std::string setV6LinkLocal(const std::string& name) override;
    std::string setV6Manual(const std::string& name, const std::string& address, int prefixLength,
                            const std::string& router) override;

private:
    std::filesystem::path confDir(const std::string& name) const;
    std::string checkInterface(const std::string& name) const;
    std::string writeSysctl(const std::string& name, const char* key, const char* value);
    std::string writeSysctls(const std::string& name, bool autoconf);

    std::filesystem::path root_;
    CommandRunner runner_;
};

} // namespace hv
