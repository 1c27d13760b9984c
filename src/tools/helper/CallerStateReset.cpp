#include "tools/helper/CallerStateReset.h"

#include <cerrno>
#include <cstring>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hv {

std::optional<std::string> CallerStateReset::apply() {
    ::umask(kUmask);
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
