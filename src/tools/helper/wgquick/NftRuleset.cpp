#include "tools/helper/wgquick/NftRuleset.h"

#include "tools/helper/wgquick/StepTrace.h"

#include <dlfcn.h>
#include <memory>
#include <nftables/libnftables.h>
#include <sstream>

namespace hv::wgquick {

namespace {

// libnftables and the five libraries under it are opened only when a step needs them: loading them
// costs more than a whole `down` that finds nothing to undo or a `dnssetup`, which run on every
// connect and never touch the firewall.
class Nftables {
public:
    static const Nftables& instance() {
        static const Nftables library;
        return library;
    }

    // Why the library cannot be used; empty when it can.
    const std::string& unusable() const { return unusable_; }

    decltype(&nft_ctx_new) ctxNew = nullptr;
    decltype(&nft_ctx_free) ctxFree = nullptr;
    decltype(&nft_ctx_buffer_output) bufferOutput = nullptr;
    decltype(&nft_ctx_buffer_error) bufferError = nullptr;
    decltype(&nft_run_cmd_from_buffer) runFromBuffer = nullptr;
    decltype(&nft_ctx_get_error_buffer) errorBuffer = nullptr;

private:
    Nftables() {
        // Never closed: the process ends soon after its one batch.
        void* handle = ::dlopen("libnftables.so.1", RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = ::dlerror();
            unusable_ = why ? why : "cannot open libnftables.so.1";
            return;
        }
        bind(handle, ctxNew, "nft_ctx_new");
        bind(handle, ctxFree, "nft_ctx_free");
        bind(handle, bufferOutput, "nft_ctx_buffer_output");
        bind(handle, bufferError, "nft_ctx_buffer_error");
        bind(handle, runFromBuffer, "nft_run_cmd_from_buffer");
        bind(handle, errorBuffer, "nft_ctx_get_error_buffer");
    }

    template <typename Function> void bind(void* handle, Function& function, const char* name) {
        function = reinterpret_cast<Function>(::dlsym(handle, name));
        if (!function && unusable_.empty()) {
            unusable_ = std::string("libnftables.so.1 has no ") + name;
        }
    }

    std::string unusable_;
};

} // namespace

void NftRuleset::preload() {
    Nftables::instance();
}

void NftRuleset::apply(const std::string& commands) {
    std::istringstream lines(commands);
    for (std::string line; std::getline(lines, line);) {
        traceStep("nft " + line);
    }
    const std::string step = "nft -f -";
    const Nftables& nft = Nftables::instance();
    if (!nft.unusable().empty()) {
        failStep(step, "cannot start libnftables: " + nft.unusable());
    }
    std::unique_ptr<nft_ctx, decltype(&nft_ctx_free)> context(nft.ctxNew(NFT_CTX_DEFAULT), nft.ctxFree);
    if (!context) {
        failStep(step, "cannot start libnftables");
    }
    nft.bufferOutput(context.get());
    nft.bufferError(context.get());
    if (nft.runFromBuffer(context.get(), commands.c_str()) != 0) {
        std::string reason = nft.errorBuffer(context.get());
        while (!reason.empty() && reason.back() == '\n') {
            reason.pop_back();
        }
        failStep(step, reason.empty() ? "refused" : reason);
    }
}

} // namespace hv::wgquick
