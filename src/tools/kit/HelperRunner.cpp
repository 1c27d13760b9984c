#include "tools/kit/HelperRunner.h"

#include "common/Base64.h"
#include "common/Log.h"
#include "common/Paths.h"
#include "tools/kit/HVShellExecuter.h"
#include "tools/kit/HelperAccess.h"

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

// Why a restore script must not be run, or nothing when it may.
std::optional<std::string> scriptRefusal(const struct stat& info) {
    if (!S_ISREG(info.st_mode)) {
        return "it is not a regular file";
    }
    if (info.st_uid != ::geteuid()) {
        return "it is not owned by the user";
    }
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return "it is writable by others";
    }
    return std::nullopt;
}

} // namespace

HelperRunner::HelperRunner(fs::path helperPath) : HelperRunner(std::move(helperPath), Deadlines{}) {}

HelperRunner::HelperRunner(fs::path helperPath, Deadlines deadlines)
    : helperPath_(helperPath.empty() ? Paths::libexecDir() / "HalvernHelper" : std::move(helperPath)),
      deadlines_(deadlines) {}

std::optional<HVError> HelperRunner::accessError() const {
    const auto problem = HelperAccess::check(helperPath_);
    if (!problem) {
        return std::nullopt;
    }
    // Said in words that tell the user what to do: it reaches them at sign-in and at connect.
    return HVError::create(problem == HelperAccess::Problem::missing ? HelperAnswer::helperMissingCode
                                                                     : HelperAnswer::helperNotUsableCode,
                           HelperAccess::message(*problem), "", "");
}

HelperAnswer HelperRunner::up(const std::string& configuration) const {
    // Standard input carries the same base64 word the argument form would: one line, no breaks.
    return run({{"up", "-"}, deadlines_.up, base64Encode(configuration), false});
}

HelperAnswer HelperRunner::down() const {
    return run({{"down"}, deadlines_.down, std::nullopt, false});
}

HelperAnswer HelperRunner::statistics() const {
    return run({{"statistics"}, deadlines_.statistics, std::nullopt, false});
}

HelperAnswer HelperRunner::genkey() const {
    return run({{"genkey"}, deadlines_.genkey, std::nullopt, true});
}

HelperAnswer HelperRunner::dnssetup(const std::string& address) const {
    return run({{"dnssetup", address}, deadlines_.dnssetup, std::nullopt, false});
}

HelperAnswer HelperRunner::removeFiles() const {
    return run({{"removeFiles"}, deadlines_.removeFiles, std::nullopt, false});
}

HelperAnswer HelperRunner::run(const Task& task) const {
    // A configuration on standard input carries the private key: only its length is logged.
    logDebug("[VPNHelper] executeHelper at path " + helperPath_.string() +
             " with arguments: " + describeArguments(task.arguments) +
             (task.standardInput
                  ? " and " + std::to_string(task.standardInput->size()) + " bytes on standard input"
                  : ""));
    HelperAnswer result;
    if (auto denied = accessError()) {
        result = HelperAnswer::notRun(denied->code, denied->description,
                                      {"HVVPNHelper", 1010, denied->description});
    } else {
        std::vector<std::string> argv{helperPath_.string()};
        argv.insert(argv.end(), task.arguments.begin(), task.arguments.end());
        HVShellOptions options;
        options.standardInput = task.standardInput;
        options.timeout = task.deadline;
        try {
            const HVShellResult ran = HVShellExecuter::run(argv, options);
            if (!ran.timedOut && ran.termSignal != 0) {
                logDebug("[VPNHelper] HalvernHelper was ended by signal " + std::to_string(ran.termSignal));
            } else if (!ran.timedOut && ran.exitStatus != 0) {
                logDebug("[VPNHelper] HalvernHelper ended with status " + std::to_string(ran.exitStatus));
            }
            // Bytes that are not text stand for the run's output in the shell runner's words, which
            // say the run went well: only a run that did may say so. Any other shows its bytes.
            const bool done = !ran.timedOut && ran.exitStatus == 0;
            std::string output =
                isValidUtf8(ran.output) ? ran.output
                : done ? "[HVShellExecuter] -> Successfully ran " + HVShellExecuter::describe(argv)
                       : escapeInvalidUtf8(ran.output);
            result = HelperAnswer::ofRun(task.arguments.front(), ran.exitStatus, ran.termSignal, ran.timedOut,
                                         std::move(output), task.deadline);
        } catch (const std::exception& error) {
            const std::string message =
                std::string("HalvernHelper failed to perform tunnel operation: ") + error.what();
            result =
                HelperAnswer::notRun(HelperAnswer::launchFailedCode, message, {"HVVPNHelper", 1009, message});
        }
    }
    // A key pair's answer carries the private key, which must never reach a log file.
    logDebug(task.answerHoldsSecret
                 ? "[VPNHelper] Got result of " + std::to_string(result.output.size()) +
                       " bytes (not shown)" +
                       (result.error ? ", error: " + result.error->description : std::string())
                 : "[VPNHelper] Got result: " + result.output);
    return result;
}

HelperAnswer HelperRunner::runRestoreScript(const fs::path& path) const {
    HelperAnswer result;
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) {
        logDebug(path.string() + " found, and will be executed");
        if (auto refusal = scriptRefusal(info)) {
            // A script others could have written would run with the user's rights: it stays where it
            // is, unrun, for the user to look at.
            logWarning(path.string() + " is not run: " + *refusal);
        } else {
            logDebug(path.string() + " = " + readText(path));
            HVShellOptions options;
            options.timeout = deadlines_.restoreScript;
            try {
                const HVShellResult ran = HVShellExecuter::run({"/bin/bash", path.string()}, options);
                result.output = isValidUtf8(ran.output) ? ran.output : std::string();
                if (ran.timedOut) {
                    // Stopped halfway: what it did not put back yet is put back by its next run.
                    const std::string description =
                        path.string() + " did not end within " + durationText(deadlines_.restoreScript);
                    result.kind = HelperAnswer::Kind::timedOut;
                    result.error = HVError::create(HelperAnswer::timedOutCode, description, "", "");
                    result.output = description + (result.output.empty() ? "" : "\n" + result.output);
                } else {
                    std::error_code ec;
                    fs::remove(path, ec); // run once, whatever its status; a failed removal is retried
                }
            } catch (const std::exception& thrown) {
                const std::string description =
                    std::string("Halvern helper failed to perform tunnel operation ") + thrown.what();
                result = HelperAnswer::notRun(HelperAnswer::launchFailedCode, description,
                                              {"Tunnel Operation", 1005, description});
                // Nothing was printed: the log line below keeps the script's own empty output.
                result.output.clear();
            }
        }
    }
    logDebug(path.string() + " logs = " + result.output + " " +
             (result.error ? result.error->description : std::string("nil")));
    return result;
}

} // namespace hv
