/*
 * Names each tunnel's files in the run folder and the resolver state folder, and reads and writes
 * the .table record whose layout the header gives. readTable parses that record within tight
 * bounds and takes anything malformed for no record, while tableText writes it. writeStateFile and
 * removeStateFile trace each step and turn a failure into a StepFailure through failStep.
 */
#include "tools/helper/wgquick/TunnelFiles.h"

#include "common/AtomicFile.h"
#include "common/TunnelStateFileRead.h"
#include "common/TunnelStateFileRemoval.h"
#include "tools/helper/wgquick/StepTrace.h"
#include "tools/helper/wgquick/TunnelPaths.h"

#include <charconv>
#include <sstream>
#include <string_view>

namespace fs = std::filesystem;

namespace hv::wgquick {

// Every path comes from the interface name alone, unchecked here: "hv0" gives
// /var/run/wireguard/hv0.table.
TunnelFiles::TunnelFiles(const std::string& interfaceName)
    : name(fs::path(kRunDir) / (interfaceName + ".name")),
      owner(fs::path(kRunDir) / (interfaceName + ".owner")),
      table(fs::path(kRunDir) / (interfaceName + ".table")),
      socket(fs::path(kRunDir) / (interfaceName + ".sock")),
      resolverState(fs::path(kResolverStateDir) / (interfaceName + ".dns")) {}

namespace {

// "<digits>" of a uint32 at `rest`, moving it past them.
bool readNumber(const char*& rest, const char* end, std::uint32_t& value) {
    // For an unsigned value, from_chars takes no sign or leading blank. No digits, or a value
    // above UINT32_MAX, fails and leaves `rest` where it was.
    auto [next, error] = std::from_chars(rest, end, value);
    if (error != std::errc()) {
        return false;
    }
    rest = next;
    return true;
}

} // namespace

std::optional<TunnelFiles::TableState> TunnelFiles::readTable() const {
    const TunnelStateFileRead record = readTunnelStateFile(table, 4096);
    if (record.failed()) {
        // A read error fails the step rather than passing for "no record".
        failStep("read " + table.string(), record.error.message());
    }
    if (!record.text) {
        return std::nullopt;
    }
    std::istringstream lines(*record.text);
    std::string text;
    // 20 characters hold the longest first line tableText writes: "4294967295 4 6 -6" is 17.
    if (!std::getline(lines, text) || text.size() > 20) {
        return std::nullopt;
    }
    TableState state;
    const char* rest = text.data();
    const char* end = text.data() + text.size();
    // Table 0 is refused as a damaged record.
    if (!readNumber(rest, end, state.table) || state.table == 0) {
        return std::nullopt;
    }
    while (rest < end) {
        // " -6" is tried before the one-digit form, which would refuse its '-': in "51820 4 -6", "
        // 4" sets ipv4, then " -6" sets ipv6Blocked.
        if (end - rest >= 3 && std::string_view(rest, 3) == " -6") {
            state.ipv6Blocked = true;
            rest += 3;
            continue;
        }
        if (end - rest < 2 || rest[0] != ' ' || (rest[1] != '4' && rest[1] != '6')) {
            return std::nullopt;
        }
        (rest[1] == '4' ? state.ipv4 : state.ipv6) = true;
        rest += 2;
    }
    // A family cannot be both routed and blocked, so such a record is taken as damaged.
    if (state.ipv6 && state.ipv6Blocked) {
        return std::nullopt;
    }
    for (std::string line; std::getline(lines, line);) {
        TableState::RulePriorities rules;
        rest = line.data();
        end = line.data() + line.size();
        // Each further line is "<family> <fwmark> <suppress>" with single spaces, e.g. "4 32765
        // 32764".
        if (line.size() < 6 || (line[0] != '4' && line[0] != '6') || line[1] != ' ') {
            return std::nullopt;
        }
        rest += 2;
        if (!readNumber(rest, end, rules.fwmark) || rest == end || *rest++ != ' ' ||
            !readNumber(rest, end, rules.suppress) || rest != end) {
            return std::nullopt;
        }
        (line[0] == '4' ? state.ipv4Rules : state.ipv6Rules) = rules;
    }
    return state;
}

std::string TunnelFiles::tableText(const TableState& state) {
    // ipv4, ipv6Blocked and ipv4Rules {32765, 32764} on table 51820 give "51820 4 -6\n4 32765
    // 32764\n".
    std::string text = std::to_string(state.table) + (state.ipv4 ? " 4" : "") + (state.ipv6 ? " 6" : "") +
                       (state.ipv6Blocked ? " -6" : "") + "\n";
    for (const auto& [family, rules] : {std::pair{'4', state.ipv4Rules}, std::pair{'6', state.ipv6Rules}}) {
        if (rules) {
            text += std::string(1, family) + " " + std::to_string(rules->fwmark) + " " +
                    std::to_string(rules->suppress) + "\n";
        }
    }
    return text;
}

void writeStateFile(const fs::path& file, const std::string& text, unsigned mode) {
    traceStep("write " + file.string());
    // Lives as long as the tunnel, which no reboot keeps: not worth a wait for the disk.
    if (auto failure = writeFileAtomically(file, text, static_cast<mode_t>(mode), Durability::Volatile)) {
        failStep("write " + file.string(), failure->code.message());
    }
}

void removeStateFile(const fs::path& file) {
    // traceStep is handed on as the trace, and an error code becomes a failed step.
    if (const std::error_code failure = removeTunnelStateFile(file, traceStep)) {
        failStep("rm -f " + file.string(), failure.message());
    }
}

} // namespace hv::wgquick
