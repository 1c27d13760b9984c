/*
 * Finds the cgroup v2 hierarchy by its file system type and moves the calling process into the
 * tunnel's cgroup under it by writing "0" to that cgroup's cgroup.procs. join makes the cgroup's
 * folder when it is missing and hands it to moveTo, which does the write. enterBeforeTheDaemon
 * traces that write, then joins, and tells a failure instead of throwing it. current maps the v2
 * line of /proc/self/cgroup onto the same root.
 */
#include "tools/helper/wgquick/TunnelCgroup.h"

#include "common/UniqueFd.h"
#include "tools/helper/wgquick/StepTrace.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace hv::wgquick {

namespace {

std::optional<fs::path> unifiedHierarchy() {
    for (const char* root : {"/sys/fs/cgroup", "/sys/fs/cgroup/unified"}) {
        struct statfs fs {};
        // A root that statfs cannot reach, or one of another file system type (a v1 or hybrid
        // layout), moves on to the next; the first cgroup2 mount wins.
        if (::statfs(root, &fs) == 0 && fs.f_type == CGROUP2_SUPER_MAGIC) {
            return fs::path(root);
        }
    }
    return std::nullopt;
}

std::optional<fs::path> procsFile() {
    const auto root = unifiedHierarchy();
    if (!root) {
        return std::nullopt;
    }
    // The folder is not checked here, e.g. /sys/fs/cgroup/halvern-tunnel/cgroup.procs.
    return *root / TunnelCgroup::kName / "cgroup.procs";
}

} // namespace

std::optional<std::string> TunnelCgroup::join() {
    const auto procs = procsFile();
    if (!procs) {
        return std::nullopt;
    }
    const fs::path group = procs->parent_path();
    // EEXIST counts as success: a group made by an earlier run is joined as it is, and mode 0755
    // applies only when it is made.
    if (::mkdir(group.c_str(), 0755) != 0 && errno != EEXIST) {
        return "mkdir " + group.string() + ": " + std::strerror(errno);
    }
    return moveTo(group);
}

std::optional<fs::path> TunnelCgroup::current() {
    const auto root = unifiedHierarchy();
    if (!root) {
        return std::nullopt;
    }
    // The v2 hierarchy's line: "0::/user.slice/...".
    std::ifstream in("/proc/self/cgroup");
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("0::/")) {
            // substr(3) keeps the leading '/' ("/user.slice/x"), which relative_path then drops,
            // so that '/' appends to the root instead of replacing it:
            // /sys/fs/cgroup/user.slice/x.
            return *root / fs::path(line.substr(3)).relative_path();
        }
    }
    return std::nullopt;
}

std::optional<std::string> TunnelCgroup::moveTo(const fs::path& group) {
    const fs::path procs = group / "cgroup.procs";
    // O_NOFOLLOW: a link planted at cgroup.procs fails the open rather than being followed.
    const UniqueFd file(::open(procs.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
    // "0" moves the writing process, all its threads with it.
    if (!file || ::write(file.get(), "0", 1) != 1) {
        return "echo $$ > " + procs.string() + ": " + std::strerror(errno);
    }
    return std::nullopt;
}

void TunnelCgroup::enterBeforeTheDaemon() {
    if (const auto procs = procsFile()) {
        // Traced before join, so the trace names the path even when the join then fails.
        traceStep("echo $$ > " + procs->string());
    }
    if (const auto failure = join()) {
        tell("wireguard-go stays in its caller's cgroup: " + *failure);
    }
}

} // namespace hv::wgquick
