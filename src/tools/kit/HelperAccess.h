#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace hv {

// Whether this user can have HalvernHelper do its root work, and when not, what to do about it in
// words a user can follow. An installed helper is setuid root, on a file system that honours the
// setuid bit, and may be run by the members of the group halvern only, from a process that may gain
// rights; a helper run by root itself needs none of that.
class HelperAccess {
public:
    enum class Problem {
        missing,    // no helper at its path
        notSetuid,  // there, but not setuid root: it cannot become root
        notInGroup, // setuid root, but this user may not run it (not in the group halvern, or not yet)
        // This process, and every program it starts, may gain no rights (no_new_privs: a sandbox, or
        // a service started so): the kernel runs the helper without its setuid bit.
        cannotGainRights,
    };

    static constexpr const char* groupName = "halvern";

    // `group`: the group whose members may run it (tests name another).
    static std::optional<Problem> check(const std::filesystem::path& helper,
                                        std::string_view group = groupName);
    static std::string message(Problem problem);
};

} // namespace hv
