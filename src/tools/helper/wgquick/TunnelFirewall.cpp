#include "tools/helper/wgquick/TunnelFirewall.h"

#include "common/Log.h"
#include "tools/helper/wgquick/NftRuleset.h"
#include "tools/helper/wgquick/StepTrace.h"
#include "tools/helper/wgquick/TunnelFiles.h"

#include <utility>

namespace hv::wgquick {

namespace {

// Each chain `up` adds, with a text that its rule (as nft lists it) holds; the prerouting guard of
// the tunnel's addresses holds one rule per address, so only the chain is looked for.
struct Chain {
    const char* name;
    const char* rule;
};
constexpr Chain kChains[] = {
    {"preraw", ""},
    {"premangle", "meta mark set ct mark"},
    {"postmangle", "ct mark set meta mark"},
};

// The part of nft's listing that is one chain's body.
std::string chainBody(const std::string& listing, const std::string& chain) {
    const std::string head = "chain " + chain + " {";
    const auto start = listing.find(head);
    if (start == std::string::npos) {
        return {};
    }
    const auto end = listing.find('}', start + head.size());
    return listing.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

} // namespace

TunnelFirewall::TunnelFirewall(std::string interfaceName) : name_(std::move(interfaceName)) {}

std::optional<std::vector<std::string>> TunnelFirewall::missing() const {
    std::vector<std::string> pieces;
    try {
        const auto state = TunnelFiles(name_).readTable();
        if (!state) {
            return std::nullopt;
        }
        for (const auto& [wanted, family] : {std::pair{state->ipv6, "ip6"}, std::pair{state->ipv4, "ip"}}) {
            if (!wanted) {
                continue;
            }
            const std::string table = std::string(family) + " wg-quick-" + name_;
            const auto listing = NftRuleset::list("list table " + table);
            if (!listing) {
                pieces.push_back("table " + table);
                continue;
            }
            for (const auto& chain : kChains) {
                const std::string body = chainBody(*listing, chain.name);
                if (body.empty() || body.find(chain.rule) == std::string::npos) {
                    pieces.push_back("chain " + table + " " + chain.name);
                }
            }
        }
    } catch (const StepFailure& failure) {
        logError(std::string("[TunnelFirewall] ") + failure.what());
        return std::nullopt;
    }
    return pieces;
}

} // namespace hv::wgquick
