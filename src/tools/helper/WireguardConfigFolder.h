#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace hv {

// The folder that holds hv0.conf (/etc/halvern) and what the helper trusts in it. The
// configuration file carries the private key and is what wg-quick runs as root, so the folder is
// root's alone (0700) and the file is written 0600. An earlier version could leave the folder open to
// everyone; every run puts its owner and mode right again, and a configuration file found there that
// this helper did not write is never handed to wg-quick.
class WireguardConfigFolder {
public:
    static constexpr unsigned kFolderMode = 0700;
    static constexpr unsigned kFileMode = 0600;
    static constexpr unsigned kParentMode = 0755;

    explicit WireguardConfigFolder(std::filesystem::path folder);

    const std::filesystem::path& path() const { return folder_; }

    // Makes an existing folder root:root 0700. Nothing when it is missing; the reason when it is
    // something else than a folder (a symbolic link, say) or cannot be changed.
    std::optional<std::string> repair() const;
    // Creates the folder when missing (missing parents 0755, whatever the umask), then repairs it.
    std::optional<std::string> prepare() const;

    // Whether `file` is a configuration this helper could have written: a regular file (not a link)
    // owned by root, writable by nobody else, within the size limit, that passes the checker. The
    // reason when it is not; nothing when it is (or when there is no file at all).
    static std::optional<std::string> untrustedReason(const std::filesystem::path& file);

private:
    std::filesystem::path folder_;
};

} // namespace hv
