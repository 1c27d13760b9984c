#include "tools/helper/wgquick/NftRuleset.h"

#include "common/SharedLibrary.h"
#include "tools/helper/wgquick/StepTrace.h"

#include <memory>
#include <mutex>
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
    const std::string& unusable() const { return library_.failure(); }

    decltype(&nft_ctx_new) ctxNew = nullptr;
    decltype(&nft_ctx_free) ctxFree = nullptr;
    decltype(&nft_ctx_buffer_output) bufferOutput = nullptr;
    decltype(&nft_ctx_buffer_error) bufferError = nullptr;
    decltype(&nft_ctx_unbuffer_output) unbufferOutput = nullptr;
    decltype(&nft_ctx_unbuffer_error) unbufferError = nullptr;
    decltype(&nft_ctx_set_dry_run) setDryRun = nullptr;
    decltype(&nft_run_cmd_from_buffer) runFromBuffer = nullptr;
    decltype(&nft_ctx_get_error_buffer) errorBuffer = nullptr;
    decltype(&nft_ctx_get_output_buffer) outputBuffer = nullptr;

private:
    Nftables() : library_("libnftables.so.1") {
        // Never closed: the process ends soon after its one batch.
        library_.bind(ctxNew, "nft_ctx_new");
        library_.bind(ctxFree, "nft_ctx_free");
        library_.bind(bufferOutput, "nft_ctx_buffer_output");
        library_.bind(bufferError, "nft_ctx_buffer_error");
        library_.bind(unbufferOutput, "nft_ctx_unbuffer_output");
        library_.bind(unbufferError, "nft_ctx_unbuffer_error");
        library_.bind(setDryRun, "nft_ctx_set_dry_run");
        library_.bind(runFromBuffer, "nft_run_cmd_from_buffer");
        library_.bind(errorBuffer, "nft_ctx_get_error_buffer");
        library_.bind(outputBuffer, "nft_ctx_get_output_buffer");
    }

    SharedLibrary library_;
};

using Context = std::unique_ptr<nft_ctx, decltype(&nft_ctx_free)>;

Context newContext(const Nftables& nft) {
    Context context(nft.ctxNew(NFT_CTX_DEFAULT), nft.ctxFree);
    if (context) {
        nft.bufferOutput(context.get());
        nft.bufferError(context.get());
    }
    return context;
}

// The context `prepare` warmed, handed to the first batch. Most of a first batch's time is
// libnftables setting itself up (the parser, its symbol tables, the ruleset cache), the same for
// any batch of the same kinds: done ahead, it leaves the firewall step a few milliseconds.
class PreparedContext {
public:
    static PreparedContext& shared() {
        static PreparedContext prepared;
        return prepared;
    }

    void prepare(const std::string& sample) {
        std::lock_guard lock(mutex_);
        if (taken_) {
            return;
        }
        const Nftables& nft = Nftables::instance();
        if (!nft.unusable().empty()) {
            return;
        }
        Context context = newContext(nft);
        if (!context) {
            return;
        }
        nft.setDryRun(context.get(), true);
        const bool checked = nft.runFromBuffer(context.get(), sample.c_str()) == 0;
        nft.setDryRun(context.get(), false);
        if (!checked) {
            // The real batch tells what is wrong, from a context of its own.
            return;
        }
        // What the check printed is not the batch's.
        nft.unbufferOutput(context.get());
        nft.unbufferError(context.get());
        nft.bufferOutput(context.get());
        nft.bufferError(context.get());
        context_ = std::move(context);
    }

    // The warmed context, or a new one; nothing when libnftables cannot make one.
    Context take(const Nftables& nft) {
        std::lock_guard lock(mutex_);
        taken_ = true;
        return context_ ? std::move(context_) : newContext(nft);
    }

private:
    std::mutex mutex_;
    bool taken_ = false;
    Context context_{nullptr, nullptr};
};

} // namespace

void NftRuleset::prepare(const std::string& sample) {
    PreparedContext::shared().prepare(sample);
}

std::optional<std::string> NftRuleset::list(const std::string& command) {
    const Nftables& nft = Nftables::instance();
    if (!nft.unusable().empty()) {
        failStep("nft " + command, "cannot start libnftables: " + nft.unusable());
    }
    const Context context = newContext(nft);
    if (!context) {
        failStep("nft " + command, "cannot start libnftables");
    }
    if (nft.runFromBuffer(context.get(), command.c_str()) != 0) {
        return std::nullopt;
    }
    return std::string(nft.outputBuffer(context.get()));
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
    Context context = PreparedContext::shared().take(nft);
    if (!context) {
        failStep(step, "cannot start libnftables");
    }
    if (nft.runFromBuffer(context.get(), commands.c_str()) != 0) {
        std::string reason = nft.errorBuffer(context.get());
        while (!reason.empty() && reason.back() == '\n') {
            reason.pop_back();
        }
        failStep(step, reason.empty() ? "refused" : reason);
    }
}

} // namespace hv::wgquick
