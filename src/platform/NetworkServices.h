#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hv {

// The IPv6 configuration of one network service, in the terms the restore script speaks.
struct NetworkServiceIPv6 {
    // "Automatic", "Manual", "LinkLocal", or another word for a method the script cannot restore
    // (for instance "Off"); empty when the service has no method at all.
    std::string configMethod;
    std::vector<std::string> addresses;
    std::vector<int> prefixLengths;
    std::optional<std::string> router;

    friend bool operator==(const NetworkServiceIPv6&, const NetworkServiceIPv6&) = default;
};

// One network service: a NetworkManager connection profile, or a kernel network interface.
struct NetworkService {
    std::string name;       // what the user sees; what the networksetup stand-in takes
    std::string identifier; // stable id (connection UUID or interface name)
    bool enabled = true;
    std::optional<NetworkServiceIPv6> ipv6; // absent: the service has no IPv6 configuration

    friend bool operator==(const NetworkService&, const NetworkService&) = default;
};

// The machine's network services and their IPv6 settings: read before a tunnel goes up, and set back
// by the networksetup stand-in afterwards. Nothing of ours turns IPv6 off: the tunnel routes ::/0, so
// IPv6 stays inside it without a change to the services.
class NetworkServices {
public:
    // Runs a program with an argument vector (never through a shell); returns an empty text on
    // success, else what went wrong. Backends that change settings through a command take one.
    using CommandRunner = std::function<std::string(const std::vector<std::string>& argv)>;

    virtual ~NetworkServices() = default;

    // Every service, in a stable order; nothing when the configuration cannot be read at all.
    virtual std::optional<std::vector<NetworkService>> services() = 0;

    // The same, answered on the main thread: the system's backend asks off that thread, each of its
    // questions to a system service with a short deadline, so a hung NetworkManager never freezes the
    // window. This default answers at once (the fake, and backends that only read files).
    using ServicesRead = std::function<void(std::optional<std::vector<NetworkService>> services)>;
    virtual void readServices(ServicesRead done) { done(services()); }

    // Each returns an empty text on success (also when the service already is so), else what went
    // wrong. `name` is a service's name.
    virtual std::string setV6Automatic(const std::string& name) = 0;
    virtual std::string setV6LinkLocal(const std::string& name) = 0;
    virtual std::string setV6Manual(const std::string& name, const std::string& address, int prefixLength,
                                    const std::string& router) = 0;

    // NetworkManager over the system bus when it runs, else the kernel's interfaces. Its readServices()
    // runs on a worker thread and answers on the main thread.
    static std::unique_ptr<NetworkServices> systemDefault(CommandRunner runner = {});

protected:
    // What is wrong with the values of a manual setting, or an empty text. An empty router means
    // none; so does an empty address where the backend does not require one.
    static std::string manualV6Error(const std::string& address, int prefixLength, const std::string& router,
                                     bool addressRequired);
};

} // namespace hv
