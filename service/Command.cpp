/*
 * Starts external programs by fork and execvp. runCommand wires the child's standard input to a
 * pipe fed by a thread, and its standard output and error to one pipe that is read until end of
 * file; it then reaps the child and reports its exit status. spawnDetached puts the child in its
 * own session with its output appended to a log file and returns without waiting.
 */
#include "Command.h"

#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace hv::service {

namespace {

// The pointers borrow from argv's strings, so argv must outlive the returned vector; the trailing
// null is the terminator execvp needs.
std::vector<char*> cArgs(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    return args;
}

// The service blocks its stop signals to wait for them; a child started from it must not inherit that
// mask, or it could never be stopped by them.
void unblockSignals() {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

} // namespace

CommandResult runCommand(const std::vector<std::string>& argv, const std::string& input) {
    CommandResult result;
    if (argv.empty())
        return result;
    int out[2], in[2];
    // O_CLOEXEC keeps these ends out of other programs started meanwhile; dup2 in the child makes
    // copies without the flag, so descriptors 0, 1 and 2 survive exec.
    if (pipe2(out, O_CLOEXEC) != 0)
        return result;
    if (pipe2(in, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return result;
    }
    auto args = cArgs(argv);
    pid_t pid = fork();
    if (pid == 0) {
        unblockSignals();
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(out[1], 2);
        execvp(args[0], args.data());
        _exit(127);
    }
    // The parent must drop its copy of the write end, or the read loop below would never see end
    // of file.
    close(out[1]);
    close(in[0]);
    if (pid < 0) {
        close(out[0]);
        close(in[1]);
        return result;
    }
    // Feed standard input from a thread so a program that writes a lot before reading cannot block us.
    std::thread feeder([fd = in[1], input] {
        // SIGPIPE is ignored process-wide, so a child that exits without reading turns the write
        // into an error that ends the loop instead of killing the service.
        signal(SIGPIPE, SIG_IGN);
        size_t done = 0;
        while (done < input.size()) {
            ssize_t n = write(fd, input.data() + done, input.size() - done);
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        close(fd);
    });
    char buf[4096];
    for (;;) {
        ssize_t n = read(out[0], buf, sizeof buf);
        if (n > 0) {
            result.output.append(buf, static_cast<size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    close(out[0]);
    feeder.join();
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

int spawnDetached(const std::vector<std::string>& argv, const std::string& logFile) {
    if (argv.empty())
        return -1;
    auto args = cArgs(argv);
    pid_t pid = fork();
    if (pid == 0) {
        unblockSignals();
        setsid();
        int devnull = open("/dev/null", O_RDONLY);
        int log = open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (devnull >= 0)
            dup2(devnull, 0);
        if (log >= 0) {
            dup2(log, 1);
            dup2(log, 2);
        }
        execvp(args[0], args.data());
        _exit(127);
    }
    return pid;
}

} // namespace hv::service
