#include "tools/helper/CallerStateReset.h"

#include <cerrno>
#include <cstring>
#include <csignal>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hv {

std::optional<std::string> CallerStateReset::apply() {
    ::umask(kUmask);
    // Under a file-size limit of the caller's a write fails and is handled; it never ends the helper
    // (or a tool it starts, which inherits this) halfway through a root step.
    ::signal(SIGXFSZ, SIG_IGN);
    if (::chdir("/") != 0) {
        return std::string("cannot change to /: ") + std::strerror(errno);
    }
    if (::setresgid(0, 0, 0) != 0) {
        return std::string("cannot set the group ids to root: ") + std::strerror(errno);
    }
    if (::setgroups(0, nullptr) != 0) {
        return std::string("cannot drop the supplementary groups: ") + std::strerror(errno);
    }
    return std::nullopt;
}

} // namespace hv
