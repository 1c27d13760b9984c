#include "tools/helper/HalvernHelper.h"

#include "common/Base64.h"
#include "common/LinkLookup.h"
#include "common/Log.h"
#include "common/Paths.h"
#include "common/TextDescription.h"
#include "common/TunnelStateFileRemoval.h"
#include "common/TunnelTraces.h"
#include "common/UserProcesses.h"
#include "tools/helper/CallerStateReset.h"
#include "tools/helper/RealUserFileSink.h"
#include "tools/helper/StandardErrorCapture.h"
#include "tools/helper/WireguardConfigChecker.h"
#include "tools/helper/WireguardConfigFolder.h"
#include "tools/helper/WireguardInfoToJSONConvertor.h"
#include "tools/helper/wgquick/TunnelCgroup.h"
#include "tools/helper/wgquick/TunnelFirewall.h"
#include "tools/kit/HVShellExecuter.h"
#include "tools/kit/HelperAnswer.h"
#include "tools/kit/HelperDeadlines.h"
#include "tools/kit/ToolLogging.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <limits.h>
#include <poll.h>
#include <pwd.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace hv {

namespace {

void logFailure(const std::optional<HVError>& error, const std::optional<std::string>& text) {
    std::string line = text.value_or("Unknown Error");
    line += " ";
    if (error) {
        line += "Error Domain=" + error->domain + " Code=" + std::to_string(error->code) + " \"" +
                error->description + "\"";
    }
    logError(line);
}

// Reads at most `limit` + 1 bytes, so an oversized input is noticed without being held whole.
std::string readLimited(std::istream& in, std::size_t limit) {
    std::string data;
    char buffer[8192];
    while (data.size() <= limit && in) {
        in.read(buffer, sizeof buffer);
        data.append(buffer, static_cast<std::size_t>(in.gcount()));
    }
    return data;
}

// The configuration text, or nothing with the reason.
std::optional<std::string> decodeConfiguration(std::string encoded, std::string& reason) {
    if (encoded.size() > HalvernHelper::kMaxEncodedConfiguration) {
        reason = "argument too large";
        return std::nullopt;
    }
    auto bytes = base64Decode(encoded);
    if (!bytes) {
        reason = "not base64";
        return std::nullopt;
    }
    if (!isValidUtf8(*bytes)) {
        reason = "not UTF-8";
        return std::nullopt;
    }
    auto verdict = WireguardConfigChecker::check(*bytes);
    if (!verdict) {
        reason = verdict.reason;
        return std::nullopt;
    }
    return bytes;
}

// The configuration in base64, from standard input, or nothing when the input could not be read
// (it did not end in time). Read before the tunnel lock is taken: standard input is the caller's,
// and a caller that never ends it must not hold every other user's connect and disconnect.
std::optional<std::string> encodedConfiguration(const HalvernHelper::Environment& env) {
    std::string encoded;
    if (env.input) {
        encoded = readLimited(*env.input, HalvernHelper::kMaxEncodedConfiguration);
        if (env.input->bad()) {
            return std::nullopt;
        }
    }
    // One line of base64 is what a caller writes; its final line break is not part of it.
    while (!encoded.empty() && (encoded.back() == '\n' || encoded.back() == '\r')) {
        encoded.pop_back();
    }
    return encoded;
}

int up(std::string encoded, HVVPNService& service) {
    // The configuration carries the private key: only its size is logged.
    logInfo("Perform connection request (configuration of " + std::to_string(encoded.size()) +
            " bytes in base64 from standard input)");
    std::string reason;
    auto configuration = decodeConfiguration(std::move(encoded), reason);
    if (!configuration) {
        logError("Invalid config was passed");
        logInfo("[HalvernHelper] configuration refused: " + reason);
        return HelperAnswer::ExitStatus::failure;
    }
    int status = HelperAnswer::ExitStatus::success;
    service.connect(*configuration, [&](const auto& error, const auto& text) {
        if (error) {
            logFailure(error, text);
            status = HelperAnswer::ExitStatus::failure;
        } else {
            logInfo("Successfully connected");
        }
    });
    return status;
}

int simpleTask(const char* startLine, const char* successLine,
               const std::function<void(const HVVPNService::Completion&)>& call) {
    logInfo(startLine);
    int status = HelperAnswer::ExitStatus::success;
    call([&](const auto& error, const auto& text) {
        if (error) {
            logFailure(error, text);
            status = HelperAnswer::ExitStatus::failure;
        } else {
            logInfo(successLine);
        }
    });
    return status;
}

// What a run saw of the tunnel: whose it is, its link, its daemon's socket and its run file. Equal
// sightings before and after a read mean that what was read is the tunnel the first one let the
// caller at: a link, a socket or a file made anew has another index or inode.
struct TunnelSighting {
    struct FileId {
        dev_t device = 0;
        ino_t inode = 0;
        int error = 0; // ENOENT: not there
        bool operator==(const FileId&) const = default;
    };
    TunnelTraces::Ownership ownership;
    LinkLookup link;
    FileId socket, runFile;

    bool operator==(const TunnelSighting& other) const {
        return ownership.state == other.ownership.state && ownership.owner == other.ownership.owner &&
               link.state == other.link.state && link.index == other.link.index && socket == other.socket &&
               runFile == other.runFile;
    }

    static FileId idOf(const fs::path& file) {
        struct stat st {};
        if (::lstat(file.c_str(), &st) != 0) {
            return FileId{0, 0, errno};
        }
        return FileId{st.st_dev, st.st_ino, 0};
    }

    static TunnelSighting now(const LinkLookupFunction& lookup) {
        TunnelSighting seen;
        seen.ownership = TunnelTraces::ownership(TunnelTraces::Places::system(), lookup);
        seen.link = lookup("hv0");
        seen.socket = idOf(Paths::wireguardRunDir() / "hv0.sock");
        seen.runFile = idOf(Paths::wireguardRunFile());
        return seen;
    }
};

// The statistics take no lock (a reader would keep every user's connect waiting): the tunnel is
// looked at again once everything is read, and nothing read is told, to the caller or to its log,
// unless it is the tunnel the caller was let at. A caller that stops its own run between the look
// and the read would otherwise be told another user's tunnel, brought up meanwhile.
int statistics(const HalvernHelper::Environment& env, HVVPNService& service, const TunnelSighting& before,
               const std::function<int(const std::string&, int)>& refuse) {
    logInfo("Fetching VPN statistics");
    std::optional<HVError> failure;
    std::optional<std::string> text;
    service.fetchWireguardStatistics([&](const auto& error, const auto& output) {
        failure = error;
        text = output;
    });
    const auto firewallMissing = failure ? std::nullopt : wgquick::TunnelFirewall("hv0").missing();
    if (env.caller != 0 && !(TunnelSighting::now(env.linkLookup) == before)) {
        return refuse("the VPN tunnel hv0 changed while its statistics were read; nothing of it is told",
                      HelperAnswer::ExitStatus::failure);
    }
    if (failure) {
        logFailure(failure, text);
        return HelperAnswer::ExitStatus::failure;
    }
    logInfo("Successfully fetched statistics: " + optionalDescription(text));
    auto json = WireguardInfoToJSONConvertor::convertToJSON(text.value_or(""), firewallMissing);
    *env.output << json.value_or("{}") << '\n';
    return HelperAnswer::ExitStatus::success;
}

int genkey(const HalvernHelper::Environment& env, HVVPNService& service) {
    logInfo("Creating private public key pair");
    int status = HelperAnswer::ExitStatus::failure;
    service.generateKeys([&](const auto& error, const auto& keys) {
        if (error || !keys) {
            logInfo("failed to generate keys " + (error ? error->description : std::string("no keys")));
            return;
        }
        // The keys go out exactly as the tools print them, line feeds included.
        *env.output << "{\"privateKey\":\"" << keys->privateKey << "\",\"publicKey\":\"" << keys->publicKey
                    << "\"}" << '\n';
        status = HelperAnswer::ExitStatus::success;
    });
    return status;
}

int dnssetup(const std::vector<std::string>& args, HVVPNService& service) {
    logInfo("setting HV DNS server");
    if (args.size() < 3) {
        logInfo("setting HV DNS server - Invalid arguments");
        return HelperAnswer::ExitStatus::failure;
    }
    if (!WireguardConfigChecker::isIpLiteral(args[2])) {
        logError("setting HV DNS server - Invalid DNS server address");
        return HelperAnswer::ExitStatus::failure;
    }
    int status = HelperAnswer::ExitStatus::success;
    service.setupHalvernDNS(args[2], [&](const auto& error, const auto& text) {
        if (error) {
            logFailure(error, text);
            status = HelperAnswer::ExitStatus::failure;
        } else {
            logInfo("successfully setup DNS");
        }
    });
    return status;
}

bool changesTunnel(const std::string& task) {
    return task == "up" || task == "down" || task == "dnssetup" || task == "removeFiles";
}

struct Refusal {
    std::string reason;
    int status = HelperAnswer::ExitStatus::failure;
};

// Why the caller may not run the task on the tunnel as `tunnel` found it, or nothing. Asked while
// the lock is held, so the answer still holds when the task runs (`statistics` changes nothing and
// takes no lock: it is refused as `down` is, in words of reading, and looks again after its read).
std::optional<Refusal> ownershipRefusal(const std::string& task, uid_t caller,
                                        const TunnelTraces::Ownership& tunnel) {
    if (caller == 0) {
        return std::nullopt;
    }
    using State = TunnelTraces::Ownership::State;
    const std::string may = task == "up" ? "replace" : task == "statistics" ? "read" : "change";
    switch (tunnel.state) {
    case State::unknown:
        return Refusal{"cannot tell whose the VPN tunnel hv0 is (" + tunnel.reason +
                       "); nothing was changed"};
    case State::ownerless:
        // Root's own (its wg-quick, say): a member's task would make her its owner or take it away.
        return Refusal{
            "the VPN tunnel hv0 was not brought up through HalvernHelper by a user of this computer; "
            "only root may " +
                may + " it",
            HelperAnswer::ExitStatus::anotherUsersTunnel};
    case State::owned:
        // A tunnel whose owner has no process left (a session ended with every process killed) has
        // nobody to end it: any member may take it down. Asked under the tunnel lock, so the owner
        // cannot be bringing it up again meanwhile; any doubt leaves it the owner's.
        if (tunnel.owner != caller && task == "down" && tunnel.owner != 0 &&
            UserProcesses::of(tunnel.owner) == UserProcesses::Presence::none) {
            logInfo("[HalvernHelper] the VPN tunnel hv0 of uid " + std::to_string(tunnel.owner) +
                    " was left behind: its owner has no process left on this computer; taking it down");
            break;
        }
        if (tunnel.owner != caller) {
            // A status of its own: the caller tells its user that another user is connected.
            return Refusal{"the VPN tunnel hv0 belongs to another user of this computer (uid " +
                               std::to_string(tunnel.owner) + "); only that user or root may " + may + " it",
                           HelperAnswer::ExitStatus::anotherUsersTunnel};
        }
        break;
    case State::noTunnel:
        if (task == "dnssetup") {
            return Refusal{"no VPN tunnel of yours is up; the resolver is left as it is"};
        }
        break;
    }
    return std::nullopt;
}

// Whether the caller has a home of its own in the password database, which a privileged run takes
// its log folder from (Paths ignores HOME then). Without one, the folder would be one another user
// can write (Paths falls back to the temporary folder), where that user could make the file first
// and read the tunnel's steps. A run without raised privileges was started by someone who may
// choose the folder.
bool callerHasOwnHome(uid_t realUid) {
    if (!Paths::isPrivileged()) {
        return true;
    }
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(realUid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_dir || found->pw_dir[0] != '/') {
        return false;
    }
    struct stat home {};
    return ::lstat(found->pw_dir, &home) == 0 && S_ISDIR(home.st_mode) && home.st_uid == realUid &&
           Paths::home() == fs::path(found->pw_dir);
}

void installLogSinks(uid_t realUid, gid_t realGid) {
    // The log folder is the real user's, taken from the password database while the real user id is
    // still that user's; the file sink then works with that user's file-system identity for the
    // whole run.
    auto& dispatcher = LogDispatcher::shared();
    dispatcher.addSink(sharedSystemLogSink());
    if (!callerHasOwnHome(realUid)) {
        logWarning("[HalvernHelper] uid " + std::to_string(realUid) +
                   " has no home folder of its own: this run logs to the system log only");
        return;
    }
    dispatcher.addSink(
        std::make_shared<RealUserFileSink>(makeToolFileSink("HalvernHelper"), realUid, realGid));
}

// Why the kernel gave this run no root's rights through the setuid bit, in words that say what to do,
// or nothing when it did. Without them the reset of the caller's state fails at its first step that
// needs root, whose bare system error would send the user looking in the wrong place.
std::optional<std::string> missingRootRights() {
    if (::geteuid() == 0) {
        return std::nullopt;
    }
    const std::string lead = "no root's rights: ";
    if (::prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0) == 1) {
        return lead + "it was started from a sandbox (or a service) that lets no program gain rights; start "
                      "Halvern outside the sandbox";
    }
    struct statvfs mount {};
    if (::statvfs("/proc/self/exe", &mount) == 0 && (mount.f_flag & ST_NOSUID) != 0) {
        return lead + "it lies on a file system mounted nosuid; install Halvern from its package";
    }
    return lead + "it is not installed setuid root; install Halvern from its package";
}

// Writes all of `text` to `fd`, as far as it takes it; with `bounded`, only within the table's
// caller write. (The caller's standard error may keep a run that could not go back to its caller's
// cgroup only so long: in the tunnel's, no limit of the caller's reaches it, and a caller that never
// reads would otherwise keep any number of such runs there.)
// (each piece fits what poll said there is room for, so no write waits by itself).
void writeAll(int fd, const std::string& text, bool bounded = false) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + HelperDeadlines::callerWrite;
    for (std::size_t done = 0; done < text.size();) {
        std::size_t piece = text.size() - done;
        if (bounded) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd room{fd, POLLOUT, 0};
            const int ready = ::poll(&room, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
            if (ready < 0 && errno == EINTR) {
                continue;
            }
            if (ready <= 0 || (room.revents & POLLOUT) == 0) {
                return;
            }
            piece = std::min<std::size_t>(piece, PIPE_BUF);
        }
        const ssize_t wrote = ::write(fd, text.data() + done, piece);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return;
        }
        done += static_cast<std::size_t>(wrote);
    }
}

// Standard input as the caller hands it, but never waited on past the table's configuration read
// from the first read on: a caller that never writes (or ends) it must not keep a root run. A read
// past the deadline fails the stream (badbit), so that a configuration cut short is never taken for
// a whole one.
class CallerInput : public std::streambuf {
public:
    explicit CallerInput(int fd) : fd_(fd) {}

protected:
    int_type underflow() override {
        using Clock = std::chrono::steady_clock;
        if (!deadline_) {
            deadline_ = Clock::now() + HelperDeadlines::configurationRead;
        }
        for (;;) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline_ - Clock::now());
            pollfd readable{fd_, POLLIN, 0};
            const int ready = ::poll(&readable, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
            if (ready < 0 && errno == EINTR) {
                continue;
            }
            if (ready <= 0) {
                throw std::runtime_error("standard input did not end in time");
            }
            const ssize_t got = ::read(fd_, buffer_, sizeof buffer_);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                throw std::runtime_error("standard input cannot be read");
            }
            if (got == 0) {
                return traits_type::eof();
            }
            setg(buffer_, buffer_, buffer_ + got);
            return traits_type::to_int_type(buffer_[0]);
        }
    }

private:
    int fd_;
    char buffer_[8192];
    std::optional<std::chrono::steady_clock::time_point> deadline_;
};

} // namespace

int HalvernHelper::run(const std::vector<std::string>& args, const Environment& env) {
    if (args.size() < 2) {
        logError("Invalid number of command line arguments");
        return HelperAnswer::ExitStatus::failure;
    }
    const std::string& task = args[1];
    const bool isUp = task == "up" && args.size() >= 3;
    TunnelLock lock;
    // A refusal is the caller's to tell its user, so it goes to standard error too. The lock goes
    // first: the caller's standard error (or its log file) may never take the line, and the tunnel's
    // owner must not wait for that.
    auto refuse = [&](const std::string& why, int status) {
        lock.release();
        logError("[HalvernHelper] " + task + " refused: " + why);
        if (env.errors) {
            *env.errors << "HalvernHelper: " << why << '\n';
        }
        return status;
    };
    auto failed = [&](const TunnelLock::Failure& failure, const std::string& busy) {
        if (failure.busy) {
            return refuse(busy + " (" + failure.reason + ")", HelperAnswer::ExitStatus::tunnelBusy);
        }
        logError("[HalvernHelper] " + failure.reason);
        return static_cast<int>(HelperAnswer::ExitStatus::failure);
    };
    using Clock = std::chrono::steady_clock;
    const Clock::time_point lockDeadline = Clock::now() + env.lockWait;
    // What was the caller's alone (its turn among its own runs, and its standard input) is waited
    // for while the run still counts as the caller's: its real user id still the caller's, so that
    // the caller's process limit counts it, and in the caller's cgroup, where its limits on processes
    // and memory count. Elsewhere each run would free its place for the next, and a member could
    // keep any number of root's runs waiting. One run per caller waits at a time.
    if (changesTunnel(task) && env.leaveCallersCgroup) {
        if (auto failure = lock.awaitTurn(Paths::tunnelLockFile(), env.caller, env.lockWait)) {
            return failed(*failure, "another run of HalvernHelper by this user still waits for the VPN "
                                    "tunnel hv0");
        }
    }
    std::optional<std::string> encoded;
    if (isUp && args[2] == "-") {
        encoded = encodedConfiguration(env);
        if (!encoded) {
            return refuse("the configuration did not arrive on standard input within " +
                              std::to_string(HelperDeadlines::configurationRead.count()) + " ms",
                          HelperAnswer::ExitStatus::failure);
        }
    }
    if (int result = env.becomeRoot(); result != 0) {
        logError("Halvern Helper failed to set root user id: Error " + std::to_string(result));
        return HelperAnswer::ExitStatus::failure;
    }
    // Whatever the task: an earlier version may have left the folder open to everyone.
    if (auto failure = WireguardConfigFolder(Paths::wireguardConfigDir()).repair()) {
        logError("[HalvernHelper] " + *failure);
    }
    if (isUp && args[2] != "-") {
        // A command line is there for every user of the computer to read (ps, /proc), and this one
        // would carry the tunnel's private key.
        const std::string why = "the configuration goes on standard input (up -), never on the command "
                                "line, where every user of this computer could read its private key";
        logError("[HalvernHelper] up refused: " + why);
        if (env.errors) {
            *env.errors << "HalvernHelper: " << why << '\n';
        }
        return HelperAnswer::ExitStatus::failure;
    }
    std::unique_ptr<HVVPNService> service = env.makeService();
    if (changesTunnel(task)) {
        // From here on the run waits for, then holds, what every user's tunnel needs. The caller's
        // session may freeze or kill its own cgroup (systemd hands it to the user): frozen there, the
        // run would hold the lock from every other user, killed there, it would leave the tunnel half
        // built.
        if (env.leaveCallersCgroup) {
            if (auto failure = env.leaveCallersCgroup()) {
                logWarning("[HalvernHelper] the run stays in its caller's cgroup: " + *failure);
            }
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(lockDeadline - Clock::now());
        if (auto failure =
                lock.acquire(Paths::tunnelLockFile(), std::max(left, std::chrono::milliseconds(0)))) {
            return failed(*failure, "the VPN tunnel hv0 is busy with a step of another user of this computer "
                                    "or another program");
        }
        service->setOwner(env.caller);
    }
    std::optional<TunnelSighting> sighting;
    if (changesTunnel(task) || task == "statistics") {
        sighting = TunnelSighting::now(env.linkLookup);
        if (auto refusal = ownershipRefusal(task, env.caller, sighting->ownership)) {
            return refuse(refusal->reason, refusal->status);
        }
    }

    if (isUp) {
        return up(std::move(*encoded), *service);
    }
    if (task == "down") {
        return simpleTask("Disconnecting VPN", "successfully disconnected",
                          [&](const auto& done) { service->disconnect(done); });
    }
    if (task == "statistics") {
        return statistics(env, *service, *sighting, refuse);
    }
    if (task == "removeFiles") {
        // The run file and the owner record are what lets the tunnel be queried and its owner take
        // it down: removed under a live hv0 they would leave a tunnel only root can end.
        const LinkLookup link = LinkLookup::of("hv0");
        if (!link.absent()) {
            logError("[HalvernHelper] the files of the VPN tunnel hv0 stay: " +
                     (link.present() ? std::string("the tunnel is up") : link.describe("hv0")));
            return HelperAnswer::ExitStatus::failure;
        }
        // A file that is not there is fine; one that stays is the caller's to hear of.
        int status = HelperAnswer::ExitStatus::success;
        for (const fs::path& file : {Paths::wireguardRunFile(), Paths::wireguardOwnerFile()}) {
            if (const std::error_code ec = removeTunnelStateFile(file, HVVPNService::logRootStep)) {
                logError("[HalvernHelper] cannot remove " + file.string() + ": " + ec.message());
                status = HelperAnswer::ExitStatus::failure;
            }
        }
        return status;
    }
    if (task == "dnssetup") {
        return dnssetup(args, *service);
    }
    if (task == "genkey") {
        return genkey(env, *service);
    }
    logError("Unknown task");
    return HelperAnswer::ExitStatus::success;
}

int HalvernHelper::main(int argc, char** argv) {
    // A caller may start us with standard streams closed, so that a file we open (a log file, the
    // configuration) would take their number and receive what we print. Fill the gaps first.
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) < 0 && ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd) {
            return HelperAnswer::ExitStatus::failure;
        }
    }
    // The caller's ids are the log file's owner; everything else of the caller's goes before any
    // thread, file or log line.
    const uid_t realUid = ::getuid();
    const gid_t realGid = ::getgid();
    const auto reset = CallerStateReset::apply();
    std::string captureFailure;
    const auto capture = reset.failure ? nullptr : StandardErrorCapture::install(captureFailure);
    installLogSinks(realUid, realGid);
    for (const std::string& note : reset.notes) {
        logWarning("[HalvernHelper] " + note);
    }
    if (reset.failure || !capture) {
        std::string why = reset.failure ? *reset.failure : captureFailure;
        if (const auto missing = missingRootRights()) {
            why = *missing + " (" + why + ")";
        }
        logError("Halvern Helper cannot drop its caller's state: " + why);
        writeAll(STDERR_FILENO, "HalvernHelper: " + why + "\n");
        LogDispatcher::shared().flush();
        return HelperAnswer::ExitStatus::failure;
    }
    std::vector<std::string> args(argv, argv + argc);
    // What is the caller's to read on standard error reaches it once the run is over and the tunnel
    // lock is released.
    std::ostringstream toCaller;
    CallerInput callerInput(STDIN_FILENO);
    std::istream input(&callerInput);
    Environment env;
    env.input = &input;
    env.output = &std::cout;
    env.errors = &toCaller;
    env.caller = realUid;
    env.becomeRoot = [] { return ::setuid(0); };
    env.makeService = [] { return std::make_unique<HVVPNService>(); };
    std::optional<std::filesystem::path> callersCgroup;
    if (Paths::isPrivileged()) {
        env.leaveCallersCgroup = [&] {
            callersCgroup = wgquick::TunnelCgroup::current();
            return wgquick::TunnelCgroup::join();
        };
    }
    int status = run(args, env);
    // The tunnel's steps are over and its lock is released: what is left is the caller's own, and
    // goes back where the caller's limits count (and where the caller may freeze it).
    bool backWithCaller = true;
    if (callersCgroup) {
        if (auto failure = wgquick::TunnelCgroup::moveTo(*callersCgroup)) {
            logWarning("[HalvernHelper] the run cannot go back to its caller's cgroup: " + *failure);
            backWithCaller = false;
        }
    }
    std::cout.flush();
    capture->drain([](const std::string& line) { logInfo("[HalvernHelper] " + escapeInvalidUtf8(line)); },
                   true);
    LogDispatcher::shared().flush();
    writeAll(capture->callerDescriptor(), toCaller.str(), !backWithCaller);
    return status;
}

} // namespace hv
