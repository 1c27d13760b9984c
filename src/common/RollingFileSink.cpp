#include "common/RollingFileSink.h"

#include "common/TimeFormat.h"

#include <algorithm>
#include <ctime>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace hv {

namespace {
constexpr std::size_t kStampLength = 24; // yyyy-MM-dd--HH-mm-ss-SSS

// Logs tell what the user did and where they connected from: only the user may read them. Every
// folder made on the way is private, and the log folder is made so even when an earlier version
// left it open to others.
void makePrivateFolder(const fs::path& folder) {
    fs::path partial;
    for (const auto& part : folder) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
            return;
    }
    struct stat st {};
    if (::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 077) != 0)
        ::chmod(folder.c_str(), 0700);
}

std::string stamp(TimePoint t) {
    CivilTime c = civilTime(t, true);
    return fmt::format("{:04}-{:02}-{:02}--{:02}-{:02}-{:02}-{:03}", c.year, c.month, c.day, c.hour, c.minute,
                       c.second, c.millisecond);
}
} // namespace

RollingFileSink::RollingFileSink(Options options) : options_(std::move(options)) {
    if (!options_.clock)
        options_.clock = &SystemClock::instance();
    options_.maxFiles = std::max<std::size_t>(options_.maxFiles, 1);
}

RollingFileSink::~RollingFileSink() {
    closeFile();
}

std::optional<fs::path> RollingFileSink::currentFile() {
    std::lock_guard lock(mutex_);
    if (!file_)
        return std::nullopt;
    return path_;
}

std::optional<fs::path> RollingFileSink::openNow() {
    std::lock_guard lock(mutex_);
    if (!ensureOpen(0))
        return std::nullopt;
    return path_;
}

std::optional<TimePoint> RollingFileSink::timeFromName(const std::string& name) const {
    const std::string head = options_.filePrefix + " ";
    if (name.size() < head.size() + kStampLength + 4 || name.compare(0, head.size(), head) != 0 ||
        !name.ends_with(".log"))
        return std::nullopt;
    std::tm tm{};
    int ms = 0;
    const std::string s = name.substr(head.size(), kStampLength);
    if (std::sscanf(s.c_str(), "%4d-%2d-%2d--%2d-%2d-%2d-%3d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                    &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &ms) != 7)
        return std::nullopt;
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    return TimePoint(std::chrono::seconds(timegm(&tm))) + std::chrono::milliseconds(ms);
}

void RollingFileSink::closeFile() {
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
}

bool RollingFileSink::openFile() {
    closeFile();
    makePrivateFolder(options_.folder);
    const TimePoint now = options_.clock->now();
    const std::string base = options_.filePrefix + " " + stamp(now);
    for (int n = 1; n < 1000; ++n) {
        fs::path candidate = options_.folder / (n == 1 ? base + ".log" : fmt::format("{} {}.log", base, n));
        int fd =
            ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        file_ = ::fdopen(fd, "a");
        if (!file_) {
            ::close(fd);
            return false;
        }
        path_ = candidate;
        openedAt_ = now;
        size_ = 0;
        pruneOldFiles();
        return true;
    }
    return false;
}

void RollingFileSink::pruneOldFiles() {
    std::vector<std::pair<TimePoint, fs::path>> files;
    std::error_code ec;
    for (auto it = fs::directory_iterator(options_.folder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        if (auto t = timeFromName(it->path().filename().string()); t && it->is_regular_file(ec))
            files.emplace_back(*t, it->path());
    }
    if (files.size() <= options_.maxFiles)
        return;
    std::sort(files.begin(), files.end());
    std::size_t excess = files.size() - options_.maxFiles;
    for (auto& [t, p] : files) {
        if (excess == 0)
            break;
        if (p == path_)
            continue;
        fs::remove(p, ec);
        --excess;
    }
}

bool RollingFileSink::ensureOpen(std::size_t incoming) {
    const TimePoint now = options_.clock->now();
    if (file_) {
        struct stat st {};
        const bool gone = ::stat(path_.c_str(), &st) != 0;
        const bool old = now - openedAt_ >= options_.maxAge;
        const bool full = size_ > 0 && size_ + incoming > options_.maxBytes;
        if (!gone && !old && !full)
            return true;
        return openFile();
    }
    // First message: continue the newest file of the folder while it is within the limits.
    std::optional<std::pair<TimePoint, fs::path>> newest;
    std::error_code ec;
    for (auto it = fs::directory_iterator(options_.folder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        auto t = timeFromName(it->path().filename().string());
        if (t && it->is_regular_file(ec) && (!newest || std::pair(*t, it->path()) > *newest))
            newest = std::pair(*t, it->path());
    }
    if (newest && now - newest->first < options_.maxAge && now >= newest->first) {
        std::uint64_t size = fs::file_size(newest->second, ec);
        if (!ec && (size == 0 || size + incoming <= options_.maxBytes)) {
            // Never waits: the folder may be someone else's (a root helper logs into its caller's),
            // whose lease on the file would hold the open, and the caller's step with it, until the
            // lease is broken. A file that would make us wait is left for a new one.
            int fd =
                ::open(newest->second.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
            if (fd >= 0) {
                makePrivateFolder(options_.folder);
                ::fchmod(fd, 0600); // an earlier version made its files readable by everyone
                if ((file_ = ::fdopen(fd, "a"))) {
                    path_ = newest->second;
                    openedAt_ = newest->first;
                    size_ = size;
                    return true;
                }
                ::close(fd);
            }
        }
    }
    return openFile();
}

void RollingFileSink::sink_it_(const spdlog::details::log_msg& msg) {
    spdlog::memory_buf_t line;
    formatter_->format(msg, line);
    if (!ensureOpen(line.size()))
        return; // nowhere to write; the other sinks still get the message
    size_ += std::fwrite(line.data(), 1, line.size(), file_);
    // Lines reach the file at once: a crash must not take the last lines with it.
    std::fflush(file_);
}

void RollingFileSink::flush_() {
    if (file_)
        std::fflush(file_);
}

} // namespace hv
