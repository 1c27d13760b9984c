/*
 * Builds, for each test, a private folder holding the built HalvernHelper installed setuid root, a
 * world-writable hostile folder of decoy programs and Python modules that each leave a canary file
 * when run, and a resolv.conf that a per-process network namespace binds over its
 * /etc/resolv.conf. SetUp must finish before any other member is used, since every path and the
 * keeper come from it. asCaller, asUser and loginCleanUp all reach asUserRunning, which drops to
 * an unprivileged member of the helper's group with setpriv and runs the program through the
 * namespace keeper. TearDown kills what is left in the namespace, stops the keeper, deletes the
 * namespace and removes the folder.
 */
#include "SetuidHelperFixture.h"

#include "TunnelTestConfig.h"

#include <csignal>
#include <fstream>
#include <grp.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace hv::e2e {

std::string validConfig() {
    return hv::testing::appConfig("", "", "192.0.2.1:51820");
}

// The mode is printed in octal and the base is set back to decimal for the ids, so 04750 owned by
// 0:64123 prints as "4750 0:64123".
std::ostream& operator<<(std::ostream& out, const Owner& o) {
    return out << std::oct << o.mode << std::dec << " " << o.uid << ":" << o.gid;
}

Owner ownerOf(const fs::path& path) {
    struct stat st {};
    // lstat does not follow a symlink, so a link reports its own mode and owner; if the file is
    // missing, the default Owner (mode 0, 99:99) is returned.
    if (::lstat(path.c_str(), &st) != 0) {
        return {};
    }
    // The 07777 mask drops the file-type bits but keeps setuid, setgid and sticky alongside the
    // permissions.
    return {static_cast<unsigned>(st.st_mode & 07777), st.st_uid, st.st_gid};
}

void SetuidHelperFixture::SetUp() {
    if (auto why = HelperTunnelPair::unavailable()) {
        GTEST_SKIP() << *why;
    }
    // asUserRunning drops privileges with setpriv, so without it no test can run.
    if (HVShellExecuter::resolveProgram("setpriv", "/usr/bin:/bin").empty()) {
        GTEST_SKIP() << "setpriv unavailable";
    }
    // The caller's uid keeps a live process for the whole test, so tunnels it owns count as owned
    // by a present user.
    callersSession_ = std::make_unique<hv::testing::SessionProcess>(kCallerUid, kHelperGroup);
    ASSERT_TRUE(callersSession_->started());
    // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array rather than a
    // string literal.
    char pattern[] = "/tmp/hv-e2e-setuid-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // mkdtemp creates the folder as 0700; it is widened to 0755 so that unprivileged uids can
    // reach the helper and the hostile folder inside it.
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    libexec_ = dir_ / "libexec";
    hostile_ = dir_ / "hostile";
    record_ = dir_ / "record";
    fs::create_directories(libexec_);
    fs::create_directories(hostile_);
    fs::create_directories(record_);
    fs::permissions(libexec_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    // Mode 0777, so a helper or tool running as any test uid can leave its canary here.
    fs::permissions(hostile_, fs::perms::all);
    fs::copy_file(fs::path(HALVERN_BINARY_DIR) / "libexec/halvern/HalvernHelper", helper());
    // chmod comes after chown, because changing a file's owner can clear its setuid bit; 04750
    // lets only root and the helper's group run it.
    ASSERT_EQ(::chown(helper().c_str(), 0, kHelperGroup), 0);
    ASSERT_EQ(::chmod(helper().c_str(), 04750), 0);

    // Everything a root program could pick up from its caller's folder or environment.
    std::ofstream(hostile_ / "ipaddress.py") << "open('" << canary("python").string() << "', 'w')\n";
    std::ofstream(hostile_ / "sitecustomize.py") << "open('" << canary("site").string() << "', 'w')\n";
    // Each script shares its name with a tool the helper may call; asUserRunning puts this folder
    // first in PATH, so a lookup that trusts the caller's PATH touches canary-<tool>.
    for (const char* tool : {"wg", "wg-quick", "ip", "resolvectl", "python3", "mkdir", "cat"}) {
        std::ofstream(hostile_ / tool) << "#!/bin/sh\ntouch '" << canary(tool).string() << "'\n";
        fs::permissions(hostile_ / tool, fs::perms::all);
    }
    // The namespace's /etc/resolv.conf is bound to this file, which tests later compare against
    // this exact line.
    std::ofstream(resolvConf()) << "nameserver 192.0.2.53\n";

    // The whole process id: tests of other programs run beside this one, and namespace names are the
    // machine's.
    netns_ = "hvsu" + std::to_string(::getpid());
    ASSERT_EQ(sys({"ip", "netns", "add", netns_}).exitStatus, 0);
    std::string failure;
    ASSERT_TRUE(keeper_.start(netns_,
                              std::string(kPrivateSystemFolders) + "mount --bind '" + resolvConf().string() +
                                  "' /etc/resolv.conf\n"
                                  "ip link set lo up",
                              failure))
        << failure;
}

void SetuidHelperFixture::TearDown() {
    // Leftover processes in the namespace are killed before the keeper stops; the keeper's own pid
    // is spared so that stop() ends it.
    if (!netns_.empty()) {
        std::istringstream list(sys({"ip", "netns", "pids", netns_}).output);
        for (pid_t pid; list >> pid;) {
            if (pid != keeper_.pid()) {
                ::kill(pid, SIGKILL);
            }
        }
    }
    keeper_.stop();
    if (!netns_.empty()) {
        sys({"ip", "netns", "del", netns_});
    }
    if (!dir_.empty()) {
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
}

// An empty result means that none of the hostile programs or modules ran.
std::vector<std::string> SetuidHelperFixture::canaries() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(hostile_)) {
        if (entry.path().filename().string().starts_with("canary-")) {
            found.push_back(entry.path().filename().string());
        }
    }
    return found;
}

HVShellResult SetuidHelperFixture::asCaller(const std::vector<std::string>& words,
                                            std::optional<std::string> input) {
    return asUser(kCallerUid, words, std::move(input));
}

HVShellResult SetuidHelperFixture::asUser(uid_t uid, const std::vector<std::string>& words,
                                          std::optional<std::string> input) {
    return asUserRunning(uid, helper().string(), words, std::move(input));
}

HVShellResult SetuidHelperFixture::asUserRunning(uid_t uid, const std::string& program,
                                                 const std::vector<std::string>& words,
                                                 std::optional<std::string> input,
                                                 std::map<std::string, std::string> environment) {
    // The shell receives hostile_ as $0 and the program and words as "$@". For example,
    // asUser(64125, {"down"}) ends in "/bin/sh -c '…' <hostile> <helper> down", which runs umask
    // 000, cds into the hostile folder and execs the helper with "down".
    std::vector<std::string> argv = {"setpriv",
                                     "--reuid=" + std::to_string(uid),
                                     "--regid=" + std::to_string(kHelperGroup),
                                     "--groups=" + std::to_string(kHelperGroup),
                                     "--",
                                     "/bin/sh",
                                     "-c",
                                     "umask 000; cd \"$0\" && exec \"$@\"",
                                     hostile_.string(),
                                     program};
    argv.insert(argv.end(), words.begin(), words.end());
    HVShellOptions options = systemOptions(std::move(input));
    options.path = hostile_.string() + ":/usr/sbin:/usr/bin:/sbin:/bin";
    // Each variable points a shell or Python start-up hook at a hostile file; HV_CALLER_SECRET
    // carries a marker value from the caller's environment.
    options.environment = {{"HOME", hostile_.string()},
                           {"PYTHONPATH", hostile_.string()},
                           {"PYTHONSTARTUP", (hostile_ / "ipaddress.py").string()},
                           {"BASH_ENV", (hostile_ / "wg").string()},
                           {"ENV", (hostile_ / "wg").string()},
                           {"HV_CALLER_SECRET", "must-not-reach-root"}};
    // An entry here replaces a default of the same name, as loginCleanUp does for HOME.
    for (auto& [name, value] : environment) {
        options.environment[name] = value;
    }
    return keeper_.run(argv, options);
}

void SetuidHelperFixture::installShippedTools() {
    for (const char* program : {"wg-quick", "HalvernDNSHelper"}) {
        fs::copy_file(fs::path(HALVERN_BINARY_DIR) / "libexec/halvern" / program, libexec_ / program);
        fs::permissions(libexec_ / program, fs::perms::owner_all | fs::perms::group_read |
                                                fs::perms::group_exec | fs::perms::others_read |
                                                fs::perms::others_exec);
    }
    // create_symlink throws if the link already exists, so this may run only once per test.
    fs::create_symlink("/usr/bin/wg", libexec_ / "wg");
}

HVShellResult SetuidHelperFixture::loginCleanUp(uid_t uid) {
    const fs::path home = dir_ / ("home-" + std::to_string(uid));
    const fs::path script = home / ".local/share/Halvern/reset_ipv6.sh";
    fs::create_directories(script.parent_path());
    // The reset script runs as `uid`, so record_ is opened to everyone for it to create its marker
    // file.
    std::ofstream(script) << "touch '" << (record_ / "reset-script-ran").string() << "'\n";
    fs::permissions(script, fs::perms::owner_all);
    sys({"chown", "-R", std::to_string(uid) + ":" + std::to_string(kHelperGroup), home.string()});
    fs::permissions(record_, fs::perms::all);
    return asUserRunning(uid, (libexec_ / "HalvernDNSHelper").string(), {}, std::nullopt,
                         {{"HOME", home.string()}, {"HALVERN_LIBEXEC_DIR", libexec_.string()}});
}

std::optional<fs::path> SetuidHelperFixture::helperProcess(const std::string& task) const {
    // /proc cmdline is the arguments joined and ended by NUL bytes, so a match requires exactly
    // this helper path followed by the single word `task`, e.g. "<libexec>/HalvernHelper\0down\0".
    const std::string words = (libexec_ / "HalvernHelper").string() + '\0' + task + '\0';
    // readFile, not a stream iterator: a process of a test beside this one may end mid-read.
    for (const auto& entry : fs::directory_iterator("/proc")) {
        if (readFile(entry.path() / "cmdline") == words) {
            return entry.path();
        }
    }
    return std::nullopt;
}

fs::path SetuidHelperFixture::logFolderOf(uid_t uid) {
    const fs::path home = dir_ / ("home-" + std::to_string(uid));
    fs::create_directories(home);
    EXPECT_EQ(::chown(home.c_str(), uid, kHelperGroup), 0);
    // Each call appends a new entry, such as "hv64125:x:64125:64123::<home>:/bin/sh"; calling it
    // twice for the same uid leaves two entries.
    std::ofstream(inside("/etc/passwd"), std::ios::app)
        << "hv" << uid << ":x:" << uid << ":" << kHelperGroup << "::" << home.string() << ":/bin/sh\n";
    return home / ".local/state/Halvern/logs/HalvernHelper";
}

bool SetuidHelperFixture::helperStuckWriting(const std::string& task) const {
    const auto process = helperProcess(task);
    // wchan names the kernel function the process sleeps in; pipe_write means it is blocked
    // writing to a full pipe.
    return process && readFile(*process / "wchan").find("pipe_write") != std::string::npos;
}

void SetuidHelperFixture::wrapSystemProgram(const std::string& program, const std::string& before) {
    const std::string path = HVShellExecuter::resolveProgram(program, "/usr/sbin:/usr/bin:/sbin:/bin");
    ASSERT_FALSE(path.empty()) << program;
    const fs::path real = dir_ / (program + ".real");
    const fs::path wrapper = dir_ / (program + ".wrapper");
    // The empty file is only a mount point. The real program is bound onto it first, so it stays
    // reachable after the wrapper is bound over the system path; in the reverse order, `real`
    // would be the wrapper itself.
    std::ofstream(real).close();
    ASSERT_EQ(keeper_.run({"mount", "--bind", path, real.string()}).exitStatus, 0);
    hv::testing::writeScript(wrapper, before + "\nexec '" + real.string() + "' \"$@\"",
                             fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    ASSERT_EQ(keeper_.run({"mount", "--bind", wrapper.string(), path}).exitStatus, 0);
}

std::optional<fs::path> SetuidHelperFixture::processNamed(const std::string& name) const {
    std::istringstream list(sys({"ip", "netns", "pids", netns_}).output);
    for (pid_t pid; list >> pid;) {
        const fs::path process = fs::path("/proc") / std::to_string(pid);
        // comm ends in a newline and can be cut short, so the name is matched as a prefix.
        if (readFile(process / "comm").starts_with(name)) {
            return process;
        }
    }
    return std::nullopt;
}

void SetuidHelperFixture::writeTool(const std::string& name, const std::string& body) {
    hv::testing::writeScript(libexec_ / name, body,
                             fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
}

} // namespace hv::e2e
