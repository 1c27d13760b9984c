#pragma once

#include "api/ApiError.h"
#include "common/HVError.h"

#include <QObject>
#include <QThreadPool>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace hv {

class CrashReporter;

// The application's road to HalvernHelper and to the one-shot reset scripts that put DNS and IPv6
// settings back after a tunnel went down, both run through HalvernHelperClient, the one client.
//
// HalvernHelper runs with an argument vector and its task's deadline (HalvernHelperClient); "up"
// gets its configuration on standard input, so a private key never appears in a command line. Each tool
// operation runs off the main thread and answers on the main thread (through this object, so a
// destroyed bridge answers nothing).
//
// Tasks that change the tunnel ("up", "down" with the reset scripts, "dnssetup", resetDNS) run one at
// a time, in the order they were asked for, on one queue: a "down" asked for while an "up" still runs
// comes after it, never before. Reading tasks ("statistics", "genkey") do not wait for that queue.
//
// Failures inside HalvernHelper are not errors here, except a failed "up": the caller reads what the
// tool printed. Errors are those of HalvernHelperClient (a missing or unusable helper, one that cannot
// be started, a run past its deadline, an "up" or "dnssetup" that ended with a non-zero status), and a
// task refused for another user's tunnel (HVVpnManagerError anotherUsersTunnel); on an error the output
// is the error's description, and for a failed "up" what the tool printed after it.
//
// The tool operations are virtual so tests can put a fake bridge in. The bridge and its crash reporter
// must outlive the runs in flight (the application keeps both for the whole process).
class HVVPNHelper : public QObject {
    Q_OBJECT
public:
    // (error, output): output is the tool's standard output and standard error joined.
    using Completion = std::function<void(const std::optional<HVError>& error, const std::string& output)>;

    struct Result {
        std::optional<HVError> error;
        std::string output;
    };

    static constexpr std::int64_t helperMissingCode = -10013;
    static constexpr std::int64_t launchFailedCode = -10014;
    static constexpr std::int64_t upFailedCode = -10015;
    static constexpr std::int64_t helperNotUsableCode = -10016;
    // True for the errors of a helper that is missing or not usable by this user (HelperAccess).
    static bool isAccessError(const HVError& error) {
        return error.code == helperMissingCode || error.code == helperNotUsableCode;
    }
    // True when the list's first error is one of those.
    static bool isAccessError(const ApiErrors& errors) {
        const HVError* first = errors.empty() ? nullptr : errors.front().errorObject();
        return first && isAccessError(*first);
    }

    // helperPath: HalvernHelper, by default <libexec>/HalvernHelper (Paths::libexecDir()).
    // resetDnsScript / resetIpv6Script: by default the paths of Paths.
    explicit HVVPNHelper(CrashReporter& crashReporter, std::filesystem::path helperPath = {},
                         std::filesystem::path resetDnsScript = {},
                         std::filesystem::path resetIpv6Script = {}, QObject* parent = nullptr);
    ~HVVPNHelper() override;

    // "up" with the configuration text, base64-encoded, on standard input ("up -").
    virtual void connect(const std::string& configuration, Completion completion);
    // "down", then the DNS and the IPv6 reset scripts (whether or not "down" worked); the answer is
    // that of "down", given after both scripts ran.
    virtual void disconnect(Completion completion);
    // "statistics": the output is the statistics JSON text.
    virtual void fetchWireguardTunnelInfo(Completion completion);
    // "genkey": the output is the key-pair JSON text.
    virtual void generatePublicPrivateKey(Completion completion);
    // "dnssetup" with one DNS server address; ending with a non-zero status is an error (-10015).
    virtual void setupDNSServer(const std::string& address, Completion completion);
    // Runs the DNS reset script, then the IPv6 reset script, on the tunnel queue; each only when
    // present, and each deleted after it ran.
    virtual void resetDNS();

    // Blocks until every tunnel task asked for so far has run (tests, and the end of the process).
    void waitForTunnelTasks();

    // Runs HalvernHelper with the arguments on the calling thread (blocking). With
    // `failOnExitStatus`, a run that ends with a non-zero status is an error (code -10015). With
    // `answerHoldsSecret` only the answer's length is logged.
    Result executeHelper(const std::vector<std::string>& arguments,
                         const std::optional<std::string>& standardInput = std::nullopt,
                         bool failOnExitStatus = false, bool answerHoldsSecret = false);

    // Runs one reset script on the calling thread when it exists and is safe to run: a regular file
    // owned by this user and writable by nobody else (anything else is left alone and logged). It is
    // run as "/bin/bash <path>" and deleted afterwards, whatever its exit status; a script that cannot
    // be started stays for the next time. Returns the script's output.
    std::string runShellScript(const std::filesystem::path& path);

    const std::filesystem::path& helperPath() const { return helperPath_; }

private:
    void runAsync(std::function<Result()> work, Completion completion);
    void runInTunnelQueue(std::function<Result()> work, Completion completion);

    CrashReporter& crashReporter_;
    std::filesystem::path helperPath_;
    std::filesystem::path resetDnsScript_;
    std::filesystem::path resetIpv6Script_;
    // Last member: destroyed first, it waits for the tasks still running against the others.
    QThreadPool tunnelQueue_;
};

} // namespace hv
