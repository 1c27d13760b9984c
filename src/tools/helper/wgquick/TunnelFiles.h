#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace hv::wgquick {

// The files a tunnel leaves in the run folder, and the resolver state that outlives a reboot.
struct TunnelFiles {
    explicit TunnelFiles(const std::string& interfaceName);

    std::filesystem::path name;  // <if>.name: the interface, read by the unprivileged statistics reader
    std::filesystem::path owner; // <if>.owner: the uid, written by HalvernHelper before `up`
    // <if>.table: the fwmark table of a full tunnel and the families routed through it ("51820 4 6"),
    // or "-6" for IPv6 blocked there instead ("51820 4 -6"), so that `down` can undo it after the
    // interface died; then, per family whose policy rules `up` added, the priorities of its fwmark
    // rule and of its main-table suppressor ("4 32765 32764").
    std::filesystem::path table;
    std::filesystem::path socket;        // <if>.sock: a userspace daemon's, left behind when it was killed
    std::filesystem::path resolverState; // <if>.dns in the resolver's folder

    struct TableState {
        std::uint32_t table = 0;
        bool ipv4 = false;
        bool ipv6 = false;
        // IPv6 kept from leaving beside a tunnel that carries none of it: an unreachable default in
        // the table, behind the same two policy rules a routed family gets.
        bool ipv6Blocked = false;
        // Recorded before `up` adds them: `down` takes away these and no other suppressor of the main
        // table (an administrator's own tunnel has one too).
        struct RulePriorities {
            std::uint32_t fwmark = 0;
            std::uint32_t suppress = 0;
        };
        std::optional<RulePriorities> ipv4Rules, ipv6Rules;
    };
    // Nothing when there is no record or a damaged one; a StepFailure when it cannot be read.
    std::optional<TableState> readTable() const;
    static std::string tableText(const TableState& state);
};

// Writes the whole text as a file of that mode, replacing one that was there whole; a StepFailure
// when it cannot. Never follows a link planted at the name.
void writeStateFile(const std::filesystem::path& file, const std::string& text, unsigned mode);
// Removes the file when it is there, traced (a StepFailure when that fails).
void removeStateFile(const std::filesystem::path& file);

} // namespace hv::wgquick
