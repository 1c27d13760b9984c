#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace hv {

// The control socket of a userspace WireGuard device (<run folder>/<interface>.sock) and its text
// protocol: one request ("get=1", "set=1" with settings), one answer that ends with a blank line.
class WireguardControlSocket {
public:
    // The socket of an interface; nothing for a name that is not one (a path, too long).
    static std::optional<std::filesystem::path> pathFor(const std::filesystem::path& runDir,
                                                        const std::string& interfaceName);
    // Whether a daemon listens on the socket (it may not have answered anyone yet).
    static bool accepting(const std::filesystem::path& socketPath);
    // Sends `request` (ending with its blank line) and returns the whole answer; nothing when the
    // socket cannot be reached or the answer does not end with "errno=0" and its blank line.
    static std::optional<std::string> exchange(const std::filesystem::path& socketPath,
                                               const std::string& request);
};

} // namespace hv
