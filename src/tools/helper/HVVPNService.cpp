#include "tools/helper/HVVPNService.h"

#include "common/AtomicFile.h"
#include "common/Base64.h"
#include "common/LinkLookup.h"
#include "common/Log.h"
#include "common/Paths.h"
#include "common/TunnelRemains.h"
#include "common/TunnelStateFileRead.h"
#include "common/TunnelStateFileRemoval.h"
#include "common/TunnelTraces.h"
#include "tools/helper/CPUArchitecture.h"
#include "tools/helper/InProcessWgQuick.h"
#include "tools/helper/WireguardConfigChecker.h"
#include "tools/helper/WireguardConfigFolder.h"
#include "tools/helper/WireguardControlSocket.h"
#include "tools/helper/wgquick/StepTrace.h"
#include "tools/kit/HelperDeadlines.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace hv {

namespace {

constexpr const char* kInterface = "hv0";

class OperationError : public std::runtime_error {
public:
    OperationError(int code, const std::string& what) : std::runtime_error(what), code(code) {}
    int code;
};

HVError errorFrom(int code, const std::string& description) {
    return HVError::createForTool(code, description, "", "");
}

std::string fullDescription(const HVError& error) {
    return "Error Domain=" + error.domain + " Code=" + std::to_string(error.code) + " \"" +
           error.description + "\"";
}

// A reader never sees half a configuration. Not synced to the disk: what it writes lives as long
// as the tunnel, which no reboot keeps, and every connect would wait for the disk.
void writeAtomically(const fs::path& target, const std::string& content, mode_t mode) {
    HVVPNService::logRootStep("write " + target.string());
    if (auto failure = writeFileAtomically(target, content, mode, Durability::Volatile)) {
        throw OperationError(failure->code.value(), failure->describe());
    }
}

// The statistics straight from a userspace WireGuard device's control socket
// (/var/run/wireguard/<if>.sock), in the text `wg show <if> latest-handshakes` followed by
// `wg show <if> transfer` prints. Saves starting two tool processes on every poll; nothing when
// there is no such socket (a kernel device, or no tunnel), and the tools are asked instead.
std::optional<std::string> userspaceStatistics(const std::string& interfaceName) {
    const auto socketPath = WireguardControlSocket::pathFor(Paths::wireguardRunDir(), interfaceName);
    const auto answer =
        socketPath ? WireguardControlSocket::exchange(*socketPath, "get=1\n\n") : std::nullopt;
    if (!answer) {
        return std::nullopt;
    }
    const std::string& reply = *answer;

    struct Peer {
        std::string key, handshake = "0", rx = "0", tx = "0";
    };
    std::vector<Peer> peers;
    std::size_t start = 0;
    while (start < reply.size()) {
        std::size_t end = reply.find('\n', start);
        std::string_view line(reply.data() + start, end - start);
        start = end + 1;
        auto eq = line.find('=');
        if (eq == std::string_view::npos) {
            continue;
        }
        std::string_view key = line.substr(0, eq);
        std::string_view value = line.substr(eq + 1);
        if (key == "public_key") {
            if (value.size() != 64) {
                return std::nullopt;
            }
            auto nibble = [](char c) {
                return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            };
            std::string bytes;
            for (std::size_t i = 0; i < 64; i += 2) {
                int high = nibble(value[i]);
                int low = nibble(value[i + 1]);
                if (high < 0 || low < 0) {
                    return std::nullopt;
                }
                bytes.push_back(static_cast<char>(high * 16 + low));
            }
            peers.push_back(Peer{base64Encode(bytes)});
        } else if (!peers.empty() && key == "last_handshake_time_sec") {
            peers.back().handshake = value;
        } else if (!peers.empty() && key == "rx_bytes") {
            peers.back().rx = value;
        } else if (!peers.empty() && key == "tx_bytes") {
            peers.back().tx = value;
        }
    }
    std::string text;
    for (const Peer& peer : peers) {
        text += peer.key + "\t" + peer.handshake + "\n";
    }
    for (const Peer& peer : peers) {
        text += peer.key + "\t" + peer.rx + "\t" + peer.tx + "\n";
    }
    return text;
}

// A step that ended with another status than 0 is the task's failure, logged after `failureLine`
// as its reason with what the step said; nothing for a step that succeeded.
std::optional<HVError> failedStep(const std::string& what, int status, const std::string& said,
                                  const std::string& failureLine) {
    if (status == 0) {
        return std::nullopt;
    }
    const std::string reason = what + " ended with status " + std::to_string(status);
    logError(failureLine + reason + ": " + said);
    return errorFrom(EIO, reason);
}

std::optional<HVError> failedRun(const std::string& what, const HVShellResult& run,
                                 const std::string& failureLine) {
    return failedStep(what, run.exitStatus, run.output, failureLine);
}

std::optional<HVError> failedVerb(const std::string& what, const TunnelVerbRun& run,
                                  const std::string& failureLine) {
    return failedStep(what, run.result.exitStatus(), run.output, failureLine);
}

// The steps of a task that runs outside wg-quick's verbs, in the log as the verbs' are.
void traceIntoLog(const std::string& line) {
    logInfo("[HalvernHelper] " + line);
}

bool isKeyLine(const std::string& output) {
    return output.size() == 45 && output.back() == '\n' &&
           WireguardConfigChecker::isWireguardKey(std::string_view(output).substr(0, 44));
}

} // namespace

HVVPNService::HVVPNService(std::string architecture) : architecture_(std::move(architecture)) {}

void HVVPNService::logRootStep(const std::string& step) {
    logInfo("[HalvernHelper] " + step);
}

std::string HVVPNService::defaultArchitecture() {
    return CPUArchitecture::getMachineArchitectureName();
}

const std::string& HVVPNService::toolFolders() {
    if (!toolFolders_) {
        const fs::path root = Paths::rootPrefix();
        std::string folders;
        for (const char* folder : {"/usr/sbin", "/usr/bin", "/sbin", "/bin"}) {
            folders += (folders.empty() ? "" : ":") +
                       (root.empty() ? std::string(folder) : (root / (folder + 1)).string());
        }
        toolFolders_ = std::move(folders);
    }
    return *toolFolders_;
}

void HVVPNService::setToolFolders(std::string folders) {
    toolFolders_ = std::move(folders);
}

// The system's own on every architecture (the link shipped beside the helper leads there too).
std::string HVVPNService::wg() const {
    return "wg";
}
std::string HVVPNService::wgQuick() const {
    return CPUArchitecture::wgQuickTool(architecture_);
}

std::vector<std::string> HVVPNService::genkeyCommand() const {
    return {wg(), "genkey"};
}
std::vector<std::string> HVVPNService::pubkeyCommand() const {
    return {wg(), "pubkey"};
}

std::vector<std::vector<std::string>>
HVVPNService::statisticsCommands(const std::string& interfaceName) const {
    // An unknown interface leaves the name out, as a shell would drop the empty word; the tools'
    // complaint is then the output.
    auto command = [&](const char* what) {
        std::vector<std::string> argv = {wg(), "show"};
        if (!interfaceName.empty()) {
            argv.push_back(interfaceName);
        }
        argv.push_back(what);
        return argv;
    };
    return {command("latest-handshakes"), command("transfer")};
}

wgquick::SystemProgram::Options HVVPNService::toolOptions() {
    wgquick::SystemProgram::Options options;
    options.folders = toolFolders();
    options.timeout = HelperDeadlines::program;
    return options;
}

TunnelVerbRun HVVPNService::runUp(const fs::path& configuration) {
    return InProcessWgQuick(wgQuick()).up(configuration);
}
TunnelVerbRun HVVPNService::runDown(const std::string& interfaceName) {
    return InProcessWgQuick(wgQuick()).down(interfaceName);
}
TunnelVerbRun HVVPNService::runDnsSetup(const std::string& dnsServer) {
    return InProcessWgQuick(wgQuick()).dnssetup(dnsServer);
}

HVShellResult HVVPNService::runToolForStatus(const std::vector<std::string>& argv) {
    try {
        wgquick::SystemProgram::Options options = toolOptions();
        options.timeout = HelperDeadlines::wgShow;
        options.standardError = HVStandardError::Joined;
        // What the tool says is not logged as it comes: it may be of a tunnel the caller must not be
        // told of, which HalvernHelper finds out only once everything is read. Bytes that are not text
        // are shown, not replaced by a claim that the run went well.
        HVShellResult result = wgquick::SystemProgram::run(argv, options);
        result.output = escapeInvalidUtf8(result.output);
        return result;
    } catch (const wgquick::StepFailure& e) {
        throw OperationError(ENOENT, e.what());
    }
}

void HVVPNService::connect(const std::string& configuration, const Completion& completion) {
    logInfo("Halvern Helper will setup connection to server");
    try {
        // The key and the owner record are for the link this run makes. One that is there already
        // (root's own wg-quick's, or the caller's earlier one) keeps its key and its owner.
        const LinkLookup link = linkLookup_(kInterface);
        if (link.unknown()) {
            throw OperationError(link.error, link.describe(kInterface) + "; nothing was written");
        }
        if (link.present()) {
            throw OperationError(EEXIST, std::string(kInterface) + " already exists; nothing was written");
        }
        if (auto failure = WireguardConfigFolder(Paths::wireguardConfigDir()).prepare()) {
            throw OperationError(EACCES, *failure);
        }
        writeAtomically(Paths::wireguardConfig(), configuration, WireguardConfigFolder::kFileMode);
        // Recorded before the tunnel exists, so that no moment shows it without its owner. Readable by
        // all: another user's application reads whose the tunnel is. (The tunnel lock made the folder.)
        writeAtomically(Paths::wireguardOwnerFile(), TunnelTraces::ownerText(owner_), 0644);
        TunnelVerbRun run = runUp(Paths::wireguardConfig());
        // A refused "up" (the interface exists already, say) is a failure: the caller must not go on
        // to validate a tunnel that is not the one it asked for.
        auto failure =
            failedVerb(wgQuick() + " up", run, "Halvern Helper Failed to setup connection. Reason: ");
        if (failure && linkLookup_(kInterface).absent()) {
            // No link came of it: its key and its owner record go with it. (A link its undo could not
            // remove keeps its owner, whose `down` takes it away.)
            for (const fs::path& file : {Paths::wireguardConfig(), Paths::wireguardOwnerFile()}) {
                if (const std::error_code ec = removeTunnelStateFile(file, HVVPNService::logRootStep)) {
                    logError("[HalvernHelper] cannot remove " + file.string() + ": " + ec.message());
                }
            }
        }
        completion(failure, run.output);
    } catch (const OperationError& e) {
        HVError error = errorFrom(e.code, e.what());
        logError("Halvern Helper Failed to setup connection. Reason: " + fullDescription(error));
        completion(error, std::string(kConnectFailure));
    }
}

void HVVPNService::disconnect(const Completion& completion) {
    logInfo("Halvern Helper will initiate disconnect attempt.");
    // The system's wg-quick runs the file's hooks on the way down, and ours reads it. A file this
    // helper did not write (planted while an earlier version left the folder open) goes before `down`
    // sees it; `down` then removes the interface by its name alone.
    const fs::path configuration = Paths::wireguardConfig();
    // False, with the caller told, when the file stays.
    auto remove = [&](const fs::path& file) {
        const std::error_code failure = removeTunnelStateFile(file, HVVPNService::logRootStep);
        if (failure) {
            HVError error = errorFrom(failure.value(), "cannot remove " + file.string());
            logError("Halvern Helper Failed to disconnect. Reason: " + fullDescription(error));
            completion(error, std::string(kDisconnectFailure));
        }
        return !failure;
    };
    if (auto reason = WireguardConfigFolder::untrustedReason(configuration)) {
        if (!remove(configuration)) {
            return;
        }
        logError("[HalvernHelper] " + configuration.string() + " is not ours (" + *reason +
                 "); removed, the interface goes down by name");
    }
    if (!TunnelRemains::any("hv0", Paths::wireguardRunDir(), Paths::resolverBackupDir())) {
        // Nothing to undo: all `down` would do is remove the key and the owner record.
        for (const fs::path& file : {configuration, Paths::wireguardOwnerFile()}) {
            if (!remove(file)) {
                return;
            }
        }
        completion(std::nullopt, std::string());
        return;
    }
    try {
        TunnelVerbRun run = runDown(kInterface);
        // A tunnel that is not all gone (the link still there, the resolver not written back) is a
        // failed disconnect: the caller must not show the user disconnected.
        if (auto failure =
                failedVerb(wgQuick() + " down", run, "Halvern Helper Failed to disconnect. Reason: ")) {
            completion(failure, run.output);
            return;
        }
        completion(std::nullopt, std::move(run.output));
    } catch (const OperationError& e) {
        HVError error = errorFrom(e.code, e.what());
        logError("Halvern Helper Failed to disconnect. Reason: " + fullDescription(error));
        completion(error, std::string(kDisconnectFailure));
    }
}

void HVVPNService::generateKeys(const KeyCompletion& completion) {
    logInfo("Halvern Helper will generate wkey");
    const wgquick::TraceSink traced(traceIntoLog);
    try {
        wgquick::SystemProgram::Options options = toolOptions();
        options.standardError = HVStandardError::Discard;
        HVShellResult privateRun = wgquick::SystemProgram::run(genkeyCommand(), options);
        if (privateRun.exitStatus != 0 || !isKeyLine(privateRun.output)) {
            throw OperationError(EIO, wg() + " genkey gave no key (status " +
                                          std::to_string(privateRun.exitStatus) + ")");
        }
        options.input = privateRun.output;
        HVShellResult publicRun = wgquick::SystemProgram::run(pubkeyCommand(), options);
        if (publicRun.exitStatus != 0 || !isKeyLine(publicRun.output)) {
            throw OperationError(EIO, wg() + " pubkey gave no key (status " +
                                          std::to_string(publicRun.exitStatus) + ")");
        }
        // The keys themselves never reach the log.
        logDebug("HVShellExecuter finished with logs ");
        completion(std::nullopt, KeyPair{std::move(privateRun.output), std::move(publicRun.output)});
    } catch (const wgquick::StepFailure& e) {
        HVError error = errorFrom(ENOENT, e.what());
        logError("Halvern Helper Failed to creating keys Reason: " + fullDescription(error));
        completion(error, std::nullopt);
    } catch (const OperationError& e) {
        HVError error = errorFrom(e.code, e.what());
        logError("Halvern Helper Failed to creating keys Reason: " + fullDescription(error));
        completion(error, std::nullopt);
    }
}

void HVVPNService::setupHalvernDNS(const std::string& dnsServer, const Completion& completion) {
    logInfo("Halvern Helper will setup DNS server settings");
    try {
        // A set-up that failed (its backup of the resolver could not be written, say) left the
        // resolver as it was: the caller must hear so.
        TunnelVerbRun run = runDnsSetup(dnsServer);
        completion(failedVerb(wgQuick() + " dnssetup", run,
                              "Halvern Helper Failed to setup DNS server settings. Reason: "),
                   run.output);
    } catch (const OperationError& e) {
        HVError error = errorFrom(e.code, e.what());
        logError("Halvern Helper Failed to setup DNS server settings. Reason: " + fullDescription(error));
        completion(error, std::string(kDnsFailure));
    }
}

void HVVPNService::fetchWireguardStatistics(const Completion& completion) {
    logInfo("Halvern Helper will fetch wireguard statistics");
    // No run file: no tunnel, and the tools' complaint is the answer. One that cannot be read is
    // not the same: it would ask about no interface at all.
    const TunnelStateFileRead runFile = readTunnelStateFile(Paths::wireguardRunFile());
    if (runFile.failed()) {
        HVError error = errorFrom(runFile.error.value(), runFile.describe(Paths::wireguardRunFile()));
        logError("Halvern Helper Failed to fetch statistics. Reason: " + fullDescription(error));
        completion(error, std::string(kStatisticsFailure));
        return;
    }
    std::string interfaceName;
    for (char c : runFile.text.value_or("")) {
        if (c != '\n') {
            interfaceName += c;
        }
    }
    if (auto direct = userspaceStatistics(interfaceName)) {
        completion(std::nullopt, *direct);
        return;
    }
    const wgquick::TraceSink traced(traceIntoLog);
    try {
        std::string output;
        for (const auto& command : statisticsCommands(interfaceName)) {
            HVShellResult run = runToolForStatus(command);
            // No tunnel to ask (or a tool that broke) gives no statistics, whatever the tool printed.
            if (auto failure = failedRun(HVShellExecuter::describe(command), run,
                                         "Halvern Helper Failed to fetch statistics. Reason: ")) {
                completion(failure, std::string(kStatisticsFailure));
                return;
            }
            output += run.output;
        }
        completion(std::nullopt, output);
    } catch (const OperationError& e) {
        HVError error = errorFrom(e.code, e.what());
        logError("Halvern Helper Failed to fetch statistics. Reason: " + fullDescription(error));
        completion(error, std::string(kStatisticsFailure));
    }
}

} // namespace hv
