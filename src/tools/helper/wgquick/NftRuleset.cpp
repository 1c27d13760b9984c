#include "tools/helper/wgquick/NftRuleset.h"

#include "tools/helper/wgquick/StepTrace.h"

#include <memory>
#include <nftables/libnftables.h>
#include <sstream>

namespace hv::wgquick {

void NftRuleset::apply(const std::string& commands) {
    std::istringstream lines(commands);
    for (std::string line; std::getline(lines, line);) {
        traceStep("nft " + line);
    }
    const std::string step = "nft -f -";
    std::unique_ptr<nft_ctx, decltype(&nft_ctx_free)> context(nft_ctx_new(NFT_CTX_DEFAULT), nft_ctx_free);
    if (!context) {
        failStep(step, "cannot start libnftables");
    }
    nft_ctx_buffer_output(context.get());
    nft_ctx_buffer_error(context.get());
    if (nft_run_cmd_from_buffer(context.get(), commands.c_str()) != 0) {
        std::string reason = nft_ctx_get_error_buffer(context.get());
        while (!reason.empty() && reason.back() == '\n') {
            reason.pop_back();
        }
        failStep(step, reason.empty() ? "refused" : reason);
    }
}

} // namespace hv::wgquick
