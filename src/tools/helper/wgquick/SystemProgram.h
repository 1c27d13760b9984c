#pragma once

#include "tools/helper/wgquick/TunnelPaths.h"
#include "tools/kit/HVShellExecuter.h"
#include "tools/kit/HelperDeadlines.h"

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace hv::wgquick {

// The one way a root step starts a program. A name is found only in the system's own folders, which
// root alone may write: never in a caller's PATH, nor beside the helper, where a member's hard link
// to the setuid helper could bring a `wg` of its own. The program gets an empty environment but for
// PATH, those folders. Each start is traced before it happens ("[#] <words>", StepTrace), and a
// program that cannot be started, or (runChecked) ends with another status than 0, is a
// StepFailure that names it.
class SystemProgram {
public:
    struct Options {
        std::optional<std::string> input;
        HVStandardError standardError = HVStandardError::Joined;
        std::chrono::milliseconds timeout = HelperDeadlines::program;
        // Where a bare name is found: the system's folders; a test names its own.
        std::string folders = kSystemPath;
        std::map<std::string, std::string> environment;
        std::function<void(std::string_view line)> onOutputLine;
    };

    // Its status and output.
    static HVShellResult run(const std::vector<std::string>& argv, const Options& options);
    static HVShellResult run(const std::vector<std::string>& argv) { return run(argv, Options{}); }
    // Its output, when it ends with status 0.
    static std::string runChecked(const std::vector<std::string>& argv, const Options& options);
    static std::string runChecked(const std::vector<std::string>& argv) {
        return runChecked(argv, Options{});
    }
    // A daemon that outlives the run (HVShellExecuter::startDetached): its process id.
    static pid_t start(const std::vector<std::string>& argv, const Options& options);
    // Whether `name` is among the programs of `folders`.
    static bool available(const std::string& name, const std::string& folders = kSystemPath);
};

} // namespace hv::wgquick
