#pragma once

#include <optional>
#include <string>

namespace hv::wgquick {

// The nftables ruleset through libnftables: commands in nft's own language, applied as one
// transaction (all or nothing), each command traced as `nft <command>`.
class NftRuleset {
public:
    // Throws a StepFailure naming the batch and nft's complaint.
    static void apply(const std::string& commands);
    // Readies libnftables for the first batch, meant for another thread while the caller waits for
    // something else: opens the library and checks `sample` (a batch of the same tables, chains and
    // rule kinds) without applying it, which leaves the context warm. A batch that comes meanwhile
    // waits for it; one that came first makes this do nothing. A failure is told by that batch.
    static void prepare(const std::string& sample);
    // What a `list` command prints, or nothing when nft refuses it (what it lists is not there).
    // Changes nothing and is not traced. Throws a StepFailure when libnftables cannot be used.
    static std::optional<std::string> list(const std::string& command);
};

} // namespace hv::wgquick
