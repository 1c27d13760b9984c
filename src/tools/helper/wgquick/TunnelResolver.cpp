#include "tools/helper/wgquick/TunnelResolver.h"

#include "common/AtomicFile.h"
#include "common/TunnelStateFileRead.h"
#include "common/TunnelStateFileRemoval.h"
#include "tools/helper/wgquick/StepTrace.h"
#include "tools/helper/wgquick/SystemProgram.h"
#include "tools/helper/wgquick/TunnelPaths.h"
#include "tools/kit/HVShellExecuter.h"
#include "tools/kit/HelperDeadlines.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace hv::wgquick {

namespace {

// A file that stays is told, and the rest of the restore goes on.
void removeFile(const fs::path& file) {
    if (const std::error_code failure = removeTunnelStateFile(file, traceStep)) {
        std::fprintf(stderr, "wg-quick: cannot remove %s: %s\n", file.c_str(), failure.message().c_str());
    }
}

// In place, so the file keeps its inode, owner and mode (bind mounts and links stay intact). One
// that was not there is made readable by everyone, as every program's resolver reads it. 0 or an
// errno. Room for the whole text is taken before a byte changes: a write that a full file system
// (one that keeps no room for root) cut short would leave every user a truncated resolver, which a
// later `down` would take for one written since and keep, dropping the backup. Where the file system
// cannot reserve room, the text is written over the old one as before.
int writeInPlace(const fs::path& file, const std::string& text) {
    int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::fchmod(fd, 0644);
        }
    }
    if (fd < 0) {
        return errno;
    }
    const off_t size = static_cast<off_t>(text.size());
    if (size > 0 && ::fallocate(fd, 0, 0, size) != 0 && errno != EOPNOTSUPP) {
        const int error = errno;
        ::close(fd);
        return error;
    }
    int error = 0;
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t wrote = ::pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            error = wrote < 0 ? errno : EIO;
            break;
        }
        done += static_cast<std::size_t>(wrote);
    }
    if (error == 0 && ::ftruncate(fd, size) != 0) {
        error = errno;
    }
    if (::close(fd) != 0 && error == 0) {
        error = errno;
    }
    return error;
}

// A state file, whole or not at all.
bool writeState(const fs::path& file, const std::string& text) {
    traceStep("write " + file.string());
    if (auto failure = writeFileAtomically(file, text, 0600, Durability::Volatile)) {
        std::fprintf(stderr, "wg-quick: %s\n", failure->describe().c_str());
        return false;
    }
    return true;
}

// Whether the resolver's text has a nameserver line for the server.
bool namesServer(const std::string& resolver, const std::string& ip) {
    std::istringstream in(resolver);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string keyword, address;
        if (words >> keyword >> address && keyword == "nameserver" && address == ip) {
            return true;
        }
    }
    return false;
}

bool sameFile(const fs::path& a, const fs::path& b) {
    struct stat first {};
    struct stat second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

} // namespace

TunnelResolver::Places TunnelResolver::Places::system() {
    return {"/etc/resolv.conf",
            kResolverStateDir,
            "/sys/class/net",
            "/run/systemd/resolve/stub-resolv.conf",
            "/run/systemd/resolve/resolv.conf",
            kSystemPath,
            "/etc/resolvconf/interface-order",
            {}};
}

TunnelResolver::TunnelResolver(std::string interfaceName, Places places)
    : name_(std::move(interfaceName)), places_(std::move(places)),
      files_{places_.stateDir / (name_ + ".dns"), places_.stateDir / (name_ + ".resolv.conf"),
             places_.stateDir / (name_ + ".resolv.conf.absent"),
             // The text the tunnel last wrote into the resolver: never taken for the user's own.
             places_.stateDir / (name_ + ".ours"), places_.stateDir / (name_ + ".server")} {}

// A file's text, or nothing when it is not there; a StepFailure when it cannot be read, so that
// nothing is taken for absent that was only unreadable.
std::optional<std::string> TunnelResolver::read(const fs::path& file) const {
    TunnelStateFileRead result = places_.read ? places_.read(file) : readTunnelStateFile(file);
    if (result.failed()) {
        failStep("read " + file.string(), result.error.message());
    }
    return std::move(result.text);
}

bool TunnelResolver::linkFolderThere() const {
    const fs::path folder = places_.links / name_;
    struct stat st {};
    if (::lstat(folder.c_str(), &st) == 0) {
        return true;
    }
    if (errno != ENOENT) {
        failStep("ls " + folder.string(), std::strerror(errno));
    }
    return false;
}

namespace {

// Runs a resolver tool; its messages go to standard error unless `quiet`.
bool runTool(const std::vector<std::string>& argv, const std::string& searchPath,
             const std::optional<std::string>& input = std::nullopt, bool quiet = false) {
    SystemProgram::Options options;
    options.folders = searchPath;
    options.timeout = HelperDeadlines::program;
    options.input = input;
    options.standardError = quiet ? HVStandardError::Discard : HVStandardError::Joined;
    try {
        const HVShellResult result = SystemProgram::run(argv, options);
        if (!quiet) {
            std::fputs(result.output.c_str(), stderr);
        }
        return result.exitStatus == 0;
    } catch (const StepFailure& e) {
        tell(e.what());
        return false;
    }
}

bool haveTool(const char* name, const std::string& searchPath) {
    return SystemProgram::available(name, searchPath);
}

} // namespace

// Root's own folder: readable by all (HalvernDNSHelper looks for the state), written by root only.
void TunnelResolver::ensureStateDir() const {
    struct stat st {};
    if (::lstat(places_.stateDir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        return;
    }
    traceStep("mkdir -m 0755 " + places_.stateDir.string());
    removeFile(places_.stateDir);
    if (::mkdir(places_.stateDir.c_str(), 0755) != 0 && errno != EEXIST) {
        failStep("mkdir -m 0755 " + places_.stateDir.string(), std::strerror(errno));
    }
    ::chmod(places_.stateDir.c_str(), 0755);
}

bool TunnelResolver::resolvedOwnsResolver() const {
    if (!haveTool("resolvectl", places_.searchPath)) {
        return false;
    }
    struct stat st {};
    if (::lstat(places_.resolvConf.c_str(), &st) == 0 && S_ISLNK(st.st_mode) &&
        (sameFile(places_.resolvConf, places_.resolvedStub) ||
         sameFile(places_.resolvConf, places_.resolvedFile))) {
        return true;
    }
    std::istringstream in(read(places_.resolvConf).value_or(""));
    for (std::string line; std::getline(in, line);) {
        if (line == "nameserver 127.0.0.53") {
            return true;
        }
    }
    return false;
}

bool TunnelResolver::setThroughResolved(const std::string& ip) {
    if (!resolvedOwnsResolver() || !linkFolderThere() ||
        !runTool({"resolvectl", "dns", name_, ip}, places_.searchPath) ||
        !runTool({"resolvectl", "domain", name_, "~."}, places_.searchPath)) {
        return false;
    }
    if (!writeState(files_.state, "resolved\n")) {
        runTool({"resolvectl", "revert", name_}, places_.searchPath, std::nullopt, true);
        failStep("resolvectl dns " + name_ + " " + ip,
                 "cannot record the resolver's state; it is left as it was");
    }
    return true;
}

// Debian's resolvconf writes the records in the order of its interface-order file, where a bare
// interface name comes last, behind the network's own servers, and only three servers are kept. The
// first pattern there of the form "<word>*" (a tunnel's, "tun*") puts the record first, as Debian's
// wg-quick names it. openresolv has no such file and orders the record by its metric.
std::string TunnelResolver::resolvconfRecord() const {
    std::istringstream in(read(places_.resolvconfOrder).value_or(""));
    for (std::string line; std::getline(in, line);) {
        const auto first = line.find_first_not_of(" \t");
        const auto last = line.find_last_not_of(" \t");
        if (first == std::string::npos || line[last] != '*' || last == first) {
            continue;
        }
        const std::string word = line.substr(first, last - first);
        if (std::all_of(word.begin(), word.end(),
                        [](unsigned char c) { return std::isalnum(c) || c == '-'; })) {
            return word + "." + name_;
        }
    }
    return name_;
}

bool TunnelResolver::setThroughResolvconf(const std::string& ip) {
    if (!haveTool("resolvconf", places_.searchPath)) {
        return false;
    }
    const std::string record = resolvconfRecord();
    if (!runTool({"resolvconf", "-a", record, "-m", "0", "-x"}, places_.searchPath,
                 "nameserver " + ip + "\n")) {
        return false;
    }
    if (!writeState(files_.state, "resolvconf\n")) {
        runTool({"resolvconf", "-d", record, "-f"}, places_.searchPath);
        failStep("resolvconf -a " + record, "cannot record the resolver's state; it is left as it was");
    }
    // Both openresolv and Debian's resolvconf take a record that has not changed for nothing to do and
    // write no resolver. After a DHCP client rewrote the file, only an update brings the server back.
    // The check itself failing (an unreadable resolver) only costs an update.
    auto named = [&] {
        const TunnelStateFileRead resolver =
            places_.read ? places_.read(places_.resolvConf) : readTunnelStateFile(places_.resolvConf);
        return resolver.text && namesServer(*resolver.text, ip);
    };
    if (!named()) {
        runTool({"resolvconf", "-u"}, places_.searchPath);
        if (!named()) {
            std::fprintf(stderr, "wg-quick: resolvconf keeps %s out of %s\n", ip.c_str(),
                         places_.resolvConf.c_str());
        }
    }
    return true;
}

// Puts back what a set that failed half way had written, then fails: the state files as they were
// and, when the failed write was the resolver's own, its text before (or no file).
void TunnelResolver::undoFailedSet(const std::optional<std::string>& state,
                                   const std::optional<std::string>& ours, bool resolverWritten,
                                   const std::optional<std::string>& previous) {
    if (resolverWritten) {
        if (previous) {
            traceStep("write " + places_.resolvConf.string() + " (back as it was)");
            writeInPlace(places_.resolvConf, *previous);
        } else {
            removeFile(places_.resolvConf);
        }
    }
    if (!state) {
        for (const fs::path* file : {&files_.state, &files_.backup, &files_.absent}) {
            removeFile(*file);
        }
    }
    if (!ours) {
        removeFile(files_.ours);
    } else {
        writeState(files_.ours, *ours);
    }
    failStep("set the resolver of " + name_, "writing its files failed; it is left as it was");
}

void TunnelResolver::setInFile(const std::string& ip) {
    // Each read tells "not there" from "could not read": a backup taken from an unreadable resolver,
    // or a state taken for none, would lose the user's own resolver for good.
    std::optional<std::string> state = read(files_.state);
    const std::optional<std::string> previous = read(places_.resolvConf);
    const std::optional<std::string> ours = read(files_.ours);
    const std::string text = "nameserver " + ip + "\n";
    // The backup is complete once the state says "file": a second set keeps it, so that our own text
    // never becomes the "original", and one interrupted before that point makes it again. A resolver
    // that no longer holds our text was written since (a DHCP client after a resume, the user): it is
    // the one to give back, as `restore` would have kept it, and the older backup is out of date.
    const bool writtenSince = state == "file\n" && ours && previous != ours;
    if (state != "file\n" || writtenSince) {
        state.reset();
        removeFile(files_.backup);
        removeFile(files_.absent);
        // The state comes last: until it says "file", a backup cut short by a crash counts for none.
        if (!previous) {
            if (!writeState(files_.absent, "absent\n")) {
                undoFailedSet(state, ours, false, previous);
            }
        } else if (ours && *previous == *ours) {
            // Left by a tunnel whose backup is gone: the user's own is not known, and the tunnel's
            // must not become the "original".
            std::fprintf(stderr, "wg-quick: the resolver holds the tunnel's own text; it is not backed up\n");
        } else if (!writeState(files_.backup, *previous)) {
            undoFailedSet(state, ours, false, previous);
        }
        if (!writeState(files_.state, "file\n")) {
            undoFailedSet(state, ours, false, previous);
        }
    }
    // Ours first: a power cut between the two leaves the user's resolver, which `restore` then keeps.
    if (ours != text && !writeState(files_.ours, text)) {
        undoFailedSet(state, ours, false, previous);
    }
    traceStep("write " + places_.resolvConf.string() + " (" + text.substr(0, text.size() - 1) + ")");
    if (const int error = writeInPlace(places_.resolvConf, text)) {
        std::fprintf(stderr, "wg-quick: cannot write %s: %s\n", places_.resolvConf.c_str(),
                     std::strerror(error));
        undoFailedSet(state, ours, true, previous);
    }
}

void TunnelResolver::set(const std::string& ip) {
    ensureStateDir();
    if (!setThroughResolved(ip) && !setThroughResolvconf(ip)) {
        setInFile(ip);
    }
    // Without it, only a teardown whose link stays after the restore misses it.
    writeState(files_.server, ip + "\n");
}

std::optional<std::string> TunnelResolver::server() const {
    try {
        std::optional<std::string> text = read(files_.server);
        if (!text || !text->ends_with('\n') || text->size() < 3 || text->size() > 64) {
            return std::nullopt;
        }
        text->pop_back();
        return text;
    } catch (const StepFailure& e) {
        tell(e.what());
        return std::nullopt;
    }
}

bool TunnelResolver::restore() {
    try {
        return restoreOrFail();
    } catch (const StepFailure& e) {
        // Nothing of the state is dropped: a later `down` that can read it puts the resolver back.
        tell(std::string(e.what()) + "; the resolver's backup is kept");
        return false;
    }
}

bool TunnelResolver::restoreOrFail() {
    const std::optional<std::string> state = read(files_.state);
    if (!state) {
        removeFile(files_.server);
        return true;
    }
    std::string method = *state;
    if (method.ends_with('\n')) {
        method.pop_back();
    }
    std::vector<fs::path> done;
    if (method == "resolved") {
        runTool({"resolvectl", "revert", name_}, places_.searchPath, std::nullopt, true);
    } else if (method == "resolvconf") {
        runTool({"resolvconf", "-d", resolvconfRecord(), "-f"}, places_.searchPath);
    } else if (method == "file") {
        const std::optional<std::string> absent = read(files_.absent);
        const std::optional<std::string> backup = read(files_.backup);
        const std::optional<std::string> resolver = read(places_.resolvConf);
        const std::optional<std::string> ours = read(files_.ours);
        const bool backedUp = absent || backup;
        if (backedUp && !(resolver && ours && *resolver == *ours)) {
            std::fprintf(stderr,
                         "wg-quick: the resolver was changed since the tunnel set it; it is kept and the "
                         "backup of the one before is dropped\n");
        } else if (absent) {
            done.push_back(places_.resolvConf);
        } else if (backup) {
            traceStep("write " + places_.resolvConf.string() + " (from " + files_.backup.string() + ")");
            if (writeInPlace(places_.resolvConf, *backup) != 0) {
                std::fprintf(stderr, "wg-quick: cannot write the resolver back; its backup is kept\n");
                return false;
            }
        }
        done.push_back(files_.backup);
        done.push_back(files_.absent);
    }
    done.push_back(files_.state);
    done.push_back(files_.server);
    for (const fs::path& file : done) {
        removeFile(file);
    }
    return true;
}

} // namespace hv::wgquick
