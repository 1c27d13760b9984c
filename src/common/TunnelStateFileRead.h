#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

namespace hv {

// One of the small files a tunnel's root steps keep (a state record, the resolver and its backup, an
// owner record), read whole. "Not there" is told apart from "could not be read": a root step that
// took a file it could not open (no descriptor left, no memory, a folder or a pipe at its name) for
// an absent one would drop what only that file remembers.
struct TunnelStateFileRead {
    std::optional<std::string> text; // the whole file; nothing when absent or unreadable
    std::error_code error;           // why it could not be read; none when read or absent

    bool absent() const { return !text && !error; }
    bool failed() const { return static_cast<bool>(error); }
    // "cannot read <file>: <reason>", for a failure's message.
    std::string describe(const std::filesystem::path& file) const;

    // Larger than any file of a tunnel's: a bigger one is not one of ours and is not read.
    static constexpr std::size_t kLimit = 1 << 20;
};

// Follows a symbolic link at the name (the resolver may be one); what it leads to must be a regular
// file. A name whose folder is not there counts as absent.
TunnelStateFileRead readTunnelStateFile(const std::filesystem::path& file,
                                        std::size_t limit = TunnelStateFileRead::kLimit);

// The reads of a root step, so that a test can make one of them fail as the machine would.
using TunnelStateFileReader = std::function<TunnelStateFileRead(const std::filesystem::path& file)>;

} // namespace hv
