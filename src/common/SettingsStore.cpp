#include "common/SettingsStore.h"

#include "common/AtomicFile.h"
#include "common/Base64.h"
#include "common/Json.h"
#include "common/Log.h"
#include "common/Paths.h"
#include "common/TimeFormat.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using nlohmann::json;

namespace hv {

// On disk: bool, integer, double, text and list of text are plain JSON values; data is
// {"$data": "<base64>"} and a date is {"$date": <milliseconds since 1970>}.
namespace {
constexpr const char* kDataTag = "$data";
constexpr const char* kDateTag = "$date";

bool isTagged(const json& v, const char* tag) {
    return v.is_object() && v.size() == 1 && v.contains(tag);
}

SettingsStore::Kind kindOf(const json& v) {
    using K = SettingsStore::Kind;
    if (v.is_boolean())
        return K::Bool;
    if (v.is_number_integer())
        return K::Integer;
    if (v.is_number_float())
        return K::Double;
    if (v.is_string())
        return K::Text;
    if (v.is_array()) {
        for (auto& e : v)
            if (!e.is_string())
                return K::Other;
        return K::TextList;
    }
    if (isTagged(v, kDataTag) && v[kDataTag].is_string() && base64Decode(v[kDataTag].get<std::string>()))
        return K::Data;
    if (isTagged(v, kDateTag) && v[kDateTag].is_number_integer())
        return K::Date;
    return K::Other;
}

// Lock file beside the settings, so two processes' read-change-write cycles do not interleave.
// A link planted in its place would have us create or lock a file wherever it points: the link is
// removed (never followed) and our own file made instead.
class FileLock {
public:
    explicit FileLock(const fs::path& settings) {
        fs::path lockPath = settings;
        lockPath += ".lock";
        fd_ = open(lockPath);
        if (fd_ < 0 && errno == ELOOP && ::unlink(lockPath.c_str()) == 0) {
            logWarning("[SettingsStore] -> " + lockPath.string() +
                       " was a symbolic link; replaced by a file");
            fd_ = open(lockPath);
        }
        if (fd_ >= 0)
            ::flock(fd_, LOCK_EX);
    }
    ~FileLock() {
        if (fd_ >= 0)
            ::close(fd_);
    }

private:
    static int open(const fs::path& path) {
        return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    }

    int fd_ = -1;
};
} // namespace

SettingsStore::SettingsStore(fs::path file) : file_(std::move(file)) {
    std::lock_guard lock(mutex_);
    loadLocked(false);
}

SettingsStore& SettingsStore::standard() {
    static SettingsStore store(Paths::settingsFile());
    return store;
}

namespace {
struct FileRead {
    enum Outcome { Missing, Parsed, Unusable, Unreadable } outcome;
    json values;
    std::string problem;
};

std::string systemReason(int err) {
    return std::generic_category().message(err);
}

bool isSymlink(const fs::path& file) {
    struct stat st {};
    return ::lstat(file.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Dotfile managers keep settings.json elsewhere and link it into place. Such a link is followed only
// to a regular file of our own: another user's file would have its keys adopted and be replaced by
// our next write, and a device or FIFO could block or never end.
struct LinkTarget {
    fs::path path;       // the file the link leads to, when it may be used
    std::string problem; // why it may not
};

LinkTarget followLink(const fs::path& link) {
    std::error_code ec;
    fs::path target = fs::canonical(link, ec);
    if (ec)
        return {{}, "is a symbolic link that cannot be followed: " + ec.message()};
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0)
        return {{},
                "is a symbolic link to " + target.string() +
                    ", which cannot be examined: " + systemReason(errno)};
    if (!S_ISREG(st.st_mode))
        return {{}, "is a symbolic link to " + target.string() + ", which is not a regular file"};
    if (st.st_uid != ::geteuid())
        return {{}, "is a symbolic link to " + target.string() + ", which belongs to another user"};
    return {std::move(target), {}};
}

// Where the settings are written: through a usable link to its target, otherwise in place (a link
// that may not be followed is then replaced by our own file).
fs::path writeTarget(const fs::path& file) {
    if (!isSymlink(file))
        return file;
    LinkTarget target = followLink(file);
    return target.problem.empty() ? target.path : file;
}

// A FIFO would block the open or the read for ever and a device can be endless, so only a regular
// file of bounded size is opened at all; fstat then confirms that what was opened is that file (and,
// through a link, still our own).
FileRead readSettingsFile(const fs::path& settings) {
    fs::path file = settings;
    const bool linked = isSymlink(settings);
    if (linked) {
        LinkTarget target = followLink(settings);
        if (!target.problem.empty())
            return {FileRead::Unusable, {}, target.problem};
        file = std::move(target.path);
    }
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) {
        const int err = errno;
        if (err == ENOENT)
            return {FileRead::Missing, {}, {}};
        return {FileRead::Unusable, {}, "cannot be examined: " + systemReason(err)};
    }
    if (S_ISLNK(st.st_mode))
        return {FileRead::Unusable, {}, "is a symbolic link"};
    if (!S_ISREG(st.st_mode))
        return {FileRead::Unusable, {}, "is not a regular file"};
    if (static_cast<std::uint64_t>(st.st_size) > SettingsStore::kMaxFileSize)
        return {FileRead::Unusable,
                {},
                "is larger than " + std::to_string(SettingsStore::kMaxFileSize) + " bytes"};
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        const int err = errno;
        if (err == ELOOP)
            return {FileRead::Unusable, {}, "is a symbolic link"};
        if (err == ENOENT)
            return {FileRead::Missing, {}, {}};
        // Out of descriptors or memory says nothing about the file: keep it where it is.
        if (err == EMFILE || err == ENFILE || err == ENOMEM || err == EINTR)
            return {FileRead::Unreadable, {}, systemReason(err)};
        return {FileRead::Unusable, {}, "cannot be opened: " + systemReason(err)};
    }
    std::string text;
    std::string problem;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        problem = "is not a regular file";
    } else if (linked && st.st_uid != ::geteuid()) {
        problem = "is a symbolic link to a file of another user";
    } else {
        // The cap holds while reading too: the file may have grown since fstat.
        char buffer[65536];
        while (problem.empty()) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                problem = "cannot be read: " + systemReason(errno);
            else if (n == 0)
                break;
            else if (text.append(buffer, static_cast<std::size_t>(n)).size() > SettingsStore::kMaxFileSize)
                problem = "is larger than " + std::to_string(SettingsStore::kMaxFileSize) + " bytes";
        }
    }
    ::close(fd);
    if (!problem.empty())
        return {FileRead::Unusable, {}, problem};
    auto parsed = parseJson(text);
    if (!parsed || !parsed->is_object())
        return {FileRead::Unusable, {}, "does not hold settings"};
    return {FileRead::Parsed, std::move(*parsed), {}};
}

// Whether `values` already holds `value` under `key` (nothing = the key is absent), as the file
// would spell it: nlohmann's equality takes 1 and 1.0 for the same number, the file does not.
bool holds(const json& values, std::string_view key, const std::optional<json>& value) {
    const auto found = values.find(key);
    if (found == values.end())
        return !value;
    return value && found->dump() == value->dump();
}
} // namespace

void SettingsStore::loadLocked(bool keepOnFailure) {
    FileRead read = readSettingsFile(file_);
    const char* outcome = keepOnFailure ? "keeping the settings in memory" : "starting empty";
    switch (read.outcome) {
    case FileRead::Missing:
        values_ = json::object();
        break;
    case FileRead::Parsed:
        values_ = std::move(read.values);
        break;
    case FileRead::Unusable: {
        fs::path aside = file_;
        aside += ".corrupt-" + isoStampUtc(SystemClock::instance().now());
        std::error_code ec;
        fs::rename(file_, aside, ec);
        logWarning("[SettingsStore] -> " + file_.string() + " is not a settings file (it " + read.problem +
                   "); moved aside as " + aside.filename().string() +
                   (ec ? " (failed: " + ec.message() + ")" : std::string()) + "; " + outcome);
        if (!keepOnFailure)
            values_ = json::object();
        break;
    }
    case FileRead::Unreadable:
        logWarning("[SettingsStore] -> cannot read " + file_.string() + " (" + read.problem + "); " +
                   outcome);
        if (!keepOnFailure)
            values_ = json::object();
        break;
    }
    for (auto& [key, value] : unsaved_) {
        if (value)
            values_[key] = *value;
        else
            values_.erase(key);
    }
}

void SettingsStore::reload() {
    std::lock_guard lock(mutex_);
    loadLocked(true);
}

std::optional<std::string> SettingsStore::writeLocked() {
    const fs::path target = writeTarget(file_);
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    AtomicFile file(target, 0600, Durability::Durable);
    if (!file.ok())
        return file.failure()->what + ": " + systemReason(file.failure()->code.value());
    if (file.write(values_.dump(2) + "\n") && beforeRename_)
        beforeRename_();
    if (!file.commit())
        return "cannot write " + target.string() + ": " + systemReason(file.failure()->code.value());
    return std::nullopt;
}

SettingsStore::SaveFailureHandler SettingsStore::noteWriteLocked(const std::optional<std::string>& failure,
                                                                 SaveFailure& report) {
    if (!failure) {
        if (savingFails_)
            logInfo("[SettingsStore] -> settings are saved to " + file_.string() + " again");
        savingFails_ = false;
        unsaved_.clear();
        return {};
    }
    // One line per spell of failures: every change of a read-only folder would repeat it.
    if (!savingFails_)
        logError("[SettingsStore] -> settings cannot be saved (" + *failure +
                 "); changes are kept in memory until the app quits");
    savingFails_ = true;
    if (!firstFailure_)
        firstFailure_ = SaveFailure{file_, *failure};
    if (failureReported_ || !onSaveFailure_)
        return {};
    failureReported_ = true;
    report = *firstFailure_;
    return onSaveFailure_;
}

bool SettingsStore::change(std::string_view key, std::optional<json> value) {
    SaveFailureHandler handler;
    SaveFailure report;
    bool saved;
    {
        std::lock_guard lock(mutex_);
        std::error_code ec;
        fs::create_directories(file_.parent_path(), ec);
        FileLock fileLock(file_);
        loadLocked(true); // pick up what another process wrote since
        // Taking away what is not there, or storing what is already there, changes nothing on disk:
        // no write (and its fsyncs, which on a busy disk cost more than the whole start of the
        // window; a signed-in start stores its location, port and profile again unchanged). The
        // comparison is of the stored text, so 1 and 1.0 stay different values. A failed earlier
        // write is retried as before.
        if (!savingFails_ && holds(values_, key, value))
            return true;
        if (value)
            values_[std::string(key)] = *value;
        else
            values_.erase(std::string(key));
        unsaved_[std::string(key)] = std::move(value);
        const auto failure = writeLocked();
        saved = !failure;
        handler = noteWriteLocked(failure, report);
    }
    if (handler)
        handler(report);
    return saved;
}

bool SettingsStore::savingFails() const {
    std::lock_guard lock(mutex_);
    return savingFails_;
}

void SettingsStore::setSaveFailureHandler(SaveFailureHandler handler) {
    SaveFailure report;
    {
        std::lock_guard lock(mutex_);
        onSaveFailure_ = std::move(handler);
        if (!firstFailure_ || failureReported_ || !onSaveFailure_)
            return;
        failureReported_ = true;
        report = *firstFailure_;
        handler = onSaveFailure_;
    }
    handler(report);
}

const json* SettingsStore::findLocked(std::string_view key) const {
    auto it = values_.find(key);
    return it == values_.end() ? nullptr : &*it;
}

bool SettingsStore::contains(std::string_view key) const {
    std::lock_guard lock(mutex_);
    return findLocked(key) != nullptr;
}

SettingsStore::Kind SettingsStore::kind(std::string_view key) const {
    std::lock_guard lock(mutex_);
    const json* v = findLocked(key);
    return v ? kindOf(*v) : Kind::Absent;
}

std::vector<std::string> SettingsStore::keys() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (auto& [k, v] : values_.items())
        out.push_back(k);
    return out;
}

std::optional<bool> SettingsStore::boolean(std::string_view key) const {
    std::lock_guard lock(mutex_);
    const json* v = findLocked(key);
    return v && v->is_boolean() ? std::optional(v->get<bool>()) : std::nullopt;
}

std::optional<std::int64_t> SettingsStore::integer(std::string_view key) const {
    std::lock_guard lock(mutex_);
    const json* v = findLocked(key);
    if (!v || !v->is_number_integer() || (v->is_number_unsigned() && v->get<std::uint64_t>() > INT64_MAX))
        return std::nullopt;
    return v->get<std::int64_t>();
}

std::optional<double> SettingsStore::real(std::string_view key) const {
    std::lock_guard lock(mutex_);
    const json* v = findLocked(key);
    return v && v->is_number_float() ? std::optional(v->get<double>()) : std::nullopt;
}

std::optional<std::string> SettingsStore::text(std::string_view key) const {
    std::lock_guard lock(mutex_);
    const json* v = findLocked(key);
    return v && v->is_string() ? std::optional(v->get<std::string>()) : std::nullopt;
}

std::optional<SettingsStore::Bytes> SettingsStore::data(std::string_view key) const {
    std::lock_guard lock(mutex_);
    const json* v = findLocked(key);
    if (!v || kindOf(*v) != Kind::Data)
        return std::nullopt;
    auto raw = base64Decode((*v)[kDataTag].get<std::string>());
    return Bytes(raw->begin(), raw->end());
}

std::optional<TimePoint> SettingsStore::date(std::string_view key) const {
    std::lock_guard lock(mutex_);
    const json* v = findLocked(key);
    if (!v || kindOf(*v) != Kind::Date)
        return std::nullopt;
    return TimePoint(std::chrono::milliseconds((*v)[kDateTag].get<std::int64_t>()));
}

std::optional<std::vector<std::string>> SettingsStore::textList(std::string_view key) const {
    std::lock_guard lock(mutex_);
    const json* v = findLocked(key);
    if (!v || kindOf(*v) != Kind::TextList)
        return std::nullopt;
    return v->get<std::vector<std::string>>();
}

bool SettingsStore::set(std::string_view key, bool value) {
    return change(key, json(value));
}
bool SettingsStore::setInteger(std::string_view key, std::int64_t value) {
    return change(key, json(value));
}
bool SettingsStore::set(std::string_view key, double value) {
    return change(key, json(value));
}
bool SettingsStore::set(std::string_view key, std::string value) {
    return change(key, json(std::move(value)));
}
bool SettingsStore::set(std::string_view key, const Bytes& value) {
    return change(key, json{{kDataTag, base64Encode(value)}});
}
bool SettingsStore::set(std::string_view key, TimePoint value) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(value.time_since_epoch()).count();
    return change(key, json{{kDateTag, static_cast<std::int64_t>(ms)}});
}
bool SettingsStore::set(std::string_view key, const std::vector<std::string>& value) {
    return change(key, json(value));
}
bool SettingsStore::remove(std::string_view key) {
    return change(key, std::nullopt);
}

void SettingsStore::setBeforeRenameHookForTesting(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    beforeRename_ = std::move(hook);
}

} // namespace hv
