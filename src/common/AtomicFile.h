#pragma once

#include "common/UniqueFd.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <system_error>

namespace hv {

// Whether a replaced file must survive a power cut. Durable syncs the file and its folder before
// the new file counts as written; Volatile leaves that to the kernel, for files no reboot keeps
// anyway and whose writer should not wait for the disk.
enum class Durability { Volatile, Durable };

struct FileWriteError {
    std::error_code code;
    std::string what; // the step that failed and its file, without the reason

    // `what` followed by the reason, for a log line or a message.
    std::string describe() const { return what + ": " + code.message(); }
};

// The next version of a file. It is written under a fresh name beside the file and put in its
// place whole by commit(), so a reader sees the old file or the new one, never half of one. Until
// then it is private to the owner (0600); it gets its mode on commit, whatever the umask. Dropped
// without commit(), or on any failure, it leaves no trace and the old file as it was.
class AtomicFile {
public:
    AtomicFile(std::filesystem::path target, mode_t mode, Durability durability);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // The first failure; nothing while every step so far succeeded.
    const std::optional<FileWriteError>& failure() const { return failure_; }
    bool ok() const { return !failure_; }
    // Where the new contents are until commit(), for a reader that checks them first (a checksum).
    const std::filesystem::path& temporaryPath() const { return temporary_; }
    // For a writer that must also seek (an archive patches its headers): what it writes through
    // the descriptor is its own to check.
    int descriptor() const { return fd_.get(); }

    bool write(std::string_view bytes);
    // Replaces the target by the new file. A symbolic link at the target is replaced, never
    // followed: the caller resolves a link it means to write through.
    bool commit();
    void discard();

private:
    bool fail(int error, std::string what);

    std::filesystem::path target_;
    std::filesystem::path temporary_;
    mode_t mode_;
    Durability durability_;
    UniqueFd fd_;
    std::optional<FileWriteError> failure_;
};

// The whole file in one call: nothing when `bytes` are at `path` with `mode`.
std::optional<FileWriteError> writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                                                  mode_t mode, Durability durability);

} // namespace hv
