#include "common/LinkLookup.h"

#include <cerrno>
#include <cstring>
#include <net/if.h>

namespace hv {

std::string LinkLookup::describe(const std::string& name) const {
    return "cannot tell whether " + name + " exists: " + std::strerror(error);
}

LinkLookup LinkLookup::of(const std::string& name) {
    errno = 0;
    if (const unsigned index = ::if_nametoindex(name.c_str())) {
        return {State::present, index, 0};
    }
    // The kernel's answer for a name it does not know; anything else is the lookup's own failure.
    if (errno == ENODEV) {
        return {State::absent, 0, 0};
    }
    return {State::unknown, 0, errno ? errno : EIO};
}

} // namespace hv
