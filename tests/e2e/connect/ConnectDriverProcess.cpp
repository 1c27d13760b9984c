/*
 * Runs a driver program inside a namespace keeper's mount and network namespaces through nsenter,
 * optionally under setpriv as another user, with its standard input and output on pipes and its
 * standard error in a log file. Output lines are split and parsed as JSON into events_, and lines
 * that do not parse become "noise" events. waitFor and waitForEvent scan events_ from a shared
 * cursor, so each wait sees only events after the last match. start() must succeed before send()
 * or the waits are useful, and stop() closes input, reaps the child and closes output.
 */
#include "ConnectDriverProcess.h"

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using nlohmann::json;

namespace hv::e2e {

json seedServer(const std::string& id) {
    // The seed file is read again on each call; if it is missing or invalid, json::parse throws
    // rather than returning an empty object.
    std::ifstream in(HALVERN_SOURCE_DIR "/service/seed/default.json");
    const json seed = json::parse(in);
    for (const auto& server : seed["servers"])
        if (server["id"] == id)
            return server;
    return json::object();
}

bool ConnectDriverProcess::start(const NamespaceKeeper& keeper, const fs::path& home,
                                 const std::string& graphqlUrl, const std::string& caFile,
                                 const fs::path& logFile, std::string& failure) {
    int toChild[2];
    int fromChild[2];
    // O_CLOEXEC keeps the parent's pipe ends out of the driver; the copies dup2 makes on 0, 1 and
    // 2 do not carry the flag, so they survive execve.
    if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) {
        failure = "pipe";
        return false;
    }
    // If the log cannot be opened (-1), standard error goes into the output pipe instead, and its
    // lines become noise events.
    const int log = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const std::string keeperPid = std::to_string(keeper.pid());
    const std::string homeVar = "HOME=" + home.string();
    const std::string libexecVar =
        "HALVERN_LIBEXEC_DIR=" +
        (libexec_.empty() ? std::string(HALVERN_BINARY_DIR "/libexec/halvern") : libexec_.string());
    const std::string program = program_.empty() ? std::string(CONNECT_DRIVER_PATH) : program_;
    // The added entries come first: the first of two entries of one name is the one a program reads.
    std::vector<const char*> env;
    for (const auto& entry : environment_)
        env.push_back(entry.c_str());
    for (const char* entry : {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", homeVar.c_str(), libexecVar.c_str(),
                              "QT_QPA_PLATFORM=offscreen"})
        env.push_back(entry);
    // execve needs both arrays to end with a null pointer; the strings they point to live until
    // the fork.
    env.push_back(nullptr);
    // For uid 1000 and gid 100 the command becomes: nsenter -t <keeper pid> -m -n -- setpriv
    // --reuid=1000 --regid=100 --groups=100 -- <program> <url> <ca file>.
    std::vector<std::string> words = {"/usr/bin/nsenter", "-t", keeperPid, "-m", "-n", "--"};
    if (user_) {
        const std::string group = std::to_string(user_->second);
        words.insert(words.end(), {"/usr/bin/setpriv", "--reuid=" + std::to_string(user_->first),
                                   "--regid=" + group, "--groups=" + group, "--"});
    }
    words.insert(words.end(), {program, graphqlUrl, caFile});
    std::vector<const char*> argv;
    for (const auto& word : words)
        argv.push_back(word.c_str());
    argv.push_back(nullptr);
    pid_ = ::fork();
    // If execve fails, the child exits with 127 and the output pipe closes, so the wait for
    // "ready" ends early instead of running its full 30 s.
    if (pid_ == 0) {
        ::dup2(toChild[0], 0);
        ::dup2(fromChild[1], 1);
        ::dup2(log >= 0 ? log : fromChild[1], 2);
        ::execve(argv[0], const_cast<char**>(argv.data()), const_cast<char**>(env.data()));
        ::_exit(127);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    if (log >= 0) {
        ::close(log);
    }
    // The parent's copies of the child's pipe ends were closed above; without that, reads would
    // never see end of stream when the driver exits.
    input_ = toChild[1];
    output_ = fromChild[0];
    if (!waitForEvent("ready", "", std::chrono::seconds(30))) {
        failure = program + " did not start: " + describeEvents();
        return false;
    }
    return true;
}

void ConnectDriverProcess::send(const std::string& line) {
    const std::string text = line + "\n";
    // After stop(), or before start(), lines are dropped; a short write is not retried.
    if (input_ >= 0) {
        [[maybe_unused]] auto n = ::write(input_, text.data(), text.size());
    }
}

bool ConnectDriverProcess::readSome(std::chrono::milliseconds bound) {
    pollfd fd{output_, POLLIN, 0};
    // Returns false on timeout, on a poll error, or when the stream is already closed.
    if (output_ < 0 || ::poll(&fd, 1, static_cast<int>(bound.count())) <= 0) {
        return false;
    }
    char chunk[4096];
    const ssize_t n = ::read(output_, chunk, sizeof chunk);
    // End of stream or a read error closes output_, so waits stop at once instead of sleeping
    // until their deadline.
    if (n <= 0) {
        ::close(output_);
        output_ = -1;
        return false;
    }
    buffer_.append(chunk, static_cast<std::size_t>(n));
    // A partial line stays in buffer_: the chunk {"a":1}\n{"b" yields one event and keeps {"b" for
    // the next read.
    for (auto end = buffer_.find('\n'); end != std::string::npos; end = buffer_.find('\n')) {
        const std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        auto parsed = json::parse(line, nullptr, false);
        events_.push_back(parsed.is_discarded() ? json{{"event", "noise"}, {"text", line}} : parsed);
    }
    return true;
}

std::optional<json> ConnectDriverProcess::waitFor(const std::function<bool(const json&)>& match,
                                                  std::chrono::seconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (true) {
        // The cursor also moves past events that do not match, so a later wait never returns an
        // event that came before an earlier match.
        for (; cursor_ < events_.size(); ++cursor_) {
            if (match(events_[cursor_])) {
                return events_[cursor_++];
            }
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || (output_ < 0)) {
            return std::nullopt;
        }
        // Reads in slices of at most 500 ms so the deadline is checked again between reads.
        readSome(std::min(left, std::chrono::milliseconds(500)));
    }
}

std::optional<json> ConnectDriverProcess::waitForEvent(const std::string& event, const std::string& value,
                                                       std::chrono::seconds bound) {
    return waitFor(
        [&](const json& e) {
            // An empty value matches any value, and events without an "event" field never match.
            return e.value("event", "") == event &&
                   (value.empty() || (e.contains("value") && e["value"] == value));
        },
        bound);
}

std::string ConnectDriverProcess::describeEvents() const {
    std::string text;
    for (const auto& e : events_) {
        text += e.dump() + "\n";
    }
    return text;
}

void ConnectDriverProcess::stop() {
    if (input_ >= 0) {
        ::close(input_);
        input_ = -1;
    }
    if (pid_ > 0) {
        // It ends on end of input; a driver stuck in a helper run is killed after five seconds.
        int status = 0;
        bool reaped = false;
        // Polls 100 times at 100 ms, about 10 s in all; SIGKILL is sent at the 51st poll, after
        // about 5 s. The blocking kill and wait below handle a child that is still not reaped.
        for (int i = 0; i < 100 && !reaped; ++i) {
            reaped = ::waitpid(pid_, &status, WNOHANG) == pid_;
            if (!reaped) {
                if (i == 50) {
                    ::kill(pid_, SIGKILL);
                }
                ::usleep(100 * 1000);
            }
        }
        if (!reaped) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
        pid_ = -1;
    }
    if (output_ >= 0) {
        ::close(output_);
        output_ = -1;
    }
}

void ConnectDriverProcess::signal(int number) {
    if (pid_ > 0) {
        ::kill(pid_, number);
    }
}

std::optional<int> ConnectDriverProcess::waitForExit(std::chrono::seconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (pid_ > 0) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            // What it wrote before it ended is read too.
            while (readSome(std::chrono::milliseconds(100))) {
            }
            return status;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        readSome(std::chrono::milliseconds(100));
    }
    // Also reached when the driver was already reaped or never started.
    return std::nullopt;
}

bool startSignedInDriver(ServiceNetwork& net, NamespaceKeeper& keeper, ConnectDriverProcess& driver,
                         std::string& failure) {
    // Short-circuit: the keeper does not start if the network fails, and `failure` holds the
    // reason from whichever step failed.
    if (!net.up(failure) || !keeper.start(net.clientNamespace(), kClientMountScript, failure))
        return false;
    const fs::path home = net.folder() / "bench-home";
    fs::create_directories(home);
    if (!driver.start(keeper, home, net.graphqlUrl(), net.caFile(), net.folder() / "driver.log", failure))
        return false;
    driver.send("signin ada@example.org correct horse battery staple");
    if (!driver.waitForEvent("signedIn", "", std::chrono::seconds(60))) {
        failure = "sign-in failed\n" + driver.describeEvents();
        return false;
    }
    return true;
}

} // namespace hv::e2e
