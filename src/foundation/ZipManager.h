#pragma once
// Writes a folder into a ZIP archive, the folder itself as the archive's top entry and every entry
// stored without compression. The archive (mode 0600; its folders 0700, its files 0600) is written in
// a private folder beside its target and renamed into place, so a failed run leaves whatever was at
// the target untouched.

#include <filesystem>
#include <optional>
#include <string>

namespace hv {

class ZipManager {
public:
    // Zips `source` into `destination` (joined with `fileName` when given). Returns the error text on
    // failure, after logging it; nothing on success. Symbolic links inside the folder are left out.
    static std::optional<std::string> zipItem(const std::filesystem::path& source,
                                              const std::filesystem::path& destination,
                                              const std::optional<std::string>& fileName = std::nullopt);
};

} // namespace hv
