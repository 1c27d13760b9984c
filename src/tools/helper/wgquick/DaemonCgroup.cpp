/*
 * Moves the running process into a cgroup v2 group named by kName, so that a daemon it starts
 * afterwards is born there. enter finds the unified hierarchy by filesystem type, traces the step,
 * creates the group if missing and writes "0" to its cgroup.procs. Each failure is told, and the
 * process carries on in its current cgroup.
 */
#include "tools/helper/wgquick/DaemonCgroup.h"

#include "common/UniqueFd.h"
#include "tools/helper/wgquick/StepTrace.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <linux/magic.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace hv::wgquick {

namespace {

std::optional<fs::path> unifiedHierarchy() {
    // The pure v2 mount is tried first, then the unified one beside v1. The filesystem magic
    // decides, not the path.
    for (const char* root : {"/sys/fs/cgroup", "/sys/fs/cgroup/unified"}) {
        struct statfs fs {};
        if (::statfs(root, &fs) == 0 && fs.f_type == CGROUP2_SUPER_MAGIC) {
            return fs::path(root);
        }
    }
    return std::nullopt;
}

} // namespace

void DaemonCgroup::enter() {
    const auto root = unifiedHierarchy();
    if (!root) {
        return;
    }
    const fs::path group = *root / kName;
    const std::string procs = (group / "cgroup.procs").string();
    traceStep("echo $$ > " + procs);
    auto stays = [&](const std::string& step) {
        tell("wireguard-go stays in its caller's cgroup: " + step + ": " + std::strerror(errno));
    };
    // EEXIST means the group is already there, and the move still goes ahead.
    if (::mkdir(group.c_str(), 0755) != 0 && errno != EEXIST) {
        stays("mkdir " + group.string());
        return;
    }
    const UniqueFd file(::open(procs.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
    // "0" moves the writing process, all its threads with it.
    if (!file || ::write(file.get(), "0", 1) != 1) {
        stays("echo $$ > " + procs);
    }
}

} // namespace hv::wgquick
