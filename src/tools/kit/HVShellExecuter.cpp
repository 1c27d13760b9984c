#include "tools/kit/HVShellExecuter.h"

#include "common/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace hv {

namespace {

[[noreturn]] void fail(int err, const std::string& what) {
    throw HVShellExecuteError(err, what);
}

// A pipe end must not land on 0, 1 or 2 (a caller that closed its standard streams), or the child's
// dup2 of one end would clobber another.
UniqueFd aboveStandardStreams(UniqueFd fd) {
    if (fd.get() > 2) {
        return fd;
    }
    int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
    if (moved < 0) {
        fail(errno, "cannot move descriptor");
    }
    return UniqueFd(moved);
}

std::pair<UniqueFd, UniqueFd> makePipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        fail(errno, "cannot create pipe");
    }
    UniqueFd readEnd(fds[0]);
    UniqueFd writeEnd(fds[1]);
    return {aboveStandardStreams(std::move(readEnd)), aboveStandardStreams(std::move(writeEnd))};
}

std::vector<std::string> childEnvironment(const HVShellOptions& options) {
    std::map<std::string, std::string> vars;
    if (!options.cleanEnvironment) {
        for (char** e = environ; e && *e; ++e) {
            std::string_view entry(*e);
            auto eq = entry.find('=');
            if (eq == std::string_view::npos || eq == 0) {
                continue;
            }
            vars.emplace(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
        }
    }
    for (const auto& [key, value] : options.environment) {
        vars[key] = value;
    }
    if (options.path) {
        vars["PATH"] = *options.path;
    }
    std::vector<std::string> result;
    result.reserve(vars.size());
    for (const auto& [key, value] : vars) {
        result.push_back(key + "=" + value);
    }
    return result;
}

std::string searchPathOf(const HVShellOptions& options) {
    if (options.path) {
        return *options.path;
    }
    if (!options.cleanEnvironment) {
        if (auto it = options.environment.find("PATH"); it != options.environment.end()) {
            return it->second;
        }
        if (const char* inherited = ::getenv("PATH")) {
            return inherited;
        }
    }
    return "/usr/bin:/bin";
}

bool isExecutableFile(const std::string& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    // Effective ids: a setuid caller runs the program with them.
    return ::faccessat(AT_FDCWD, file.c_str(), X_OK, AT_EACCESS) == 0;
}

int pidfdOpen(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

// Writes without letting a closed pipe raise SIGPIPE for the whole process: the signal is blocked
// for this thread during the write and a pending one is consumed afterwards.
ssize_t writeNoSigpipe(int fd, const char* data, std::size_t size) {
    sigset_t pipeSet;
    sigset_t previous;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSet, &previous);
    ssize_t written = ::write(fd, data, size);
    int savedErrno = errno;
    if (written < 0 && savedErrno == EPIPE) {
        struct timespec zero {};
        while (sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = savedErrno;
    return written;
}

// Whether the signal reached the child (or its group).
bool killChild(pid_t pid, bool ownGroup) {
    const bool group = ownGroup && ::kill(-pid, SIGKILL) == 0;
    return ::kill(pid, SIGKILL) == 0 || group;
}

// A child that may not be signalled (a setuid program that made itself root) cannot be stopped at
// its deadline. It is left to finish by itself: its output is drained, so that it does not die of a
// closed pipe halfway through its work, and it is reaped by a thread of its own.
void leaveToFinish(pid_t pid, int output) {
    std::thread([pid, output] {
        char sink[4096];
        while (output >= 0) {
            const ssize_t got = ::read(output, sink, sizeof sink);
            if (got == 0 || (got < 0 && errno != EINTR)) {
                break;
            }
        }
        if (output >= 0) {
            ::close(output);
        }
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

} // namespace

std::string HVShellExecuter::resolveProgram(const std::string& name, const std::string& searchPath) {
    if (name.empty()) {
        return {};
    }
    if (name.find('/') != std::string::npos) {
        return isExecutableFile(name) ? name : std::string();
    }
    std::size_t start = 0;
    while (start <= searchPath.size()) {
        std::size_t end = searchPath.find(':', start);
        if (end == std::string::npos) {
            end = searchPath.size();
        }
        std::string dir = searchPath.substr(start, end - start);
        // An empty entry means the working directory to a shell; a privileged runner never
        // searches there.
        if (!dir.empty() && dir.front() == '/') {
            std::string candidate = dir + (dir.back() == '/' ? "" : "/") + name;
            if (isExecutableFile(candidate)) {
                return candidate;
            }
        }
        start = end + 1;
    }
    return {};
}

std::string HVShellExecuter::describe(const std::vector<std::string>& argv) {
    std::string text;
    for (const auto& word : argv) {
        if (!text.empty()) {
            text += ' ';
        }
        text += word;
    }
    return text;
}

namespace {

// The program file to execute; throws when there is none the caller may run.
std::string findProgram(const std::vector<std::string>& argv, const HVShellOptions& options) {
    if (argv.empty() || argv.front().empty()) {
        fail(EINVAL, "no program to run");
    }
    const std::string program = HVShellExecuter::resolveProgram(argv.front(), searchPathOf(options));
    if (program.empty()) {
        // A helper installed for a group the user is not in is there but may not be run by them:
        // "not found" would send them looking for a missing install.
        struct stat st {};
        if (argv.front().find('/') != std::string::npos && ::stat(argv.front().c_str(), &st) == 0 &&
            S_ISREG(st.st_mode)) {
            fail(EACCES, "permission denied: " + argv.front());
        }
        fail(ENOENT, "program not found: " + argv.front());
    }
    return program;
}

// A started child and our ends of its pipes.
struct Child {
    pid_t pid = -1;
    bool ownGroup = false;     // it leads a process group of its own, killed whole on a timeout
    UniqueFd output;           // its standard output (and error when joined)
    UniqueFd input;            // its standard input, when the caller feeds it
    UniqueFd pidfd;            // readable once it ends; empty where the kernel has none
    bool leftToFinish = false; // past its deadline and beyond our reach: not waited for
};

// Nothing of ours reaches the child but its standard streams.
void setUpDescriptors(posix_spawn_file_actions_t& actions, const HVShellOptions& options, int input,
                      int output) {
    if (input >= 0) {
        posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    switch (options.standardError) {
    case HVStandardError::Joined:
        posix_spawn_file_actions_adddup2(&actions, output, STDERR_FILENO);
        break;
    case HVStandardError::Discard:
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        break;
    case HVStandardError::Inherit:
        break;
    }
    // Even descriptors opened without close-on-exec.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (options.workingDirectory) {
        posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory->c_str());
    }
}

// The child starts with no signal blocked and every one at its default, whatever ours are; `flags`
// are the attributes' other flags.
void withDefaultSignals(posix_spawnattr_t& attr, short flags) {
    sigset_t emptySet;
    sigemptyset(&emptySet);
    sigset_t defaults;
    sigfillset(&defaults);
    sigdelset(&defaults, SIGKILL);
    sigdelset(&defaults, SIGSTOP);
    posix_spawnattr_setflags(&attr,
                             static_cast<short>(flags | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
    posix_spawnattr_setsigmask(&attr, &emptySet);
    posix_spawnattr_setsigdefault(&attr, &defaults);
}

std::vector<char*> nullTerminated(const std::vector<std::string>& words) {
    std::vector<char*> pointers;
    pointers.reserve(words.size() + 1);
    for (const auto& word : words) {
        pointers.push_back(const_cast<char*>(word.c_str()));
    }
    pointers.push_back(nullptr);
    return pointers;
}

Child spawnChild(const std::string& program, const std::vector<std::string>& argv,
                 const HVShellOptions& options) {
    const std::vector<std::string> env = childEnvironment(options);
    std::vector<char*> envp = nullTerminated(env);
    std::vector<char*> args = nullTerminated(argv);

    auto [outRead, outWrite] = makePipe();
    UniqueFd inRead;
    UniqueFd inWrite;
    if (options.standardInput) {
        std::tie(inRead, inWrite) = makePipe();
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    setUpDescriptors(actions, options, inRead ? inRead.get() : -1, outWrite.get());

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    Child child;
    child.ownGroup = options.timeout.has_value();
    if (child.ownGroup) {
        posix_spawnattr_setpgroup(&attr, 0);
    }
    withDefaultSignals(attr, child.ownGroup ? POSIX_SPAWN_SETPGROUP : 0);

    int spawnError = ::posix_spawn(&child.pid, program.c_str(), &actions, &attr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (spawnError != 0) {
        fail(spawnError, "cannot start " + program);
    }
    child.output = std::move(outRead);
    child.pidfd.reset(pidfdOpen(child.pid));
    if (inWrite) {
        ::fcntl(inWrite.get(), F_SETFL, ::fcntl(inWrite.get(), F_GETFL) | O_NONBLOCK);
        child.input = std::move(inWrite);
    }
    return child;
}

// When the run must end, if ever.
class Deadline {
public:
    explicit Deadline(std::optional<std::chrono::milliseconds> timeout)
        : set_(timeout.has_value()),
          at_(std::chrono::steady_clock::now() + timeout.value_or(std::chrono::milliseconds(0))) {}

    bool set() const { return set_; }
    bool passed() const { return set_ && std::chrono::steady_clock::now() >= at_; }
    // For poll(): -1 without a deadline, else what is left, waking at least once a minute.
    int pollTimeout() const {
        if (!set_) {
            return -1;
        }
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(at_ - std::chrono::steady_clock::now());
        return static_cast<int>(std::clamp<long long>(left.count(), 0, 60'000));
    }

private:
    bool set_;
    std::chrono::steady_clock::time_point at_;
};

// Hands the caller each line of the kept output as soon as it is complete.
class OutputLines {
public:
    explicit OutputLines(const std::function<void(std::string_view)>& onLine) : onLine_(onLine) {}

    // `output` grew: the lines it now completes go out. Each byte is looked at once, however long a
    // line grows.
    void grew(std::string_view output) {
        if (!onLine_) {
            return;
        }
        for (std::size_t end; (end = output.find('\n', scanned_)) != std::string_view::npos;) {
            onLine_(output.substr(lineStart_, end - lineStart_));
            lineStart_ = scanned_ = end + 1;
        }
        scanned_ = output.size();
    }

    // No more output comes: an unfinished last line goes out as well.
    void ended(std::string_view output) {
        grew(output);
        if (onLine_ && lineStart_ < output.size()) {
            onLine_(output.substr(lineStart_));
            lineStart_ = output.size();
        }
    }

private:
    const std::function<void(std::string_view)>& onLine_;
    std::size_t lineStart_ = 0;
    std::size_t scanned_ = 0;
};

// Reads to the end of the output, feeding standard input as the child takes it. On the deadline the
// child is killed and the output read so far kept.
void pumpOutput(Child& child, const HVShellOptions& options, const Deadline& deadline,
                HVShellResult& result) {
    OutputLines lines(options.onOutputLine);
    std::size_t inputOffset = 0;
    const std::string_view input =
        options.standardInput ? std::string_view(*options.standardInput) : std::string_view();
    char buffer[65536];
    while (child.output) {
        if (child.input && inputOffset >= input.size()) {
            child.input.reset();
        }
        pollfd fds[2];
        nfds_t count = 0;
        fds[count++] = {child.output.get(), POLLIN, 0};
        if (child.input) {
            fds[count++] = {child.input.get(), POLLOUT, 0};
        }
        int ready = ::poll(fds, count, deadline.pollTimeout());
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (ready == 0) {
            if (deadline.passed()) {
                result.timedOut = true;
                if (!killChild(child.pid, child.ownGroup)) {
                    leaveToFinish(child.pid, child.output.release());
                    child.leftToFinish = true;
                    lines.ended(result.output);
                    return;
                }
                break;
            }
            continue;
        }
        if (count > 1 && fds[1].revents) {
            ssize_t written =
                writeNoSigpipe(child.input.get(), input.data() + inputOffset, input.size() - inputOffset);
            if (written > 0) {
                inputOffset += static_cast<std::size_t>(written);
            } else if (written < 0 && errno != EAGAIN && errno != EINTR) {
                child.input.reset(); // the child stopped reading; what it printed still counts
            }
        }
        if (fds[0].revents) {
            ssize_t got = ::read(child.output.get(), buffer, sizeof buffer);
            if (got > 0) {
                std::size_t room =
                    options.maxOutputBytes - std::min(options.maxOutputBytes, result.output.size());
                std::size_t keep = std::min(room, static_cast<std::size_t>(got));
                result.output.append(buffer, keep);
                if (keep < static_cast<std::size_t>(got)) {
                    result.truncated = true;
                }
                lines.grew(result.output);
            } else if (got == 0) {
                child.output.reset();
            } else if (errno != EINTR && errno != EAGAIN) {
                child.output.reset();
            }
        }
    }
    child.output.reset();
    child.input.reset();
    lines.ended(result.output);
}

// Reaps the child so no zombie is left, honouring the deadline while it lingers, and records how it
// ended.
void reapChild(Child& child, const Deadline& deadline, HVShellResult& result) {
    if (child.leftToFinish) {
        return;
    }
    bool childGone = false;
    int status = 0;
    while (!childGone) {
        if (deadline.set() && child.pidfd && !result.timedOut) {
            pollfd pfd{child.pidfd.get(), POLLIN, 0};
            int ready = ::poll(&pfd, 1, deadline.pollTimeout());
            if (ready == 0 && deadline.passed()) {
                result.timedOut = true;
                if (!killChild(child.pid, child.ownGroup)) {
                    leaveToFinish(child.pid, -1);
                    return;
                }
            } else if (ready < 0 && errno != EINTR) {
                child.pidfd.reset();
            }
            if (ready <= 0) {
                continue;
            }
        }
        pid_t got = ::waitpid(child.pid, &status, 0);
        if (got == child.pid) {
            childGone = true;
        } else if (got < 0 && errno != EINTR) {
            return; // someone else reaped it (a SIGCHLD handler set to ignore)
        }
    }
    if (WIFEXITED(status)) {
        result.exited = true;
        result.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.termSignal = WTERMSIG(status);
        result.exitStatus = 128 + result.termSignal;
    }
}

} // namespace

HVShellResult HVShellExecuter::run(const std::vector<std::string>& argv, const HVShellOptions& options) {
    const std::string program = findProgram(argv, options);
    Child child = spawnChild(program, argv, options);
    const Deadline deadline(options.timeout);
    HVShellResult result;
    pumpOutput(child, options, deadline, result);
    reapChild(child, deadline, result);
    return result;
}

pid_t HVShellExecuter::startDetached(const std::vector<std::string>& argv, const HVShellOptions& options) {
    const std::string program = findProgram(argv, options);
    const std::vector<std::string> env = childEnvironment(options);
    std::vector<char*> envp = nullTerminated(env);
    std::vector<char*> args = nullTerminated(argv);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Nothing that ends with us: a pipe of ours held open would keep our own caller waiting for
    // the daemon's end.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (options.workingDirectory) {
        posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory->c_str());
    }
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A session of its own: no terminal's signals reach it, and no kill of our process group does.
    withDefaultSignals(attr, POSIX_SPAWN_SETSID);

    pid_t pid = -1;
    const int spawnError = ::posix_spawn(&pid, program.c_str(), &actions, &attr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (spawnError != 0) {
        fail(spawnError, "cannot start " + program);
    }
    return pid;
}

std::string HVShellExecuter::safeShell(const std::vector<std::string>& argv, const HVShellOptions& options) {
    HVShellOptions joined = options;
    joined.standardError = HVStandardError::Joined;
    HVShellResult result = run(argv, joined);
    if (!isValidUtf8(result.output)) {
        return "[HVShellExecuter] -> Successfully ran " + describe(argv);
    }
    return std::move(result.output);
}

namespace {

// The length of the well-formed UTF-8 sequence at `i`, or 0 when the byte there starts none.
std::size_t utf8SequenceLength(std::string_view bytes, std::size_t i) {
    auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
        return 1;
    }
    std::size_t length;
    std::uint32_t cp;
    std::uint32_t minimum;
    if ((c & 0xE0) == 0xC0) {
        length = 2;
        cp = c & 0x1F;
        minimum = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        length = 3;
        cp = c & 0x0F;
        minimum = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        length = 4;
        cp = c & 0x07;
        minimum = 0x10000;
    } else {
        return 0;
    }
    if (i + length > bytes.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        auto cc = static_cast<unsigned char>(bytes[i + k]);
        if ((cc & 0xC0) != 0x80) {
            return 0;
        }
        cp = (cp << 6) | (cc & 0x3F);
    }
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 0;
    }
    return length;
}

} // namespace

bool isValidUtf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = utf8SequenceLength(bytes, i);
        if (length == 0) {
            return false;
        }
        i += length;
    }
    return true;
}

std::string escapeInvalidUtf8(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        if (const std::size_t length = utf8SequenceLength(bytes, i)) {
            text.append(bytes.substr(i, length));
            i += length;
        } else {
            const auto byte = static_cast<unsigned char>(bytes[i++]);
            text += "\\x";
            text += kHex[byte >> 4];
            text += kHex[byte & 0xF];
        }
    }
    return text;
}

} // namespace hv
