/*
 * Starts the measured program with posix_spawn in a private environment and talks to it over two
 * pipes: the probe's reports arrive on the child's fd 3, and commands go to it on fd 4. start must
 * come first. readSome appends report bytes to buffer_ and moves each complete line into lines_,
 * which waitFor scans and command scans and consumes. cpuMs and residentKiB read /proc for pid_.
 * stop, which the destructor also calls, asks the program to quit, kills it if needed, removes the
 * runtime folder and closes both pipes.
 */
#include "AppProcess.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace hv::bench {

namespace {
// The fd numbers the child sees, passed to it in HV_PROBE_REPORT_FD and HV_PROBE_COMMAND_FD so the
// probe knows where to read and write.
constexpr int kReportFd = 3;
constexpr int kCommandFd = 4;

// Comma-joins the items, e.g. {"a","b"} gives "a,b"; an empty list gives "".
std::string join(const std::vector<std::string>& items) {
    std::string text;
    for (const auto& item : items)
        text += (text.empty() ? "" : ",") + item;
    return text;
}
} // namespace

long long monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

AppProcess::~AppProcess() {
    stop();
}

bool AppProcess::start(const Options& options, std::string& failure) {
    namespace fs = std::filesystem;
    // A command to a program that has ended must fail, not end the benchmark.
    std::signal(SIGPIPE, SIG_IGN);
    // A desktop session's runtime folder is a tmpfs (/run/user/<uid>): the single-instance lock the
    // application takes there must not pay for a disk sync that no user's start pays.
    char pattern[] = "/dev/shm/hv-bench-run-XXXXXX";
    // mkdtemp fills in the XXXXXX in place; when it fails, a folder under the benchmark home is
    // used instead.
    if (::mkdtemp(pattern)) {
        runtime_ = pattern;
    } else {
        runtime_ = options.home / "run";
        fs::create_directories(runtime_);
    }
    // Owner-only access, replacing whatever permissions the folder was created with.
    fs::permissions(runtime_, fs::perms::owner_all, fs::perm_options::replace);
    const fs::path& runtime = runtime_;

    // The environment goes into a map so entries can be overridden or erased by name; entries
    // without '=' are dropped.
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        const auto eq = entry.find('=');
        if (eq != std::string::npos)
            env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const char* gone :
         {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "DBUS_SESSION_BUS_ADDRESS",
          "HALVERN_LIBEXEC_DIR", "HALVERN_MODULES_DIR", "DISPLAY", "WAYLAND_DISPLAY", "QT_SCALE_FACTOR"})
        env.erase(gone);
    env["HOME"] = options.home.string();
    env["XDG_RUNTIME_DIR"] = runtime.string();
    // No tunnel run file of this machine makes the application start "connected".
    env["HALVERN_ROOT_PREFIX"] = (options.home / "root").string();
    env["QT_QPA_PLATFORM"] = "offscreen";
    env["QT_PLUGIN_PATH"] = BENCH_PLUGIN_DIR;
    env["QT_QPA_GENERIC_PLUGINS"] = "hvbenchprobe";
    env["HV_PROBE_REPORT_FD"] = std::to_string(kReportFd);
    env["HV_PROBE_COMMAND_FD"] = std::to_string(kCommandFd);
    env["HV_PROBE_WATCH"] = join(options.watch);
    // envp points into envText's strings, so envText must stay alive until posix_spawn has used
    // it.
    std::vector<std::string> envText;
    for (const auto& [key, value] : env)
        envText.push_back(key + "=" + value);
    std::vector<char*> envp;
    for (auto& text : envText)
        envp.push_back(text.data());
    envp.push_back(nullptr);

    int reportPipe[2], commandPipe[2];
    // O_CLOEXEC keeps these ends out of the child; the dup2 actions below give it its own copies
    // at fds 3 and 4, which do not carry the flag.
    if (::pipe2(reportPipe, O_CLOEXEC) != 0 || ::pipe2(commandPipe, O_CLOEXEC) != 0) {
        failure = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, options.outputLog.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Runs after the open above, so standard error goes to the same log file as standard output.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawn_file_actions_adddup2(&actions, reportPipe[1], kReportFd);
    posix_spawn_file_actions_adddup2(&actions, commandPipe[0], kCommandFd);
    const std::string program = options.program.string();
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    // Taken just before the spawn, so probe times can be measured against it.
    startedNs_ = monotonicNs();
    const int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(reportPipe[1]);
    ::close(commandPipe[0]);
    // The parent keeps the report read end and the command write end; the child's ends were closed
    // above, so a read returns end of file once the child has gone.
    reports_ = reportPipe[0];
    commands_ = commandPipe[1];
    if (spawned != 0) {
        pid_ = -1;
        failure = program + ": " + std::strerror(spawned);
        return false;
    }
    return true;
}

// Waits up to `bound` for report data and reads at most 512 bytes; false on timeout, error or end
// of file. A trailing partial line stays in buffer_ for the next call.
bool AppProcess::readSome(std::chrono::milliseconds bound) {
    pollfd p{reports_, POLLIN, 0};
    if (::poll(&p, 1, int(bound.count())) <= 0)
        return false;
    char chunk[512];
    const ssize_t got = ::read(reports_, chunk, sizeof chunk);
    if (got <= 0)
        return false;
    buffer_.append(chunk, size_t(got));
    for (auto end = buffer_.find('\n'); end != std::string::npos; end = buffer_.find('\n')) {
        lines_.push_back(buffer_.substr(0, end));
        buffer_.erase(0, end + 1);
    }
    return true;
}

std::optional<long long> AppProcess::waitFor(const std::string& kind, const std::string& name,
                                             std::chrono::milliseconds bound) {
    const long long deadline = monotonicNs() + bound.count() * 1000000LL;
    std::size_t seen = 0;
    for (;;) {
        // Matched lines are not removed, so a later call with the same kind and name returns the
        // same report again.
        for (; seen < lines_.size(); ++seen) {
            std::istringstream words(lines_[seen]);
            std::string k, n;
            long long at = 0;
            // A line "widget status 123" gives kind "widget", name "status" and time 123.
            words >> k >> n >> at;
            if (k == kind && (name.empty() || n == name))
                return at;
        }
        // Whole milliseconds left; less than 1 ms counts as 0 and ends the wait.
        const long long left = (deadline - monotonicNs()) / 1000000LL;
        if (left <= 0 || !readSome(std::chrono::milliseconds(left)))
            return std::nullopt;
    }
}

bool AppProcess::command(const std::string& line, std::chrono::milliseconds bound) {
    const std::string text = line + "\n";
    // Writing to a program that has ended fails here instead of raising SIGPIPE, which start set
    // to be ignored.
    if (commands_ < 0 || ::write(commands_, text.data(), text.size()) != ssize_t(text.size()))
        return false;
    const long long deadline = monotonicNs() + bound.count() * 1000000LL;
    const std::string done = "done " + line;
    for (std::size_t seen = 0;;) {
        for (; seen < lines_.size(); ++seen)
            if (lines_[seen] == done) {
                // The "done" line is removed so that a later identical command waits for its own
                // reply.
                lines_.erase(lines_.begin() + long(seen));
                return true;
            }
        const long long left = (deadline - monotonicNs()) / 1000000LL;
        if (left <= 0 || !readSome(std::chrono::milliseconds(left)))
            return false;
    }
}

double AppProcess::cpuMs() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Fields after the command name (which may hold spaces) start at ") ".
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    // close + 2 skips ") " and starts at the state field.
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // state is field 3; utime and stime are fields 14 and 15.
    for (int index = 3; index <= 15 && fields >> field; ++index) {
        if (index == 14)
            utime = std::stoull(field);
        else if (index == 15)
            stime = std::stoull(field);
    }
    // Clock ticks to milliseconds, e.g. 250 ticks at 100 per second give 2500 ms.
    return double(utime + stime) * 1000.0 / double(::sysconf(_SC_CLK_TCK));
}

long AppProcess::residentKiB(const char* field) const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    const std::string prefix = std::string(field) + ":";
    for (std::string line; std::getline(status, line);)
        if (line.rfind(prefix, 0) == 0)
            return std::stol(line.substr(prefix.size()));
    return -1;
}

void AppProcess::stop() {
    if (pid_ > 0) {
        // The result is ignored; the wait below covers both outcomes.
        command("quit", std::chrono::seconds(2));
        int status = 0;
        // Checks up to 50 times, 100 ms apart, so about 5 s before the kill.
        for (int i = 0; i < 50 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (::waitpid(pid_, &status, WNOHANG) == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
        pid_ = -1;
    }
    if (!runtime_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(runtime_, ignored);
        runtime_.clear();
    }
    // Setting each fd to -1 makes a second stop, such as the destructor's after an explicit one,
    // close nothing twice.
    for (int* fd : {&reports_, &commands_})
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
}

} // namespace hv::bench
