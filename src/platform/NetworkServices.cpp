#include "platform/NetworkServices.h"

#include "common/IpLiteral.h"
#include "platform/NetworkServicesNetworkManager.h"
#include "platform/NetworkServicesSysfs.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>
#include <mutex>

namespace hv {

namespace {

// Asking the system bus whether NetworkManager runs is a round trip (and the start of Qt's D-Bus
// thread) that a program's start need not wait for: the backend is chosen when first used.
class ChosenOnFirstUse final : public NetworkServices {
public:
    explicit ChosenOnFirstUse(CommandRunner runner) : choice_(std::make_shared<Choice>(std::move(runner))) {}

    std::optional<std::vector<NetworkService>> services() override { return choice_->chosen().services(); }
    std::string setV6Automatic(const std::string& name) override {
        return choice_->chosen().setV6Automatic(name);
    }
    std::string setV6LinkLocal(const std::string& name) override {
        return choice_->chosen().setV6LinkLocal(name);
    }
    std::string setV6Manual(const std::string& name, const std::string& address, int prefixLength,
                            const std::string& router) override {
        return choice_->chosen().setV6Manual(name, address, prefixLength, router);
    }

    // Without an event loop to answer on (a command-line tool), the read is done here.
    void readServices(ServicesRead done) override {
        if (!QCoreApplication::instance()) {
            done(services());
            return;
        }
        // The read holds the choice, never this object: a backend dropped meanwhile answers into the
        // caller's own guard.
        QThreadPool::globalInstance()->start([choice = choice_, done = std::move(done)]() mutable {
            auto list = choice->chosen().services();
            if (QCoreApplication* application = QCoreApplication::instance()) {
                QMetaObject::invokeMethod(
                    application,
                    [done = std::move(done), list = std::move(list)]() mutable { done(std::move(list)); },
                    Qt::QueuedConnection);
            }
        });
    }

private:
    struct Choice {
        explicit Choice(CommandRunner runner) : runner(std::move(runner)) {}
        // Callers may be on a worker thread.
        NetworkServices& chosen() {
            std::call_once(once, [this] {
                if (NetworkServicesNetworkManager::isRunning())
                    backend = std::make_unique<NetworkServicesNetworkManager>();
                else
                    backend = std::make_unique<NetworkServicesSysfs>("/", std::move(runner));
            });
            return *backend;
        }
        CommandRunner runner;
        std::once_flag once;
        std::unique_ptr<NetworkServices> backend;
    };
    std::shared_ptr<Choice> choice_;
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
