#include "common/TunnelStateFileRemoval.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace hv {

std::error_code removeTunnelStateFile(const std::filesystem::path& file, const StepTracer& trace) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) {
        // Not there, also when a folder on its way is not there.
        return errno == ENOENT || errno == ENOTDIR ? std::error_code()
                                                   : std::error_code(errno, std::generic_category());
    }
    trace("rm -f " + file.string());
    if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
        return {errno, std::generic_category()};
    }
    return {};
}

} // namespace hv
