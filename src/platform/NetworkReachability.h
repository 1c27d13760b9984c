#pragma once

#include <functional>
#include <memory>
#include <string>

namespace hv {

// Whether the machine has a usable network path, and of which kind. The Linux backend follows
// QNetworkInformation (falling back to the kernel's default route when Qt has no backend).
class NetworkReachability {
public:
    enum class ConnectionKind { none, wifi, ethernet, other };
    // Called on the main thread with "satisfied" for every path update.
    using PathHandler = std::function<void(bool satisfied)>;

    virtual ~NetworkReachability() = default;
    // Begins watching the network path. Until then nothing is delivered; a question asked earlier
    // begins it at once. Starting twice does nothing.
    virtual void start() {}
    virtual bool isSatisfied() const = 0;
    virtual ConnectionKind connectionKind() const = 0;
    // Replaces the handler; updates start arriving after this call.
    virtual void setPathHandler(PathHandler handler) = 0;

    // "No Connection", "WiFi", "Ethernet", "Cellular/Other": the log's words for a kind.
    static std::string describe(ConnectionKind kind);

    static std::unique_ptr<NetworkReachability> system();
};

} // namespace hv
