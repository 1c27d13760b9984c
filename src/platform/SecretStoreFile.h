#pragma once
// Secrets as files: one per key, mode 0600, in a folder of mode 0700 owned by the user; written
// atomically (temporary file in the same folder, fsync, rename). A folder or file that another user
// owns, or that others may read, is refused rather than used.

#include "platform/SecretStore.h"

#include <filesystem>
#include <mutex>

namespace hv {

class SecretStoreFile final : public SecretStore {
public:
    explicit SecretStoreFile(std::filesystem::path folder);

    // <dataHome>/Halvern/secrets
    static std::filesystem::path defaultFolder();

    std::optional<std::string> get(std::string_view key) override;
    bool set(std::string_view key, std::string_view value) override;
    bool remove(std::string_view key) override;

    const std::filesystem::path& folder() const { return folder_; }
    // The file that holds `key` (key texts outside [A-Za-z0-9._-] are hex-encoded).
    std::filesystem::path fileFor(std::string_view key) const;

private:
    bool ensureFolder();

    std::filesystem::path folder_;
    std::mutex mutex_;
};

} // namespace hv
