#pragma once

#include "api/ApiError.h"
#include "common/HVError.h"
#include "tools/kit/HelperRunner.h"

#include <QObject>
#include <QThreadPool>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace hv {

class CrashReporter;

// The application's road to HalvernHelper and to the IPv6 restore script a tunnel leaves, both run
// through HelperRunner. The resolver comes back with the tunnel's "down".
//
// HalvernHelper runs with an argument vector and its task's deadline (HelperRunner); "up"
// gets its configuration on standard input, so a private key never appears in a command line. Each tool
// operation runs off the main thread and answers on the main thread (through this object, so a
// destroyed bridge answers nothing).
//
// Tasks that change the tunnel ("up", "down" with the restore script, "dnssetup", resetDNS) run one at
// a time, in the order they were asked for, on one queue: a "down" asked for while an "up" still runs
// comes after it, never before. Reading tasks ("statistics", "genkey") run on a queue of their own and
// do not wait for that one. Both queues are the bridge's own, and a task holds the client, never the
// bridge: the bridge's end waits at most endWait for the runs under way, starts nothing that still
// waits, and leaves what still runs to end by its deadline, answering nobody. Crash reports of a run are
// sent from the main thread, while the bridge still exists.
//
// Every run is read by HelperAnswer::ofRun, whatever its task: anything but a task done comes with an
// error, whose code HelperAnswer::kindOf turns back into the answer's kind (another user's tunnel,
// busy, timed out, a failed step, a helper not usable); the output is then the error's description
// followed by what the tool printed.
//
// The tool operations are virtual so tests can put a fake bridge in.
class HVVPNHelper : public QObject {
    Q_OBJECT
public:
    // (error, output): output is the tool's standard output and standard error joined.
    using Completion = std::function<void(const std::optional<HVError>& error, const std::string& output)>;

    // True for the errors of a helper that is missing or not usable by this user (HelperAccess).
    static bool isAccessError(const HVError& error) {
        return error.code == HelperAnswer::helperMissingCode ||
               error.code == HelperAnswer::helperNotUsableCode;
    }
    // True when the list's first error is one of those.
    static bool isAccessError(const ApiErrors& errors) {
        const HVError* first = errors.empty() ? nullptr : errors.front().errorObject();
        return first && isAccessError(*first);
    }

    // How long the bridge's end waits for the runs under way. A quit has waited for its teardown
    // already; a helper that hangs must not hold the end up any longer.
    static constexpr std::chrono::seconds endWait{1};

    // helperPath: HalvernHelper, by default <libexec>/HalvernHelper (Paths::libexecDir()).
    // resetIpv6Script: by default Paths::resetIpv6Script().
    explicit HVVPNHelper(CrashReporter& crashReporter, std::filesystem::path helperPath = {},
                         std::filesystem::path resetIpv6Script = {}, QObject* parent = nullptr);
    HVVPNHelper(CrashReporter& crashReporter, HelperRunner client, std::filesystem::path resetIpv6Script = {},
                QObject* parent = nullptr);
    ~HVVPNHelper() override;

    // "up" with the configuration text, base64-encoded, on standard input ("up -").
    virtual void connect(const std::string& configuration, Completion completion);
    // "down", then the IPv6 restore script (whether or not "down" worked); the answer is that of
    // "down", given after the script ran.
    virtual void disconnect(Completion completion);
    // The "down" that readies the way for an "up": the same, except that HalvernHelper is not started
    // when nothing of a tunnel is left for it to undo (TunnelRemains); the "up" writes the key and the
    // owner record it would have removed anew.
    virtual void disconnectBeforeUp(Completion completion);
    // "statistics": the output is the statistics JSON text.
    virtual void fetchWireguardTunnelInfo(Completion completion);
    // "genkey": the output is the key-pair JSON text.
    virtual void generatePublicPrivateKey(Completion completion);
    // "dnssetup" with one DNS server address.
    virtual void setupDNSServer(const std::string& address, Completion completion);
    // Runs the IPv6 restore script, when present, on the tunnel queue.
    virtual void resetDNS();
    // Nothing when this user can have HalvernHelper work, else the error every task would end with.
    virtual std::optional<HVError> accessError() const;

    // Blocks until every task asked for so far has run (tests).
    void waitForTasks();

    const std::filesystem::path& helperPath() const { return client_->helperPath(); }

private:
    void run(QThreadPool& queue, std::function<HelperAnswer()> work, Completion completion);
    void takeDown(bool onlyWhatRemains, Completion completion);

    CrashReporter& crashReporter_;
    std::shared_ptr<const HelperRunner> client_;
    std::filesystem::path resetIpv6Script_;
    // Owned here and let go at the end while a run outlives endWait: a thread pool's own end waits
    // for its tasks without limit.
    std::unique_ptr<QThreadPool> tunnelQueue_;
    std::unique_ptr<QThreadPool> readingQueue_;
};

} // namespace hv
