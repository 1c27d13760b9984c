/*
 * Test double for EmailComposer: three flags choose between unavailable, failing to launch,
 * launching then failing, and success, and every successful draft is appended to `drafts` in call
 * order.
 */
#pragma once
// Recording EmailComposer for tests.

#include "platform/EmailComposer.h"

#include <vector>

namespace hv {

class EmailComposerFake final : public EmailComposer {
public:
    struct Draft {
        std::string to, subject, body;
        std::optional<std::filesystem::path> attachment;
    };

    bool available = true;
    bool launches = true;
    bool failsLater = false; // launches, then ends in failure
    std::vector<Draft> drafts;

    bool isAvailable() const override { return available; }
    bool compose(const std::string& to, const std::string& subject, const std::string& body,
                 const std::optional<std::filesystem::path>& attachment, Ended ended) override {
        if (!available || !launches)
            return false;
        // With failsLater nothing is recorded and `ended` hears false, while compose itself still
        // returns true, as a real launch that fails later would.
        if (!failsLater)
            drafts.push_back({to, subject, body, attachment});
        if (ended)
            ended(!failsLater);
        return true;
    }
};

} // namespace hv
