#pragma once

#include <filesystem>

namespace hv {

// Whether the file system holding `path` (or the nearest folder above it that exists) has less room
// left for the user's files than a small file needs. Asked after a write failed, it tells a full
// disk from the other reasons, so that a user is told to free space rather than shown a symptom.
bool isDiskFull(const std::filesystem::path& path);

} // namespace hv
