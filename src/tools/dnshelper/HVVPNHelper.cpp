/*
 * Runs HalvernHelper with an argument vector, and runs the DNS and IPv6 reset scripts, reporting
 * each outcome through a Completion before returning. disconnect and removeFiles both go through
 * executeHelper, then run the two reset scripts in a fixed order, DNS first. Each script must pass
 * scriptRefusal's ownership and permission checks before bash runs it, and its removal is
 * attempted after a run that returned.
 */
#include "tools/dnshelper/HVVPNHelper.h"

#include "common/Log.h"
#include "common/Paths.h"
#include "tools/kit/HVShellExecuter.h"

#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace hv {

namespace {

// Returns the file's whole content as bytes, or "" when it cannot be opened, so an unreadable
// script shows up in the log with an empty body.
std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return {};
    }
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Formats words for the log as a bracketed, quoted list: {"down"} gives ["down"], {"a","b"} gives
// ["a", "b"], and an empty vector gives [].
std::string listForm(const std::vector<std::string>& words) {
    std::string text = "[";
    for (std::size_t i = 0; i < words.size(); ++i) {
        text += (i ? ", \"" : "\"") + words[i] + "\"";
    }
    return text + "]";
}

} // namespace

HVVPNHelper& HVVPNHelper::shared() {
    static HVVPNHelper instance;
    return instance;
}

std::filesystem::path HVVPNHelper::helperPath() {
    return Paths::libexecDir() / "HalvernHelper";
}

void HVVPNHelper::disconnect(const Completion& completion) {
    // The lambda captures completion by reference; executeHelper calls it before returning, while
    // the caller's completion still exists.
    executeHelper({"down"}, [&](const std::optional<HVError>& error, const std::string& text) {
        logDebug("[VPN] -> Disconnect ended");
        runShellScript(Paths::resetDnsScript());
        runShellScript(Paths::resetIpv6Script());
        completion(error, text);
    });
}

void HVVPNHelper::removeFiles(const Completion& completion) {
    // The helper's error and text are dropped: once the scripts have run, the caller always hears
    // no error and "".
    executeHelper({"removeFiles"}, [&](const std::optional<HVError>&, const std::string&) {
        runShellScript(Paths::resetDnsScript());
        runShellScript(Paths::resetIpv6Script());
        completion(std::nullopt, "");
    });
}

void HVVPNHelper::executeHelper(const std::vector<std::string>& arguments, const Completion& completion) {
    const std::filesystem::path helper = helperPath();
    logDebug("[VPNHelper] executeHelper at path " + helper.string() +
             " with arguments: " + listForm(arguments));
    std::optional<HVError> error;
    std::string text;
    std::error_code ec;
    // A missing binary gives code -10013 and a launch that throws gives -10014; either way text
    // becomes the error's description, and completion is called in every branch.
    if (!std::filesystem::exists(helper, ec)) {
        error = HVError::create(-10013, "HalvernHelper binary is not found", "", "");
        text = error->description;
    } else {
        std::vector<std::string> argv{helper.string()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        try {
            text = HVShellExecuter::safeShell(argv);
        } catch (const HVShellExecuteError& launch) {
            error = HVError::create(
                -10014, std::string("HalvernHelper failed to perform tunnel operation: ") + launch.what(), "",
                "");
            text = error->description;
        }
    }
    logDebug("[VPNHelper] Got result: " + text);
    completion(error, text);
}

std::optional<std::string> HVVPNHelper::scriptRefusal(const std::filesystem::path& path) {
    struct stat st {};
    // lstat looks at a symlink itself, so a link, even one to an acceptable file, fails the
    // regular-file test below.
    if (::lstat(path.c_str(), &st) != 0) {
        return "it cannot be examined";
    }
    if (!S_ISREG(st.st_mode)) {
        return "it is not a regular file";
    }
    // Compared with the real user id, so the script must belong to whoever started this process.
    if (st.st_uid != ::getuid()) {
        return "it is not owned by the user";
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return "it is writable by others";
    }
    return std::nullopt;
}

void HVVPNHelper::runShellScript(const std::filesystem::path& path) {
    const std::string shown = path.string();
    std::string output;
    std::optional<HVError> error;
    std::error_code ec;
    // symlink_status does not follow links, so a dangling symlink still counts as present here and
    // is then refused as not a regular file.
    if (std::filesystem::exists(std::filesystem::symlink_status(path, ec))) {
        logDebug(shown + " found, and will be executed");
        logDebug(shown + " = " + readText(path));
        if (auto refusal = scriptRefusal(path)) {
            // A script others could have written would run with the user's rights (or root's): it
            // stays where it is, unrun, for the user to look at.
            logWarning(shown + " is not run: " + *refusal);
        } else {
            try {
                output = HVShellExecuter::safeShell({"/bin/bash", shown});
                // Reached only when safeShell returned; a script whose launch threw stays in
                // place.
                std::filesystem::remove(path, ec); // a failed deletion is retried on the next run
            } catch (const HVShellExecuteError& launch) {
                error = HVError::create(
                    -10014, std::string("Halvern helper failed to perform tunnel operation ") + launch.what(),
                    "", "");
            }
        }
    }
    logDebug(shown + " logs = " + output + " " + (error ? error->description : std::string("nil")));
}

} // namespace hv
