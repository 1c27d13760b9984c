#include "tools/kit/HelperAccess.h"

#include "TempDir.h"

#include <fstream>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace hv {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

// How the child's process stands beside the helper's file and its own rights.
struct Setting {
    bool nosuid = false;          // the helper's folder mounted nosuid (in a mount namespace of its own)
    bool noNewPrivileges = false; // the child may gain no rights (as in a sandbox)
};

// The check as an ordinary user sees it: run in a child that has become `uid`, in the primary group
// `gid` only. Its answer comes back as the exit status (0 = usable, 1 + the problem otherwise).
std::optional<HelperAccess::Problem> checkAs(uid_t uid, gid_t gid, const fs::path& helper,
                                             Setting setting = {}) {
    const pid_t child = ::fork();
    if (child == 0) {
        const fs::path parent = helper.parent_path();
        const char* folder = parent.c_str();
        if (setting.nosuid &&
            (::unshare(CLONE_NEWNS) != 0 ||
             ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
             ::mount(folder, folder, nullptr, MS_BIND, nullptr) != 0 ||
             ::mount(nullptr, folder, nullptr, MS_REMOUNT | MS_BIND | MS_NOSUID, nullptr) != 0))
            ::_exit(101);
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
            ::_exit(100);
        if (setting.noNewPrivileges && ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
            ::_exit(102);
        const auto problem = HelperAccess::check(helper, "nogroup");
        ::_exit(problem ? 1 + static_cast<int>(*problem) : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) < 100)
        << "the child could not become " << uid << " as asked (" << WEXITSTATUS(status) << ")";
    const int code = WEXITSTATUS(status);
    return code == 0 ? std::nullopt : std::optional(static_cast<HelperAccess::Problem>(code - 1));
}

TEST(HelperAccess, SaysWhatIsMissingForAnOrdinaryUser) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give the helper its owners and to run the check as another user";
    TempDir dir;
    fs::permissions(dir.path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    auto helper = [&](const std::string& name, uid_t owner, gid_t group, mode_t mode) {
        const fs::path path = dir.path / name;
        std::ofstream(path) << "#!/bin/sh\n";
        EXPECT_EQ(::chown(path.c_str(), owner, group), 0);
        EXPECT_EQ(::chmod(path.c_str(), mode), 0);
        return path;
    };
    using P = HelperAccess::Problem;
    const struct {
        const char* what;
        fs::path helper;
        gid_t userGroup;
        std::optional<P> expected;
        Setting setting = {};
    } cases[] = {
        {"not installed", dir.path / "HalvernHelper", kNogroup, P::missing},
        {"a plain build, not setuid", helper("plain", 0, kNogroup, 0755), kNogroup, P::notSetuid},
        {"setuid, but owned by a user", helper("user-owned", kNobody, kNogroup, 04755), kNogroup,
         P::notSetuid},
        {"installed, user not in the group", helper("installed", 0, kNogroup, 04750), kNogroup - 1,
         P::notInGroup},
        {"installed, user in the group", helper("installed-member", 0, kNogroup, 04750), kNogroup,
         std::nullopt},
        // Some other group may run it, and joining the helper's group is not what helps.
        {"installed for another group", helper("other-group", 0, kNogroup - 1, 04750), kNogroup - 2,
         P::notSetuid},
        // The kernel ignores the setuid bit in both.
        {"installed on a file system mounted nosuid",
         dir.path / "installed-member",
         kNogroup,
         P::notSetuid,
         {.nosuid = true}},
        {"installed, user in the group, in a sandbox",
         dir.path / "installed-member",
         kNogroup,
         P::cannotGainRights,
         {.noNewPrivileges = true}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(checkAs(kNobody, c.userGroup, c.helper, c.setting), c.expected) << c.what;
    }
    // Root has the helper do its work whatever its mode.
    EXPECT_EQ(HelperAccess::check(dir.path / "plain"), std::nullopt);
    EXPECT_EQ(HelperAccess::check(dir.path / "HalvernHelper"), P::missing);
}

TEST(HelperAccess, EachMessageNamesItsFix) {
    EXPECT_NE(HelperAccess::message(HelperAccess::Problem::missing).find("Install Halvern from its package"),
              std::string::npos);
    EXPECT_NE(
        HelperAccess::message(HelperAccess::Problem::notSetuid).find("Install Halvern from its package"),
        std::string::npos);
    EXPECT_NE(HelperAccess::message(HelperAccess::Problem::cannotGainRights)
                  .find("Start Halvern outside the sandbox"),
              std::string::npos);
    EXPECT_NE(
        HelperAccess::message(HelperAccess::Problem::notInGroup)
            .find("Add your user to the group halvern: sudo usermod -aG halvern $USER, then log in again"),
        std::string::npos);
}

} // namespace
} // namespace hv
