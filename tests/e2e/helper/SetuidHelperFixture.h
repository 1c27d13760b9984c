#pragma once

// The built HalvernHelper installed as it ships (setuid root, group-executable, 4750) in a private
// folder and run by unprivileged members of its group, inside a private network and mount namespace,
// from a hostile working directory with umask 000 and a hostile environment.

#include "HelperTunnelPair.h"
#include "SessionProcess.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <sys/types.h>
#include <vector>

namespace hv::e2e {

inline constexpr uid_t kCallerUid = 65534;
inline constexpr gid_t kHelperGroup = 64123; // the group the helper is installed for; the caller is in it
inline constexpr uid_t kOtherUid = 64125;    // a second member of that group

// A configuration the application would hand the helper (its server need not answer).
std::string validConfig();

// A file's mode bits and owner as lstat sees them (99:99 when it is missing).
struct Owner {
    unsigned mode = 0;
    uid_t uid = 99;
    gid_t gid = 99;
    bool operator==(const Owner&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Owner& o);
Owner ownerOf(const std::filesystem::path& path);

class SetuidHelperFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::filesystem::path helper() const { return libexec_ / "HalvernHelper"; }
    std::filesystem::path canary(const std::string& name) const { return hostile_ / ("canary-" + name); }
    std::filesystem::path resolvConf() const { return dir_ / "resolv.conf"; }
    std::filesystem::path inside(const char* path) const { return keeper_.inside(path); }
    // The canary files the hostile folder's programs and modules left: what of the caller's ran as root.
    std::vector<std::string> canaries() const;

    // HalvernHelper run by the unprivileged caller: its uid, its group, umask 000, the hostile folder
    // as working directory and an environment pointing into it.
    HVShellResult asCaller(const std::vector<std::string>& words,
                           std::optional<std::string> input = std::nullopt);
    HVShellResult asUser(uid_t uid, const std::vector<std::string>& words,
                         std::optional<std::string> input = std::nullopt);
    // `program` run by `uid` of the helper's group, as asCaller describes.
    HVShellResult asUserRunning(uid_t uid, const std::string& program, const std::vector<std::string>& words,
                                std::optional<std::string> input = std::nullopt,
                                std::map<std::string, std::string> environment = {});

    // The WireGuard tools that ship beside the helper, and HalvernDNSHelper.
    void installShippedTools();

    std::string tunnelState() const { return e2e::tunnelState(keeper_, resolvConf()); }

    // HalvernDNSHelper as the login of `uid` runs it, with that user's home (and a reset script in
    // it that notes when it runs).
    HVShellResult loginCleanUp(uid_t uid);

    // Whether a HalvernHelper of this folder runs `task`. A down that runs while the up holds the
    // tunnel lock is waiting for the lock (which it polls, so the kernel lists no waiter).
    bool helperRunning(const std::string& task) const { return helperProcess(task).has_value(); }
    // The /proc folder of a HalvernHelper of this folder running `task`, or nothing.
    std::optional<std::filesystem::path> helperProcess(const std::string& task) const;

    // A home for `uid` in the namespace's own password database, where HalvernHelper run by that
    // user writes its log: the folder of that log.
    std::filesystem::path logFolderOf(uid_t uid);

    // Whether a HalvernHelper of this folder running `task` waits to write into a pipe nobody reads.
    bool helperStuckWriting(const std::string& task) const;

    // Puts a wrapper over the system's `program` in the namespace: it runs the shell lines `before`,
    // then the real program.
    void wrapSystemProgram(const std::string& program, const std::string& before);

    // The /proc folder of a process of the namespace whose name starts with `name` (a wrapped
    // program's is its real file's), or nothing.
    std::optional<std::filesystem::path> processNamed(const std::string& name) const;

    // An executable script `name` beside the installed helper.
    void writeTool(const std::string& name, const std::string& body);

    std::filesystem::path dir_, libexec_, hostile_, record_;
    std::string netns_;
    NamespaceKeeper keeper_;
    // The caller's session, which lives through the test: a tunnel whose owner has no process left
    // is any member's to take down.
    std::unique_ptr<hv::testing::SessionProcess> callersSession_;
};

} // namespace hv::e2e
