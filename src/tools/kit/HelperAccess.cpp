#include "tools/kit/HelperAccess.h"

#include <grp.h>
#include <string_view>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace hv {

namespace {
bool isGroupNamed(gid_t gid, std::string_view name) {
    long size = ::sysconf(_SC_GETGR_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    group entry{};
    group* result = nullptr;
    return ::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &result) == 0 && result &&
           std::string_view(result->gr_name) == name;
}
} // namespace

std::optional<HelperAccess::Problem> HelperAccess::check(const std::filesystem::path& helper,
                                                         std::string_view group) {
    struct stat info {};
    if (::stat(helper.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return Problem::missing;
    }
    if (::geteuid() == 0) {
        return std::nullopt; // root needs no setuid bit; a file it cannot start fails as it runs
    }
    // A setuid bit on a file system mounted nosuid is one the kernel ignores.
    struct statvfs mount {};
    if (info.st_uid != 0 || (info.st_mode & S_ISUID) == 0 ||
        (::statvfs(helper.c_str(), &mount) == 0 && (mount.f_flag & ST_NOSUID) != 0)) {
        return Problem::notSetuid;
    }
    // access() asks with the groups this session has: a user added to the group only since logging in
    // is still refused, and is told to log in again.
    if (::access(helper.c_str(), X_OK) != 0) {
        return isGroupNamed(info.st_gid, group) ? Problem::notInGroup : Problem::notSetuid;
    }
    if (::prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0) == 1) {
        return Problem::cannotGainRights;
    }
    return std::nullopt;
}

std::string HelperAccess::message(Problem problem) {
    switch (problem) {
    case Problem::missing:
        return "Halvern's helper (HalvernHelper) is not installed, so Halvern cannot set up the VPN. "
               "Install Halvern from its package.";
    case Problem::notSetuid:
        return "Halvern's helper (HalvernHelper) is installed without the rights it needs to set up the VPN. "
               "Install Halvern from its package.";
    case Problem::cannotGainRights:
        return "Halvern runs in a sandbox (or as a service) that lets no program it starts gain rights, so "
               "its helper (HalvernHelper) cannot set up the VPN. Start Halvern outside the sandbox.";
    case Problem::notInGroup:
        return "Your user may not use Halvern's helper (HalvernHelper) yet. Add your user to the group "
               "halvern: sudo usermod -aG halvern $USER, then log in again.";
    }
    return {};
}

} // namespace hv
