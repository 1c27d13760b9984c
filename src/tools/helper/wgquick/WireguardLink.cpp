/*
 * Creates the tunnel's WireGuard device and gives it the configuration, either as a kernel link
 * through RouteNetlink or as a userspace daemon reached through its control socket. create first
 * kills stale daemons of the same name, then tries the kernel link and falls back to starting the
 * daemon. When a daemon was started, awaitCreated must come before configure, because it waits
 * until the control socket accepts connections. configure builds the same settings either as wg
 * setconf text or as a control socket request. starting_ holds the daemon's id until its socket is
 * ready, and the destructor kills it if the up fails in between.
 */
#include "tools/helper/wgquick/WireguardLink.h"

#include "common/Base64.h"
#include "common/Hex.h"
#include "common/UniqueFd.h"
#include "tools/helper/WireguardControlSocket.h"
#include "tools/helper/wgquick/StepTrace.h"
#include "tools/helper/wgquick/SystemProgram.h"
#include "tools/helper/wgquick/TunnelCgroup.h"
#include "tools/helper/wgquick/TunnelPaths.h"
#include "tools/kit/HVShellExecuter.h"
#include "tools/kit/HelperDeadlines.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <fstream>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace hv::wgquick {

namespace {

std::string endpointText(const PeerSettings& peer) {
    const std::string host = peer.endpoint->addressText();
    return (peer.endpoint->family == AF_INET6 ? "[" + host + "]" : host) + ":" +
           std::to_string(peer.endpointPort);
}

// The settings in the control socket's protocol, replacing whatever the device had.
std::string controlRequest(const TunnelConfiguration& config, std::optional<std::uint32_t> fwmark) {
    // Keys are hex in this protocol; set=1 opens the request and the empty line added at the end
    // closes it.
    std::string text = "set=1\n";
    if (config.privateKey) {
        text += "private_key=" + hexEncode(*config.privateKey) + "\n";
    }
    if (fwmark) {
        text += "fwmark=" + std::to_string(*fwmark) + "\n";
    }
    // replace_peers here, and replace_allowed_ips for each peer, make the device drop what it had
    // rather than merge the new settings into it.
    text += "replace_peers=true\n";
    for (const auto& peer : config.peers) {
        text += "public_key=" + hexEncode(peer.publicKey) + "\n";
        if (peer.endpoint) {
            text += "endpoint=" + endpointText(peer) + "\n";
        }
        if (peer.persistentKeepalive) {
            text += "persistent_keepalive_interval=" + std::to_string(*peer.persistentKeepalive) + "\n";
        }
        text += "replace_allowed_ips=true\n";
        for (const auto& allowed : peer.allowedIps) {
            text += "allowed_ip=" + allowed.text() + "\n";
        }
    }
    return text + "\n";
}

// The same settings as `wg setconf` reads them.
std::string setconfText(const TunnelConfiguration& config, std::optional<std::uint32_t> fwmark) {
    std::string text = "[Interface]\n";
    if (config.privateKey) {
        text += "PrivateKey = " + base64Encode(*config.privateKey) + "\n";
    }
    if (fwmark) {
        text += "FwMark = " + std::to_string(*fwmark) + "\n";
    }
    for (const auto& peer : config.peers) {
        // Unlike the socket request, keys are base64 here and allowed IPs share one
        // comma-separated line; a peer with no prefixes gets no AllowedIPs line.
        text += "[Peer]\nPublicKey = " + base64Encode(peer.publicKey) + "\n";
        if (peer.endpoint) {
            text += "Endpoint = " + endpointText(peer) + "\n";
        }
        if (peer.persistentKeepalive) {
            text += "PersistentKeepalive = " + std::to_string(*peer.persistentKeepalive) + "\n";
        }
        std::string allowed;
        for (const auto& prefix : peer.allowedIps) {
            allowed += (allowed.empty() ? "" : ", ") + prefix.text();
        }
        if (!allowed.empty()) {
            text += "AllowedIPs = " + allowed + "\n";
        }
    }
    return text;
}

// The text of a /proc file, empty when it cannot be read (the process ended).
std::string procText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    // Reads the whole stream; a file that will not open yields an empty string, not an error.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Root's userspace daemons for the link `name` of this network namespace: wireguard-go processes of
// the real user id 0 whose first argument is that name. (Another namespace's link of that name is
// another tunnel.) None when /proc is not this process's own pid namespace's, where its numbers
// would name other processes.
std::vector<pid_t> daemonsFor(const std::string& name) {
    std::vector<pid_t> found;
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self", ec);
    struct stat network {};
    // /proc/self names our own pid only when /proc belongs to our pid namespace; otherwise, or if
    // our own net namespace cannot be stat'ed, nothing is found.
    if (ec || self != std::to_string(::getpid()) || ::stat("/proc/self/ns/net", &network) != 0) {
        return found;
    }
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string id = entry.path().filename().string();
        pid_t pid = 0;
        // Entries such as self or sys fail to parse and are skipped, as is this process.
        if (std::from_chars(id.data(), id.data() + id.size(), pid).ec != std::errc() || pid == ::getpid()) {
            continue;
        }
        const std::string cmdline = procText(entry.path() / "cmdline");
        // cmdline is NUL-separated: the program is matched by file name, so any install path
        // passes, and the rest must be exactly name plus NUL, so a daemon with extra arguments or
        // another name is passed over.
        const auto first = cmdline.find('\0');
        if (first == std::string::npos || fs::path(cmdline.substr(0, first)).filename() != kUserspaceDaemon ||
            cmdline.compare(first + 1, std::string::npos, name + '\0') != 0) {
            continue;
        }
        const std::string status = procText(entry.path() / "status");
        struct stat theirs {};
        // The first Uid field is the real id; the net namespace is matched by device and inode, so
        // a same-named daemon in another namespace is left alone.
        if (status.find("\nUid:\t0\t") != std::string::npos &&
            ::stat((entry.path() / "ns/net").c_str(), &theirs) == 0 && theirs.st_ino == network.st_ino &&
            theirs.st_dev == network.st_dev) {
            found.push_back(pid);
        }
    }
    return found;
}

} // namespace

void WireguardLink::endStaleDaemons() {
    // No link of this name is there (the `up` made sure), so a daemon for it is left from a tunnel
    // that is gone: one stopped meanwhile and let go later would, as it ends, remove the socket (and
    // the link) the new tunnel has under the same name.
    const auto deadline = std::chrono::steady_clock::now() + HelperDeadlines::program;
    for (const pid_t pid : daemonsFor(name_)) {
        const std::string step = "kill -KILL " + std::to_string(pid) + " (" + kUserspaceDaemon + " " + name_ +
                                 " of a tunnel that is gone)";
        traceStep(step);
        // A pidfd pins the process, so the signal and the wait cannot hit a later process that
        // reused the pid; ESRCH means it has already ended.
        UniqueFd process(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
        if (!process) {
            if (errno == ESRCH) {
                continue;
            }
            failStep(step, std::strerror(errno));
        }
        if (::syscall(SYS_pidfd_send_signal, process.get(), SIGKILL, nullptr, 0) != 0 && errno != ESRCH) {
            failStep(step, std::strerror(errno));
        }
        for (;;) {
            // One deadline covers every daemon killed in this call, so each later daemon gets only
            // the time the earlier ones left.
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd ended{process.get(), POLLIN, 0};
            // The pidfd becomes readable once the process ends; a negative remainder is clamped to
            // 0, so poll returns at once and a result of 0 fails the step.
            const int ready = ::poll(&ended, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
            if (ready > 0) {
                break;
            }
            if (ready == 0) {
                failStep(step, "it did not end in time");
            }
            // On EINTR the loop recomputes the time left and polls again.
            if (errno != EINTR) {
                failStep(step, std::strerror(errno));
            }
        }
    }
}

WireguardLink::WireguardLink(RouteNetlink& routing, std::string name)
    : routing_(routing), name_(std::move(name)) {}

bool WireguardLink::kernelModulePossible() {
    if (fs::exists("/sys/module/wireguard")) {
        return true;
    }
    utsname system{};
    // If uname fails, the kernel is assumed capable, so the kernel link is still tried.
    if (::uname(&system) != 0) {
        return true;
    }
    const fs::path modules = fs::path("/lib/modules") / system.release;
    std::error_code ec;
    // Looks for any file starting with wireguard.ko, so compressed modules count too; a missing
    // folder only sets ec and yields no entries.
    for (const char* folder : {"kernel/drivers/net/wireguard", "updates/dkms", "extra"}) {
        for (const auto& entry : fs::directory_iterator(modules / folder, ec)) {
            if (entry.path().filename().string().starts_with("wireguard.ko")) {
                return true;
            }
        }
    }
    return false;
}

void WireguardLink::create() {
    endStaleDaemons();
    const bool haveUserspace = SystemProgram::available(kUserspaceDaemon);
    // The kernel link is tried when it may work, and also when there is no daemon to fall back on.
    if (kernelModulePossible() || !haveUserspace) {
        const std::string step = "ip link add " + name_ + " type wireguard";
        traceStep(step);
        const int error = routing_.addWireguardLink(name_);
        if (!error) {
            return;
        }
        // A refusal stands when the module is loaded or no daemon exists; otherwise the daemon is
        // started instead.
        if (fs::exists("/sys/module/wireguard") || !haveUserspace) {
            failStep(step, std::strerror(error));
        }
    }
    userspace_ = true;
    startUserspaceDevice();
}

void WireguardLink::startUserspaceDevice() {
    TunnelCgroup::enterBeforeTheDaemon();
    const std::vector<std::string> argv = {kUserspaceDaemon, name_};
    daemonStep_ = HVShellExecuter::describe(argv);
    // Left to itself the daemon starts a second copy of itself (a second Go runtime) and ends; kept
    // in the foreground it is ready sooner, and it is detached here instead.
    SystemProgram::Options options;
    options.environment = {{"WG_PROCESS_FOREGROUND", "1"}};
    // starting_ takes the started child's id; awaitCreated and stopDaemon act on it.
    starting_ = SystemProgram::start(argv, options);
}

void WireguardLink::awaitCreated() {
    // A kernel link never sets starting_, so there is nothing to wait for.
    if (starting_ < 0) {
        return;
    }
    // It has made its link once its control socket takes connections.
    const auto socket = WireguardControlSocket::pathFor(kRunDir, name_);
    // A name for which pathFor gives no socket path counts as a failed start.
    const auto why = socket ? awaitListening(starting_, *socket, HelperDeadlines::daemonStart)
                            : std::optional<std::string>("no control socket for this name");
    if (why) {
        stopDaemon();
        failStep(daemonStep_, *why);
    }
    // Cleared only on success, so the destructor leaves a daemon alone once its link is ready.
    starting_ = -1;
}

WireguardLink::~WireguardLink() {
    stopDaemon();
}

void WireguardLink::stopDaemon() {
    // The test is greater than zero, not zero or more, because kill with 0 would signal the whole
    // process group.
    if (starting_ > 0) {
        // Its link goes with it: nothing else holds the device open.
        ::kill(starting_, SIGKILL);
        ::waitpid(starting_, nullptr, 0);
        starting_ = -1;
    }
}

std::optional<std::string> WireguardLink::awaitListening(pid_t process, const fs::path& socket,
                                                         std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Either descriptor may fail to open; the loop then looks every millisecond instead of waiting
    // on events.
    UniqueFd ended(static_cast<int>(::syscall(SYS_pidfd_open, process, 0)));
    // Watched before the first look, so that a socket made in between is not missed.
    UniqueFd changes(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (changes &&
        ::inotify_add_watch(changes.get(), socket.parent_path().c_str(), IN_CREATE | IN_MOVED_TO) < 0) {
        changes.reset();
    }
    for (;;) {
        if (WireguardControlSocket::accepting(socket)) {
            return std::nullopt;
        }
        siginfo_t info{};
        // WNOWAIT leaves the child unreaped for stopDaemon's waitpid; a death by signal is
        // reported as 128 plus its number, so SIGKILL gives 137.
        if (::waitid(P_PID, static_cast<id_t>(process), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == process) {
            return "ended with status " +
                   std::to_string(info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status);
        }
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return std::string("its control socket did not open in time");
        }
        // No event tells that a socket there began to listen (or that its stale predecessor is
        // gone), nor, without the two descriptors, anything else: then a look every millisecond.
        std::error_code ec;
        // A socket file that exists already brings no folder event when it starts listening, so it
        // is looked at every millisecond; otherwise poll waits up to a second for a folder change
        // or the process's end.
        const bool blind = !changes || !ended || fs::exists(socket, ec);
        pollfd events[2] = {{ended.get(), POLLIN, 0}, {changes.get(), POLLIN, 0}};
        ::poll(events, 2, blind ? 1 : static_cast<int>(std::min<long long>(left.count(), 1000)));
        char buffer[4096];
        // Drains the queued inotify events so the next poll waits for new ones; IN_NONBLOCK makes
        // read return -1 once the queue is empty.
        while (changes && ::read(changes.get(), buffer, sizeof buffer) > 0) {
        }
    }
}

void WireguardLink::configure(const TunnelConfiguration& config, std::optional<std::uint32_t> fwmark) {
    if (!userspace_) {
        SystemProgram::Options options;
        options.input = setconfText(config, fwmark);
        // The settings reach wg on standard input through /dev/stdin, so no file holds the private
        // key.
        SystemProgram::runChecked({"wg", "setconf", name_, "/dev/stdin"}, options);
        return;
    }
    const std::string step = "wg setconf " + name_ + " (control socket)";
    traceStep(step);
    const auto socket = WireguardControlSocket::pathFor(kRunDir, name_);
    // The step fails when the exchange yields nothing.
    if (!socket || !WireguardControlSocket::exchange(*socket, controlRequest(config, fwmark))) {
        failStep(step, "the device refused the settings or did not answer");
    }
}

std::optional<std::uint32_t> WireguardLink::fwmarkOf(const std::string& name) {
    std::string listing;
    const auto socket = WireguardControlSocket::pathFor(kRunDir, name);
    // The control socket answers for a userspace device; when it gives nothing, the wg program is
    // asked instead.
    if (auto answer = socket ? WireguardControlSocket::exchange(*socket, "get=1\n\n") : std::nullopt) {
        listing = *answer;
    } else {
        SystemProgram::Options options;
        options.standardError = HVStandardError::Discard;
        try {
            auto result = SystemProgram::run({"wg", "show", name, "fwmark"}, options);
            // wg prints the mark in hex: "0x1234\n" parses to 4660, since from_chars stops at the
            // newline. A mark of 0 means none.
            if (result.exitStatus == 0 && result.output.starts_with("0x")) {
                std::uint32_t mark = 0;
                auto [end, error] = std::from_chars(result.output.data() + 2,
                                                    result.output.data() + result.output.size(), mark, 16);
                if (error == std::errc() && mark != 0) {
                    return mark;
                }
            }
        } catch (const StepFailure&) {
        }
        // A wg failure, including a StepFailure, gives nothing rather than an error.
        return std::nullopt;
    }
    const auto at = listing.find("\nfwmark=");
    if (at == std::string::npos) {
        return std::nullopt;
    }
    std::uint32_t mark = 0;
    // Skips the 8 characters of "\nfwmark="; the socket gives the mark in decimal, so fwmark=4660
    // gives 4660.
    const char* digits = listing.data() + at + 8;
    auto [end, error] = std::from_chars(digits, listing.data() + listing.size(), mark);
    if (error != std::errc() || mark == 0) {
        return std::nullopt;
    }
    return mark;
}

} // namespace hv::wgquick
