/*
 * Decides whose a tunnel is and what it left behind. judge and liveOwner first ask
 * interfacePresent (the Places hook when set, the kernel otherwise), then read the owner record
 * through readOwner, which drops read errors, so to them an unreadable record is no record.
 * ownership uses a link lookup instead and keeps a failed lookup or read apart as unknown. Places
 * carries every path, so a test can point all of them elsewhere.
 */
#include "common/TunnelTraces.h"

#include "common/Paths.h"

#include <cerrno>
#include <fcntl.h>
#include <net/if.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hv {

namespace fs = std::filesystem;

namespace {

bool present(const fs::path& path) {
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link counts as a trace; an error leaves
    // the status unknown, and exists() then reports the path as absent.
    return !path.empty() && fs::exists(fs::symlink_status(path, ec));
}

} // namespace

bool TunnelTraces::interfacePresent(const Places& places) {
    if (places.interfacePresent) {
        return places.interfacePresent();
    }
    // The interface is named after the run file: "hv0.name" gives "hv0"; if_nametoindex answers 0
    // when the kernel has no such interface.
    const std::string name = places.runFile.stem().string();
    return !name.empty() && ::if_nametoindex(name.c_str()) != 0;
}

TunnelTraces::Places TunnelTraces::Places::system() {
    Places places;
    places.runFile = Paths::wireguardRunFile();
    places.ownerFile = Paths::wireguardOwnerFile();
    places.resolverState = Paths::resolverStateFile();
    places.resetScripts = {Paths::resetIpv6Script()};
    places.ownerProcesses = UserProcesses::of;
    return places;
}

std::string TunnelTraces::ownerText(uid_t uid) {
    return std::to_string(uid) + "\n";
}

std::optional<uid_t> TunnelTraces::readOwner(const fs::path& ownerFile) {
    return readOwnerRecord(ownerFile).uid;
}

TunnelTraces::OwnerRecord TunnelTraces::readOwnerRecord(const fs::path& ownerFile) {
    auto failed = [](int error) { return OwnerRecord{std::nullopt, {error, std::generic_category()}}; };
    if (ownerFile.empty()) {
        return {};
    }
    // O_NOFOLLOW makes a link at the name fail with ELOOP; O_NONBLOCK keeps a pipe there from
    // blocking the open.
    const int fd = ::open(ownerFile.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // A link at the name is no record; a record that cannot be opened is not known.
        return errno == ENOENT || errno == ENOTDIR || errno == ELOOP ? OwnerRecord{} : failed(errno);
    }
    struct stat st {};
    char text[16];
    ssize_t size = -1;
    int error = 0;
    if (::fstat(fd, &st) != 0) {
        error = errno;
    } else if (S_ISREG(st.st_mode) && st.st_uid == 0) {
        // Only root writes the record; anything else is no record at all.
        size = ::read(fd, text, sizeof text);
        error = size < 0 ? errno : 0;
    }
    ::close(fd);
    if (error != 0) {
        return failed(error);
    }
    // A record is one to ten digits and a line feed, taken from a single read of at most 16 bytes:
    // "1001\n" gives size 5 and uid 1001, while a longer file, an empty one, or one never read
    // (size still -1) is no record.
    if (size < 2 || size > 11 || text[size - 1] != '\n') {
        return {};
    }
    unsigned long long uid = 0;
    for (ssize_t i = 0; i + 1 < size; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return {};
        }
        uid = uid * 10 + static_cast<unsigned>(text[i] - '0');
    }
    // The all-ones uid_t value is refused, as is any larger number ten digits can spell.
    if (uid >= static_cast<uid_t>(-1)) {
        return {};
    }
    return {static_cast<uid_t>(uid), {}};
}

TunnelTraces::Ownership TunnelTraces::ownership(const Places& places, const LinkLookupFunction& lookup) {
    using State = Ownership::State;
    if (places.interfacePresent) {
        if (!places.interfacePresent()) {
            return {State::noTunnel, 0, {}};
        }
    } else {
        const std::string name = places.runFile.stem().string();
        const LinkLookup link = lookup(name);
        // Without the hook the lookup decides, and a failed lookup is reported as unknown with its
        // reason rather than taken for absent.
        if (link.unknown()) {
            return {State::unknown, 0, link.describe(name)};
        }
        if (link.absent()) {
            return {State::noTunnel, 0, {}};
        }
    }
    const OwnerRecord record = readOwnerRecord(places.ownerFile);
    if (record.error) {
        return {State::unknown, 0,
                "cannot read " + places.ownerFile.string() + ": " + record.error.message()};
    }
    if (!record.uid) {
        return {State::ownerless, 0, {}};
    }
    return {State::owned, *record.uid, {}};
}

std::optional<uid_t> TunnelTraces::liveOwner(const Places& places) {
    if (!interfacePresent(places)) {
        return std::nullopt;
    }
    return readOwner(places.ownerFile);
}

std::string TunnelTraces::Verdict::whose() const {
    if (owner) {
        return "another user of this computer (uid " + std::to_string(*owner) + ")";
    }
    return "no user of this computer: it has no owner record, so it was not brought up through "
           "HalvernHelper, and only root may take it down";
}

std::string TunnelTraces::Verdict::abandonedBy() const {
    return "the tunnel of another user of this computer (uid " + std::to_string(owner.value_or(0)) +
           "), who has no process left on it";
}

TunnelTraces::Verdict TunnelTraces::judge(uid_t caller, const Places& places) {
    Verdict verdict;
    if (interfacePresent(places)) {
        verdict.owner = readOwner(places.ownerFile);
        // An empty optional never equals the caller, so a live tunnel without a valid record is
        // always judged another user's.
        if (verdict.owner != caller) {
            verdict.trace = places.ownerFile;
            // Root (uid 0) is never taken as gone, and only a certain "none" from ownerProcesses
            // counts; unknown or an unset hook leaves the owner present.
            verdict.ownerGone = verdict.owner && *verdict.owner != 0 && places.ownerProcesses &&
                                places.ownerProcesses(*verdict.owner) == UserProcesses::Presence::none;
            verdict.finding = verdict.ownerGone ? Finding::leftBehind : Finding::anotherUsersTunnel;
            return verdict;
        }
    }
    // Traces are checked in this order and the first one found is reported; when none is found the
    // verdict stays nothing, even for the caller's own live tunnel.
    std::vector<fs::path> traces = {places.runFile, places.ownerFile, places.resolverState};
    traces.insert(traces.end(), places.resetScripts.begin(), places.resetScripts.end());
    for (const auto& trace : traces) {
        if (present(trace)) {
            verdict.finding = Finding::leftBehind;
            verdict.trace = trace;
            return verdict;
        }
    }
    return verdict;
}

} // namespace hv
