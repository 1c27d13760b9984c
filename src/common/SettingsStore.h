#pragma once

#include "common/Clock.h"

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hv {

// The user's settings ("user defaults"): a typed JSON file written atomically (temporary file in the
// same folder, fsync, rename), mode 0600. Every change is written at once. Thread-safe.
//
// A value has one kind. Getters give nothing both when a key is missing and when it holds another
// kind; kind()/contains() tell the two apart ("missing", "not a Bool" and "false" stay distinct).
//
// A file that does not parse is moved aside as "settings.json.corrupt-<time>" with a warning and
// the store starts empty. Keys this version does not understand are kept as they are.
//
// Each change re-reads the file before writing it, so two processes sharing the file (the app and
// the updater) do not undo each other's keys.
class SettingsStore {
public:
    using Bytes = std::vector<std::uint8_t>;
    enum class Kind { Absent, Bool, Integer, Double, Text, Data, Date, TextList, Other };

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

    // Re-reads the file (changes made by another process become visible).
    void reload();

    // Tests only: runs between writing the temporary file and renaming it into place.
    void setBeforeRenameHookForTesting(std::function<void()> hook);

private:
    bool setInteger(std::string_view key, std::int64_t value);
    bool change(std::string_view key, std::optional<nlohmann::json> value);
    void loadLocked();
    bool writeLocked();
    const nlohmann::json* findLocked(std::string_view key) const;

    std::filesystem::path file_;
    mutable std::mutex mutex_;
    nlohmann::json values_ = nlohmann::json::object();
    std::function<void()> beforeRename_;
};

} // namespace hv
