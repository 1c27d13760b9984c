#include "vpn/HVVPNHelper.h"

#include "common/Background.h"
#include "common/Base64.h"
#include "common/Log.h"
#include "common/Paths.h"
#include "tools/kit/HVShellExecuter.h"
#include "vpn/CrashReporter.h"
#include "vpn/HelperAccess.h"

#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace hv {

namespace fs = std::filesystem;

namespace {
std::string describeArguments(const std::vector<std::string>& arguments) {
    std::string text = "[";
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        text += (i ? ", \"" : "\"") + arguments[i] + "\"";
    }
    return text + "]";
}

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
} // namespace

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
    // A configuration on standard input carries the private key: only its length is logged.
    logDebug(
        "[VPNHelper] executeHelper at path " + helperPath_.string() +
        " with arguments: " + describeArguments(arguments) +
        (standardInput ? " and " + std::to_string(standardInput->size()) + " bytes on standard input" : ""));
    Result result;
    if (const auto problem = HelperAccess::check(helperPath_)) {
        // Said in words that tell the user what to do: it reaches them at sign-in and at connect.
        result.error = HVError::create(problem == HelperAccess::Problem::missing ? helperMissingCode
                                                                                 : helperNotUsableCode,
                                       HelperAccess::message(*problem), "", "");
        result.output = result.error->description;
        crashReporter_.logError("HVVPNHelper", 1010, result.error->description);
    } else {
        std::vector<std::string> argv{helperPath_.string()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        HVShellOptions options;
        options.standardInput = standardInput;
        try {
            const HVShellResult run = HVShellExecuter::run(argv, options);
            result.output = isValidUtf8(run.output)
                                ? run.output
                                : "[HVShellExecuter] -> Successfully ran " + HVShellExecuter::describe(argv);
            if (run.exitStatus != 0) {
                logDebug("[VPNHelper] HalvernHelper ended with status " + std::to_string(run.exitStatus));
                if (failOnExitStatus) {
                    result.error =
                        HVError::create(upFailedCode,
                                        "HalvernHelper " + arguments.front() + " failed with status " +
                                            std::to_string(run.exitStatus),
                                        "", "");
                    result.output = result.error->description +
                                    (result.output.empty() ? std::string() : "\n" + result.output);
                }
            }
        } catch (const std::exception& error) {
            const std::string message =
                std::string("HalvernHelper failed to perform tunnel operation: ") + error.what();
            result.error = HVError::create(launchFailedCode, message, "", "");
            result.output = message;
            crashReporter_.logError("HVVPNHelper", 1009, message);
        }
    }
    // A key pair's answer carries the private key, which must never reach a log file.
    logDebug(answerHoldsSecret ? "[VPNHelper] Got result of " + std::to_string(result.output.size()) +
                                     " bytes (not shown)" +
                                     (result.error ? ", error: " + result.error->description : std::string())
                               : "[VPNHelper] Got result: " + result.output);
    return result;
}

std::string HVVPNHelper::runShellScript(const fs::path& path) {
    std::string output;
    std::optional<HVError> error;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        logDebug(path.string() + " logs = " + output + " nil");
        return output;
    }
    // A script runs with the user's rights: only one the user owns and nobody else can change.
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        logWarning(path.string() + " is not a private file of this user; it is not run");
        return output;
    }
    logDebug(path.string() + " found, and will be executed");
    logDebug(path.string() + " = " + readText(path));
    try {
        output = HVShellExecuter::run({"/bin/bash", path.string()}).output;
        std::error_code ec;
        fs::remove(path, ec); // run once, whatever its status; a failed removal is retried next time
    } catch (const std::exception& thrown) {
        error = HVError::create(
            launchFailedCode,
            std::string("Halvern helper failed to perform tunnel operation ") + thrown.what(), "", "");
        crashReporter_.logError("Tunnel Operation", 1005, error->description);
    }
    logDebug(path.string() + " logs = " + output + " " + (error ? error->description : std::string("nil")));
    return output;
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
