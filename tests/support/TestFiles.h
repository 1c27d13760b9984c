#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <vector>

// The small file work of tests: fixtures written, results read back.

namespace hv::testing {

// The whole file as it is on disk. A file that cannot be read reads as empty: the check that
// follows says what was missing.
inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The names in a folder, sorted; none when there is no such folder.
inline std::vector<std::string> folderEntries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The last `bytes` of a file (all of a shorter one): a log's tail for a failure's report.
inline std::string readFileTail(const std::filesystem::path& path, std::size_t bytes) {
    const std::string text = readFile(path);
    return text.substr(text.size() > bytes ? text.size() - bytes : 0);
}

// Every file directly in `folder` in the order of their names, one after another (a program's log
// files); empty when there is no such folder.
inline std::string readFolder(const std::filesystem::path& folder) {
    std::string all;
    for (const auto& name : folderEntries(folder))
        all += readFile(folder / name);
    return all;
}

// The permission bits of the path itself (a link is not followed); none when nothing is there, which
// the check that follows then shows.
inline mode_t modeOf(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

// Writes the whole file, making the folders above it first.
inline void writeFile(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// The same, the file then given exactly `mode`.
inline void writeFile(const std::filesystem::path& path, const std::string& content,
                      std::filesystem::perms mode) {
    writeFile(path, content);
    std::filesystem::permissions(path, mode);
}

// A /bin/sh script of `body`, runnable by its owner unless `mode` says otherwise: the stand-in
// programs tests put where a real one would be run.
inline void writeScript(const std::filesystem::path& path, const std::string& body,
                        std::filesystem::perms mode = std::filesystem::perms::owner_all) {
    writeFile(path, "#!/bin/sh\n" + body + "\n", mode);
}

} // namespace hv::testing
