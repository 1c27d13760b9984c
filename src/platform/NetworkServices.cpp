#include "platform/NetworkServices.h"

#include "common/IpLiteral.h"
#include "platform/NetworkServicesNetworkManager.h"
#include "platform/NetworkServicesSysfs.h"

#include <mutex>

namespace hv {

namespace {

// Asking the system bus whether NetworkManager runs is a round trip (and the start of Qt's D-Bus
// thread) that a program's start need not wait for: the backend is chosen when first used.
class ChosenOnFirstUse final : public NetworkServices {
public:
    explicit ChosenOnFirstUse(CommandRunner runner) : runner_(std::move(runner)) {}

    std::optional<std::vector<NetworkService>> services() override { return chosen().services(); }
    std::string setV6Automatic(const std::string& name) override { return chosen().setV6Automatic(name); }
    std::string setV6LinkLocal(const std::string& name) override { return chosen().setV6LinkLocal(name); }
    std::string setV6Manual(const std::string& name, const std::string& address, int prefixLength,
                            const std::string& router) override {
        return chosen().setV6Manual(name, address, prefixLength, router);
    }

private:
    // Callers may be on a worker thread.
    NetworkServices& chosen() {
        std::call_once(choice_, [this] {
            if (NetworkServicesNetworkManager::isRunning())
                chosen_ = std::make_unique<NetworkServicesNetworkManager>();
            else
                chosen_ = std::make_unique<NetworkServicesSysfs>("/", std::move(runner_));
        });
        return *chosen_;
    }

    CommandRunner runner_;
    std::once_flag choice_;
    std::unique_ptr<NetworkServices> chosen_;
};

} // namespace

std::unique_ptr<NetworkServices> NetworkServices::systemDefault(CommandRunner runner) {
    return std::make_unique<ChosenOnFirstUse>(std::move(runner));
}

std::string NetworkServices::manualV6Error(const std::string& address, int prefixLength,
                                           const std::string& router, bool addressRequired) {
    if ((addressRequired || !address.empty()) && !isIPv6Literal(address)) {
        return "not an IPv6 address: " + address;
    }
    if (prefixLength < 0 || prefixLength > 128) {
        return "not an IPv6 prefix length: " + std::to_string(prefixLength);
    }
    if (!router.empty() && !isIPv6Literal(router)) {
        return "not an IPv6 router address: " + router;
    }
    return {};
}

} // namespace hv
