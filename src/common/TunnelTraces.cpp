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
    return !path.empty() && fs::exists(fs::symlink_status(path, ec));
}

} // namespace

bool TunnelTraces::interfacePresent(const Places& places) {
    if (places.interfacePresent) {
        return places.interfacePresent();
    }
    const std::string name = places.runFile.stem().string();
    return !name.empty() && ::if_nametoindex(name.c_str()) != 0;
}

TunnelTraces::Places TunnelTraces::Places::system() {
    Places places;
    places.runFile = Paths::wireguardRunFile();
    places.ownerFile = Paths::wireguardOwnerFile();
    places.resolverState = Paths::resolverStateFile();
    places.resetScripts = {Paths::resetIpv6Script()};
    return places;
}

std::string TunnelTraces::ownerText(uid_t uid) {
    return std::to_string(uid) + "\n";
}

std::optional<uid_t> TunnelTraces::readOwner(const fs::path& ownerFile) {
    if (ownerFile.empty()) {
        return std::nullopt;
    }
    const int fd = ::open(ownerFile.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat st {};
    char text[16];
    ssize_t size = -1;
    // Only root writes the record; anything else is no record at all.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == 0) {
        size = ::read(fd, text, sizeof text);
    }
    ::close(fd);
    if (size < 2 || size > 11 || text[size - 1] != '\n') {
        return std::nullopt;
    }
    unsigned long long uid = 0;
    for (ssize_t i = 0; i + 1 < size; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return std::nullopt;
        }
        uid = uid * 10 + static_cast<unsigned>(text[i] - '0');
    }
    if (uid >= static_cast<uid_t>(-1)) {
        return std::nullopt;
    }
    return static_cast<uid_t>(uid);
}

std::optional<uid_t> TunnelTraces::liveOwner(const Places& places) {
    if (!interfacePresent(places)) {
        return std::nullopt;
    }
    return readOwner(places.ownerFile);
}

TunnelTraces::Verdict TunnelTraces::judge(uid_t caller, const Places& places) {
    Verdict verdict;
    verdict.owner = liveOwner(places);
    if (verdict.owner && *verdict.owner != caller) {
        verdict.finding = Finding::anotherUsersTunnel;
        verdict.trace = places.ownerFile;
        return verdict;
    }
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
