#include "common/SettingsStore.h"

#include "common/Base64.h"
#include "common/Log.h"
#include "common/Paths.h"
#include "common/TimeFormat.h"

#include <fcntl.h>
#include <fstream>
#include <sstream>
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
class FileLock {
public:
    explicit FileLock(const fs::path& settings) {
        fs::path lockPath = settings;
        lockPath += ".lock";
        fd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ >= 0)
            ::flock(fd_, LOCK_EX);
    }
    ~FileLock() {
        if (fd_ >= 0)
            ::close(fd_);
    }

private:
    int fd_ = -1;
};
} // namespace

SettingsStore::SettingsStore(fs::path file) : file_(std::move(file)) {
    std::lock_guard lock(mutex_);
    loadLocked();
}

SettingsStore& SettingsStore::standard() {
    static SettingsStore store(Paths::settingsFile());
    return store;
}

void SettingsStore::loadLocked() {
    values_ = json::object();
    std::ifstream in(file_, std::ios::binary);
    if (!in)
        return; // no file yet: empty store
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string text = buffer.str();
    in.close();
    json parsed = json::parse(text, nullptr, false);
    if (!parsed.is_discarded() && parsed.is_object()) {
        values_ = std::move(parsed);
        return;
    }
    fs::path aside = file_;
    aside += ".corrupt-" + isoStampUtc(SystemClock::instance().now());
    std::error_code ec;
    fs::rename(file_, aside, ec);
    logWarning("[SettingsStore] -> " + file_.string() + " is not a settings file; moved aside as " +
               aside.filename().string() + (ec ? " (failed: " + ec.message() + ")" : std::string()) +
               "; starting empty");
}

void SettingsStore::reload() {
    std::lock_guard lock(mutex_);
    loadLocked();
}

bool SettingsStore::writeLocked() {
    const fs::path dir = file_.parent_path();
    std::error_code ec;
    fs::create_directories(dir, ec);
    std::string tmpl = (dir / ("." + file_.filename().string() + ".tmp-XXXXXX")).string();
    int fd = ::mkstemp(tmpl.data());
    if (fd < 0) {
        logError("[SettingsStore] -> cannot create a temporary file in " + dir.string());
        return false;
    }
    const std::string text = values_.dump(2) + "\n";
    bool ok = ::fchmod(fd, 0600) == 0;
    for (std::size_t done = 0; ok && done < text.size();) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        done += ok ? static_cast<std::size_t>(n) : 0;
    }
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok && beforeRename_)
        beforeRename_();
    ok = ok && ::rename(tmpl.c_str(), file_.c_str()) == 0;
    if (!ok) {
        ::unlink(tmpl.c_str());
        logError("[SettingsStore] -> cannot write " + file_.string());
        return false;
    }
    // The rename itself must survive a power cut too.
    int dirFd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

bool SettingsStore::change(std::string_view key, std::optional<json> value) {
    std::lock_guard lock(mutex_);
    std::error_code ec;
    fs::create_directories(file_.parent_path(), ec);
    FileLock fileLock(file_);
    loadLocked(); // pick up what another process wrote since
    if (value)
        values_[std::string(key)] = std::move(*value);
    else
        values_.erase(std::string(key));
    return writeLocked();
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
