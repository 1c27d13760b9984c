#include "common/DiskSpace.h"

#include <sys/statvfs.h>

namespace hv {

namespace {
// Below this a settings file or a key no longer fits with what the file system keeps for itself.
constexpr unsigned long long kRoomForASmallFile = 1024 * 1024;
} // namespace

bool isDiskFull(const std::filesystem::path& path) {
    std::filesystem::path folder = path;
    struct statvfs info {};
    while (::statvfs(folder.c_str(), &info) != 0) {
        if (!folder.has_relative_path()) {
            return false; // nothing of it exists: not a question of space
        }
        folder = folder.parent_path();
    }
    return static_cast<unsigned long long>(info.f_bavail) * info.f_frsize < kRoomForASmallFile;
}

} // namespace hv
