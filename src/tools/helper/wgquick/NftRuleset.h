#pragma once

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
};

} // namespace hv::wgquick
