/*
 * Builds the two-namespace WireGuard rig the helper tests run against. A NamespaceKeeper forks a
 * process that enters a network namespace and a fresh mount namespace, runs a setup script,
 * reports "ready" and then blocks on its standard input. Later commands join it with nsenter by
 * its pid, and files are reached through /proc/<pid>/root. HelperTunnelPair::start makes the
 * namespaces and veth link on the host, starts both keepers, creates keys and brings up
 * wireguard-go inside the server keeper; helper runs HalvernHelper inside the client keeper. stop
 * undoes this in a fixed order: stray processes, keepers, namespaces, folder.
 */
#include "HelperTunnelPair.h"

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace hv::e2e {

namespace {

// Used both as PATH for system tools and to look up wireguard-go in unavailable().
const std::string kSystemPath = "/usr/sbin:/usr/bin:/sbin:/bin";
constexpr const char* kServerInterface = "hvwgs";

} // namespace

// The clean environment keeps the test process's variables away from the tools; input, if given,
// becomes their standard input.
HVShellOptions systemOptions(std::optional<std::string> input) {
    HVShellOptions options;
    options.cleanEnvironment = true;
    options.path = kSystemPath;
    options.standardInput = std::move(input);
    options.timeout = std::chrono::seconds(60); // a stuck tool fails the run instead of hanging it
    return options;
}

HVShellResult sys(const std::vector<std::string>& argv, std::optional<std::string> input) {
    return HVShellExecuter::run(argv, systemOptions(std::move(input)));
}

// Both pipes are close-on-exec so they do not leak into other children; dup2 in the child clears
// that flag on descriptors 0, 1 and 2.
bool NamespaceKeeper::start(const std::string& netns, const std::string& script, std::string& failure) {
    int toChild[2];
    int fromChild[2];
    if (::pipe2(toChild, O_CLOEXEC) != 0) {
        failure = "pipe";
        return false;
    }
    if (::pipe2(fromChild, O_CLOEXEC) != 0) {
        ::close(toChild[0]);
        ::close(toChild[1]);
        failure = "pipe";
        return false;
    }
    // With set -e, a failing script line ends the shell before "ready", so the parent reads
    // end-of-file and reports the output. The final read blocks until input_ is closed.
    const std::string body = "set -e\n" + script + "\necho ready\nread _ || true\n";
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(toChild[0], 0);
        ::dup2(fromChild[1], 1);
        ::dup2(fromChild[1], 2);
        // execve does not search PATH, so every program is named by absolute path. unshare
        // --propagation private keeps the script's mounts from reaching the host.
        const char* env[] = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", nullptr};
        const char* argv[] = {"/usr/bin/ip",      "netns",   "exec",          netns.c_str(),
                              "/usr/bin/unshare", "--mount", "--propagation", "private",
                              "/bin/sh",          "-c",      body.c_str(),    nullptr};
        ::execve(argv[0], const_cast<char**>(argv), const_cast<char**>(env));
        ::_exit(127);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    input_ = toChild[1];
    std::string said;
    char c;
    // Reads one byte at a time until "ready\n" appears. End-of-file comes only after the child
    // exits, because the parent has already closed its own copy of the write end.
    while (::read(fromChild[0], &c, 1) == 1) {
        said += c;
        if (said.ends_with("ready\n")) {
            ::close(fromChild[0]);
            return true;
        }
    }
    ::close(fromChild[0]);
    // The failure text carries everything the script printed, errors included, since stderr shares
    // the pipe.
    failure = "namespace keeper for " + netns + " failed: " + said;
    stop();
    return false;
}

// Closing input_ ends the keeper's read; SIGTERM covers a script still running, and waitpid reaps
// the child. Resetting both fields to -1 makes a second call do nothing.
void NamespaceKeeper::stop() {
    if (input_ >= 0) {
        ::close(input_);
        input_ = -1;
    }
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }
}

fs::path NamespaceKeeper::inside(const fs::path& path) const {
    // Absolute links on the way (/var/run -> /run) would be followed in our own namespace, so
    // they are resolved first.
    return fs::path("/proc") / std::to_string(pid_) / "root" / fs::weakly_canonical(path).relative_path();
}

// -m -n joins the keeper's mount and network namespaces, so the program sees the private folders
// and the namespace's links.
HVShellResult NamespaceKeeper::run(const std::vector<std::string>& argv, HVShellOptions options) const {
    std::vector<std::string> full = {"nsenter", "-t", std::to_string(pid_), "-m", "-n", "--"};
    full.insert(full.end(), argv.begin(), argv.end());
    return HVShellExecuter::run(full, options);
}

std::string tunnelState(const NamespaceKeeper& keeper, const fs::path& resolvConf) {
    std::string state;
    for (std::vector<std::string> command : {std::vector<std::string>{"ip", "link", "show", "dev", "hv0"},
                                             {"ip", "-4", "rule", "show"},
                                             {"ip", "-6", "rule", "show"},
                                             {"nft", "list", "tables"},
                                             {"ls", "/var/run/wireguard"}}) {
        // Each section ends with "--\n" so that differences between two snapshots stay
        // attributable to one command.
        state += keeper.run(command).output + "--\n";
    }
    return state + readFile(resolvConf) + "--\n" + readFile(keeper.inside("/var/run/wireguard/hv0.owner")) +
           "--\n" + readFile(keeper.inside("/etc/halvern/hv0.conf"));
}

// Checks run in order and the first unmet one is reported.
std::optional<std::string> HelperTunnelPair::unavailable() {
    if (::geteuid() != 0) {
        return "needs root";
    }
    if (sys({"ip", "netns", "list"}).exitStatus != 0) {
        return "ip netns unavailable";
    }
    if (!fs::exists("/dev/net/tun") || HVShellExecuter::resolveProgram("wireguard-go", kSystemPath).empty()) {
        return "/dev/net/tun or wireguard-go unavailable";
    }
    return std::nullopt;
}

bool HelperTunnelPair::start(std::string& failure) {
    // The counter gives every start in the same process its own tag; for example pid 12345 with
    // counter 0 gives "12345x0", namespace hvhs12345x0 and veth hvs12345x0.
    static std::atomic<int> counter{0};
    // The whole process id: tests of other programs run beside this one, and the namespaces' names
    // are the machine's. (The veth names, at most 3 + 7 + 1 + 2 characters, fit a link's 15.)
    const std::string tag = std::to_string(::getpid()) + "x" + std::to_string(counter++);
    serverNs_ = "hvhs" + tag;
    clientNs_ = "hvhc" + tag;
    const std::string serverVeth = "hvs" + tag;
    const std::string clientVeth = "hvc" + tag;
    // mkdtemp replaces the X characters in pattern in place, so pattern then holds the created
    // path.
    char pattern[] = "/tmp/hv-e2e-helper-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        failure = "mkdtemp";
        return false;
    }
    dir_ = pattern;
    fs::create_directories(dir_ / "home");
    // Written before the client keeper starts, because its script bind-mounts this file over
    // /etc/resolv.conf.
    std::ofstream(resolvConf()) << kOriginalResolver;

    // Runs each command on the host, or in the keeper when one is given, and stops at the first
    // failure, recording the command and its output.
    auto all = [&](const std::vector<std::vector<std::string>>& commands, const NamespaceKeeper* in) {
        for (const auto& argv : commands) {
            auto result = in ? in->run(argv) : sys(argv);
            if (result.exitStatus != 0) {
                failure = HVShellExecuter::describe(argv) + ": " + result.output;
                return false;
            }
        }
        return true;
    };
    if (!all({{"ip", "netns", "add", serverNs_},
              {"ip", "netns", "add", clientNs_},
              {"ip", "link", "add", serverVeth, "netns", serverNs_, "type", "veth", "peer", "name",
               clientVeth, "netns", clientNs_},
              {"ip", "-n", serverNs_, "addr", "add", "192.0.2.1/24", "dev", serverVeth},
              {"ip", "-n", clientNs_, "addr", "add", "192.0.2.2/24", "dev", clientVeth},
              {"ip", "-n", serverNs_, "link", "set", serverVeth, "up"},
              {"ip", "-n", clientNs_, "link", "set", clientVeth, "up"},
              {"ip", "-n", serverNs_, "link", "set", "lo", "up"},
              {"ip", "-n", clientNs_, "link", "set", "lo", "up"}},
             nullptr)) {
        // Anything already created is left for stop(), which TearDown and the destructor call.
        return false;
    }
    // Mount points are created on the machine only when missing (empty folders, left in place).
    if (!server_.start(serverNs_,
                       "mkdir -p /var/run/wireguard\n"
                       "mount -t tmpfs -o mode=0755 hv-e2e /var/run/wireguard",
                       failure) ||
        !client_.start(clientNs_,
                       std::string(kPrivateSystemFolders) + "mount --bind '" + resolvConf().string() +
                           "' /etc/resolv.conf",
                       failure)) {
        // The server only needs wireguard-go's run folder; the client gets the full private folder
        // set and the test's resolver.
        return false;
    }

    serverPrivate_ = sys({"wg", "genkey"}).output;
    serverPublic_ = sys({"wg", "pubkey"}, serverPrivate_).output;
    clientPrivate_ = sys({"wg", "genkey"}).output;
    clientPublic_ = sys({"wg", "pubkey"}, clientPrivate_).output;
    for (std::string* key : {&serverPrivate_, &serverPublic_, &clientPrivate_, &clientPublic_}) {
        // wg prints a 44-character base64 key plus a newline, 45 in all. The private key is piped
        // to wg pubkey before its newline is stripped.
        if (key->size() != 45) {
            failure = "wg genkey/pubkey gave no key";
            return false;
        }
        key->pop_back();
    }
    const fs::path keyFile = dir_ / "server.key";
    { std::ofstream(keyFile) << serverPrivate_ << "\n"; }
    // Restricted to the owner, since the file holds a private key.
    fs::permissions(keyFile, fs::perms::owner_read | fs::perms::owner_write);
    return all({{"wireguard-go", kServerInterface},
                {"wg", "set", kServerInterface, "listen-port", "51820", "private-key", keyFile.string(),
                 "peer", clientPublic_, "allowed-ips", "10.77.0.2/32"},
                {"ip", "addr", "add", "10.77.0.1/24", "dev", kServerInterface},
                {"ip", "link", "set", kServerInterface, "up"}},
               &server_);
}

void HelperTunnelPair::stop() {
    // Whatever runs in our namespaces (the wireguard-go daemons) ends with them.
    for (const std::string& ns : {clientNs_, serverNs_}) {
        if (ns.empty()) {
            continue;
        }
        std::istringstream list(sys({"ip", "netns", "pids", ns}).output);
        for (pid_t pid; list >> pid;) {
            // Keepers are spared here so their own stop() can reap them with waitpid.
            if (pid != client_.pid() && pid != server_.pid()) {
                ::kill(pid, SIGKILL);
            }
        }
    }
    client_.stop();
    server_.stop();
    for (std::string* ns : {&clientNs_, &serverNs_}) {
        if (!ns->empty()) {
            sys({"ip", "netns", "del", *ns});
            // Cleared so a second stop() skips this namespace.
            ns->clear();
        }
    }
    if (!dir_.empty()) {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing during teardown.
        fs::remove_all(dir_, ec);
        dir_.clear();
    }
}

std::string HelperTunnelPair::clientConfig() const {
    return "[Interface]\nPrivateKey = " + clientPrivate_ +
           "\nAddress = 10.77.0.2/32\n\n[Peer]\nPublicKey = " + serverPublic_ +
           "\nAllowedIPs = 0.0.0.0/0\nEndpoint = 192.0.2.1:51820\nPersistentKeepalive = 25\n";
}

std::vector<std::string> HelperTunnelPair::helperCommand(const std::vector<std::string>& words) const {
    std::vector<std::string> argv = {std::string(HALVERN_BINARY_DIR) + "/libexec/halvern/HalvernHelper"};
    argv.insert(argv.end(), words.begin(), words.end());
    return argv;
}

HVShellResult HelperTunnelPair::helper(const std::vector<std::string>& words,
                                       std::optional<std::string> input) const {
    HVShellOptions options = systemOptions(std::move(input));
    // HOME points into the temporary folder. Discarding stderr leaves output as the helper's
    // stdout alone, which tests compare exactly.
    options.environment = {{"HOME", (dir_ / "home").string()}};
    options.standardError = HVStandardError::Discard;
    return client_.run(helperCommand(words), options);
}

} // namespace hv::e2e
