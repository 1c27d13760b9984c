#include "vpn/HVVPNHelper.h"

#include "common/Background.h"
#include "common/Base64.h"
#include "common/Log.h"
#include "common/Paths.h"
#include "tools/kit/HalvernHelperClient.h"
#include "vpn/CrashReporter.h"
#include "vpn/HVVpnManagerError.h"

namespace hv {

namespace fs = std::filesystem;

HVVPNHelper::HVVPNHelper(CrashReporter& crashReporter, fs::path helperPath, fs::path resetDnsScript,
                         fs::path resetIpv6Script, QObject* parent)
    : QObject(parent), crashReporter_(crashReporter),
      helperPath_(helperPath.empty() ? Paths::libexecDir() / "HalvernHelper" : std::move(helperPath)),
      resetDnsScript_(resetDnsScript.empty() ? Paths::resetDnsScript() : std::move(resetDnsScript)),
      resetIpv6Script_(resetIpv6Script.empty() ? Paths::resetIpv6Script() : std::move(resetIpv6Script)) {
    tunnelQueue_.setMaxThreadCount(1);
}

HVVPNHelper::~HVVPNHelper() {
    // A "down" asked for at the end must still take the tunnel down.
    tunnelQueue_.waitForDone();
}

void HVVPNHelper::waitForTunnelTasks() {
    tunnelQueue_.waitForDone();
}

HVVPNHelper::Result HVVPNHelper::executeHelper(const std::vector<std::string>& arguments,
                                               const std::optional<std::string>& standardInput,
                                               bool failOnExitStatus, bool answerHoldsSecret) {
    const HalvernHelperClient client(helperPath_);
    auto ran = client.run({arguments, client.deadlineOf(arguments.front()), standardInput, failOnExitStatus,
                           answerHoldsSecret});
    if (ran.report) {
        crashReporter_.logError(ran.report->domain, ran.report->code, ran.report->description);
    }
    // The same refusal the connect's own check gives, in the same words.
    if (ran.error && ran.error->code == HalvernHelperClient::anotherUsersTunnelCode) {
        ran.error = toError(HVVpnManagerError::anotherUsersTunnel);
    }
    return Result{std::move(ran.error), std::move(ran.output)};
}

std::string HVVPNHelper::runShellScript(const fs::path& path) {
    auto ran = HalvernHelperClient(helperPath_).runRestoreScript(path);
    if (ran.report) {
        crashReporter_.logError(ran.report->domain, ran.report->code, ran.report->description);
    }
    return ran.output;
}

void HVVPNHelper::resetDNS() {
    runInTunnelQueue(
        [this] {
            runShellScript(resetDnsScript_);
            runShellScript(resetIpv6Script_);
            return Result{};
        },
        {});
}

void HVVPNHelper::runAsync(std::function<Result()> work, Completion completion) {
    runInBackground(this, std::move(work), [completion = std::move(completion)](Result result) {
        if (completion) {
            completion(result.error, result.output);
        }
    });
}

void HVVPNHelper::runInTunnelQueue(std::function<Result()> work, Completion completion) {
    runInBackground(tunnelQueue_, this, std::move(work), [completion = std::move(completion)](Result result) {
        if (completion) {
            completion(result.error, result.output);
        }
    });
}

void HVVPNHelper::connect(const std::string& configuration, Completion completion) {
    runInTunnelQueue(
        // Standard input carries the same base64 word the argument form would: one line, no breaks.
        [this, encoded = base64Encode(configuration)] {
            return executeHelper({"up", "-"}, encoded, true);
        },
        std::move(completion));
}

void HVVPNHelper::disconnect(Completion completion) {
    runInTunnelQueue(
        [this] {
            Result result = executeHelper({"down"});
            logDebug("[VPN] -> Disconnect ended");
            runShellScript(resetDnsScript_);
            runShellScript(resetIpv6Script_);
            return result;
        },
        std::move(completion));
}

void HVVPNHelper::fetchWireguardTunnelInfo(Completion completion) {
    runAsync([this] { return executeHelper({"statistics"}); }, std::move(completion));
}

void HVVPNHelper::generatePublicPrivateKey(Completion completion) {
    runAsync([this] { return executeHelper({"genkey"}, std::nullopt, false, true); }, std::move(completion));
}

void HVVPNHelper::setupDNSServer(const std::string& address, Completion completion) {
    // A resolver left pointing elsewhere is a failure the caller must know of: lookups would leave
    // outside the tunnel.
    runInTunnelQueue(
        [this, address] {
            return executeHelper({"dnssetup", address}, std::nullopt, true);
        },
        std::move(completion));
}

} // namespace hv
