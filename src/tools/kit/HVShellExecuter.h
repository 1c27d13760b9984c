#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <system_error>
#include <vector>

namespace hv {

// Thrown only when the program cannot be started at all (not found, not executable, spawn failure).
// A program that starts and then fails is a normal result: its messages are the output.
class HVShellExecuteError : public std::system_error {
public:
    HVShellExecuteError(int errnoValue, const std::string& what)
        : std::system_error(errnoValue, std::generic_category(), what) {}
};

// Where the child's standard error goes.
enum class HVStandardError {
    Joined,  // into the same pipe as standard output, in the order written
    Inherit, // the caller's own standard error
    Discard, // /dev/null
};

struct HVShellOptions {
    // When true the child starts from an empty environment: only `environment` and `path` reach it.
    // When false it inherits the caller's environment with `environment` and `path` laid over it.
    bool cleanEnvironment = false;
    std::map<std::string, std::string> environment;
    // PATH for the child. It is also the ONLY search path used to find a program named without a
    // slash; the caller's own PATH is never consulted when this is set.
    std::optional<std::string> path;
    // Bytes fed to the child's standard input, which is then closed. Without it standard input is
    // /dev/null.
    std::optional<std::string> standardInput;
    std::optional<std::string> workingDirectory;
    HVStandardError standardError = HVStandardError::Joined;
    // Output beyond this is read and thrown away (so the child never blocks on a full pipe).
    std::size_t maxOutputBytes = 16 * 1024 * 1024;
    // Called with each line of the output (without its line feed) as soon as the line is complete,
    // while the child still runs, and once more with an unfinished last line when the output ends
    // or the run is stopped. Only what the output keeps (maxOutputBytes) is handed over; the output
    // itself is still returned whole. It runs on the calling thread and must not throw.
    std::function<void(std::string_view line)> onOutputLine;
    // Without a timeout the run lasts until the output ends and the child exits. With one, the child's
    // process group is killed when it expires, or one that may not be killed is left to finish alone.
    std::optional<std::chrono::milliseconds> timeout;
};

struct HVShellResult {
    std::string output;     // standard output (and standard error when joined), raw bytes
    bool truncated = false; // output went past maxOutputBytes
    bool timedOut = false;
    bool exited = false; // ended through exit(); exitStatus is its status
    int termSignal = 0;  // the signal that ended it, when it did not exit
    int exitStatus = -1; // exit status, or 128 + signal number
};

// Runs programs with an argument vector: never through a shell, so no word of `argv` is ever
// interpreted. The call blocks until the child's output has ended and the child has been reaped.
class HVShellExecuter {
public:
    static HVShellResult run(const std::vector<std::string>& argv, const HVShellOptions& options = {});

    // The tools' classic form: output (standard error joined) as UTF-8 text, the exit status not
    // consulted. Bytes that are not UTF-8 give "[HVShellExecuter] -> Successfully ran " followed by the
    // command words.
    static std::string safeShell(const std::vector<std::string>& argv, const HVShellOptions& options = {});

    // Starts a program that is to outlive the caller (a daemon that stays in the foreground): in a
    // session of its own, its standard streams on /dev/null, no descriptor of ours, not waited for.
    // Only the environment, path and working directory of `options` apply. Returns its process id;
    // the caller may reap it while it is still the parent. Throws HVShellExecuteError when it
    // cannot be started.
    static pid_t startDetached(const std::vector<std::string>& argv, const HVShellOptions& options = {});

    // The program file that `run` would execute, searched in `searchPath` (colon-separated) when the
    // name has no slash. Empty when there is none.
    static std::string resolveProgram(const std::string& name, const std::string& searchPath);

    // The words joined by single blanks, for log lines and messages.
    static std::string describe(const std::vector<std::string>& argv);
};

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF).
bool isValidUtf8(std::string_view bytes);
// The bytes as UTF-8 text: well-formed sequences as they are, every other byte written as \xNN.
std::string escapeInvalidUtf8(std::string_view bytes);

} // namespace hv
