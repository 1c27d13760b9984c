#pragma once

#include <string>

namespace hv::wgquick {

// The nftables ruleset through libnftables: commands in nft's own language, applied as one
// transaction (all or nothing), each command traced as `nft <command>`.
class NftRuleset {
public:
    // Throws a StepFailure naming the batch and nft's complaint.
    static void apply(const std::string& commands);
    // Opens libnftables ahead of the first batch, e.g. on another thread while the caller waits for
    // something else; a batch that comes meanwhile waits for it. A failure is told by that batch.
    static void preload();
};

} // namespace hv::wgquick
