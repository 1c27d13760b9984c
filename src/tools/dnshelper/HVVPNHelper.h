#pragma once

#include "common/HVError.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace hv {

// HalvernDNSHelper's bridge to HalvernHelper and the reset scripts. Synchronous: every operation
// finishes its work and calls its completion before it returns. HalvernHelper is run with an argument
// vector, and a script only when it is a regular file owned by the user and not writable by group or
// others, as "/bin/bash <script>": no path or argument is ever read by a shell.
class HVVPNHelper {
public:
    using Completion = std::function<void(const std::optional<HVError>& error, const std::string& text)>;

    static HVVPNHelper& shared();

    // Runs HalvernHelper "down", then both reset scripts; completes with HalvernHelper's error and text.
    void disconnect(const Completion& completion);
    // Runs HalvernHelper "removeFiles", then both reset scripts; completes with no error and "".
    void removeFiles(const Completion& completion);

    void executeHelper(const std::vector<std::string>& arguments, const Completion& completion);
    // Runs the script when it exists and may be trusted, and deletes it after a run that started.
    void runShellScript(const std::filesystem::path& path);

    // <tools folder>/HalvernHelper.
    static std::filesystem::path helperPath();
    // Why a script must not be run, or nothing when it may.
    static std::optional<std::string> scriptRefusal(const std::filesystem::path& path);
};

} // namespace hv
