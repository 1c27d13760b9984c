#pragma once

#include "common/HVError.h"
#include "common/LinkLookup.h"
#include "tools/helper/InProcessWgQuick.h"
#include "tools/helper/wgquick/SystemProgram.h"
#include "tools/kit/HVShellExecuter.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace hv {

// HalvernHelper's WireGuard work, run as root: stores the tunnel configuration, does wg-quick's verbs
// (up, down, dnssetup) in this process (InProcessWgQuick) and drives the system's `wg` tool. Every
// tool is taken from the system's own folders and sees a clean environment whose PATH is those
// folders, so nothing a caller puts into its environment or beside the helper decides what runs.
//
// Every operation runs synchronously and calls its completion exactly once before it returns.
class HVVPNService {
public:
    using Completion =
        std::function<void(const std::optional<HVError>& error, const std::optional<std::string>& output)>;

    // Keys exactly as `wg` prints them, each with its trailing line feed.
    struct KeyPair {
        std::string privateKey;
        std::string publicKey;
    };
    using KeyCompletion =
        std::function<void(const std::optional<HVError>& error, const std::optional<KeyPair>& keys)>;

    // Fixed failure texts handed to the completions.
    static constexpr const char* kConnectFailure = "Failed to execute wireguard tools to initiate connection";
    static constexpr const char* kDisconnectFailure = "Failed to execute wireguard tools to disconnect";
    static constexpr const char* kDnsFailure = "Failed to execute wireguard tools to setup DNS";
    static constexpr const char* kStatisticsFailure = "Failed to execute wireguard tools to fetch statistics";

    explicit HVVPNService(std::string architecture = defaultArchitecture());
    virtual ~HVVPNService() = default;

    // The folders the tools are taken from: the system's own, which root alone may write (moved under
    // HALVERN_ROOT_PREFIX, which only a run without raised privileges heeds). Never the helper's own
    // folder: where the machine lets a member hard-link the setuid helper into a folder of its own, a
    // `wg` of that member's would lie beside it.
    const std::string& toolFolders();
    void setToolFolders(std::string folders);

    // Stores the (already checked) configuration as hv0.conf (0600, in a folder of root's alone),
    // records the owner (setOwner) beside the run file and brings the tunnel up; wg-quick's `up`
    // ending with a non-zero status is a failure, and the key and the record go when no link came of
    // it. A hv0 that is there already (or that cannot be looked up) fails it before anything is written.
    virtual void connect(const std::string& configuration, const Completion& completion);
    // A hv0.conf that this helper did not write is removed first, so its hooks never run. With no
    // remains of a tunnel (TunnelRemains) wg-quick's `down` is not run: the key and the owner record go.
    virtual void disconnect(const Completion& completion);
    // Generates a key pair through pipes; nothing touches the disk. A tool failure or a key that
    // is not 32 bytes of base64 is an error.
    virtual void generateKeys(const KeyCompletion& completion);
    // `dnsServer` must already be an IP literal.
    virtual void setupHalvernDNS(const std::string& dnsServer, const Completion& completion);
    // A tool that ends with another status than 0 (no such interface, say) is a failure.
    virtual void fetchWireguardStatistics(const Completion& completion);

    // What the operations run (for the log and the tests).
    std::vector<std::string> genkeyCommand() const;
    std::vector<std::string> pubkeyCommand() const;
    std::vector<std::vector<std::string>> statisticsCommands(const std::string& interfaceName) const;
    // How the tools run (SystemProgram: a clean environment whose PATH is toolFolders()).
    wgquick::SystemProgram::Options toolOptions();
    // The real uid the tunnel is brought up for (root's when never set).
    void setOwner(uid_t uid) { owner_ = uid; }
    // How hv0 is looked up (a test's stand-in for the kernel).
    void setLinkLookup(LinkLookupFunction lookup) { linkLookup_ = std::move(lookup); }

    static std::string defaultArchitecture();
    // A step HalvernHelper takes as root itself, in its log before it runs.
    static void logRootStep(const std::string& step);

protected:
    // wg-quick's verbs, run in this process (InProcessWgQuick) under the tunnel lock HalvernHelper
    // holds: what each came to and what it said.
    virtual TunnelVerbRun runUp(const std::filesystem::path& configuration);
    virtual TunnelVerbRun runDown(const std::string& interfaceName);
    virtual TunnelVerbRun runDnsSetup(const std::string& dnsServer);

private:
    std::string wg() const;
    std::string wgQuick() const;
    HVShellResult runToolForStatus(const std::vector<std::string>& argv);

    std::string architecture_;
    std::optional<std::string> toolFolders_;
    uid_t owner_ = 0;
    LinkLookupFunction linkLookup_ = LinkLookup::of;
};

} // namespace hv
