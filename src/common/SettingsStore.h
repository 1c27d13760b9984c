#pragma once

#include "common/Clock.h"

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hv {

// The user's settings ("user defaults"): a typed JSON file written atomically (temporary file in the
// same folder, fsync, rename), mode 0600. Every change is written at once; storing what a key already
// holds, or removing a key that is absent, is no change and writes nothing. Thread-safe.
//
// A value has one kind. Getters give nothing both when a key is missing and when it holds another
// kind; kind()/contains() tell the two apart ("missing", "not a Bool" and "false" stay distinct).
//
// Only a regular file of at most kMaxFileSize bytes is read. A symbolic link to a regular file of the
// user's own (a dotfile manager's) is read and written through, the link kept: the new file is made in
// the target's folder and renamed onto the target. Anything else in its place (a file that does not
// parse, a link to another user's file or to anything but a regular file, a FIFO, a device, a folder,
// a file that is too large or cannot be opened) is moved aside as "settings.json.corrupt-<time>" with
// a warning and the store starts empty. Keys this version does not understand are kept as they are.
//
// Each change re-reads the file before writing it, so two processes sharing the file (the app and
// the updater) do not undo each other's keys. A change whose write failed stays in memory and is laid
// over every later re-read, so an unwritable folder loses nothing for the rest of the run; the next
// write that succeeds saves all of them.
class SettingsStore {
public:
    using Bytes = std::vector<std::uint8_t>;
    enum class Kind { Absent, Bool, Integer, Double, Text, Data, Date, TextList, Other };
    static constexpr std::size_t kMaxFileSize = 4 * 1024 * 1024;

    // Why the settings could not be saved, for the one message the user gets about it.
    struct SaveFailure {
        std::filesystem::path file;
        std::string reason; // the system's words, e.g. "Permission denied"
    };
    using SaveFailureHandler = std::function<void(const SaveFailure&)>;

    explicit SettingsStore(std::filesystem::path file);

    // The process-wide store on Paths::settingsFile(), opened on first use.
    static SettingsStore& standard();

    const std::filesystem::path& file() const { return file_; }

    bool contains(std::string_view key) const;
    Kind kind(std::string_view key) const;
    std::vector<std::string> keys() const;

    std::optional<bool> boolean(std::string_view key) const;
    std::optional<std::int64_t> integer(std::string_view key) const;
    std::optional<double> real(std::string_view key) const;
    std::optional<std::string> text(std::string_view key) const;
    std::optional<Bytes> data(std::string_view key) const;
    std::optional<TimePoint> date(std::string_view key) const;
    std::optional<std::vector<std::string>> textList(std::string_view key) const;

    // Each returns whether the change reached the disk (the value is kept in memory either way).
    bool set(std::string_view key, bool value);
    template <std::integral T>
    requires(!std::same_as<T, bool>) bool set(std::string_view key, T value) {
        return setInteger(key, static_cast<std::int64_t>(value));
    }
    bool set(std::string_view key, double value);
    bool set(std::string_view key, std::string value);
    bool set(std::string_view key, const char* value) { return set(key, std::string(value)); }
    bool set(std::string_view key, const Bytes& value);
    bool set(std::string_view key, TimePoint value);
    bool set(std::string_view key, const std::vector<std::string>& value);
    bool remove(std::string_view key);

    // Re-reads the file (changes made by another process become visible; unsaved changes of this
    // store stay).
    void reload();

    // Whether the latest write failed (changes are then held in memory only).
    bool savingFails() const;

    // The application's way to tell the user, once per run, that settings cannot be saved. The
    // handler is called at most once in the store's life: at the first failed write, or at once here
    // when a write has already failed. It runs on the thread that made the change, outside the
    // store's lock (it may read the store); post to the main thread from it to show anything.
    // An empty handler removes it.
    void setSaveFailureHandler(SaveFailureHandler handler);

    // Tests only: runs between writing the temporary file and renaming it into place.
    void setBeforeRenameHookForTesting(std::function<void()> hook);

private:
    bool setInteger(std::string_view key, std::int64_t value);
    bool change(std::string_view key, std::optional<nlohmann::json> value);
    // Reads the file into values_; `keepOnFailure` keeps the values in memory when the file was
    // there but could not be used. Unsaved changes are laid over the result.
    void loadLocked(bool keepOnFailure);
    // The failure's reason, or nothing when the values reached the disk.
    std::optional<std::string> writeLocked();
    // Returns the handler to call (outside the lock) when this failure is the first one to report.
    SaveFailureHandler noteWriteLocked(const std::optional<std::string>& failure, SaveFailure& report);
    const nlohmann::json* findLocked(std::string_view key) const;

    std::filesystem::path file_;
    mutable std::mutex mutex_;
    nlohmann::json values_ = nlohmann::json::object();
    // Changes whose write has not reached the disk yet: a value, or nothing for a removal.
    std::map<std::string, std::optional<nlohmann::json>, std::less<>> unsaved_;
    bool savingFails_ = false;
    std::optional<SaveFailure> firstFailure_;
    bool failureReported_ = false;
    SaveFailureHandler onSaveFailure_;
    std::function<void()> beforeRename_;
};

} // namespace hv
