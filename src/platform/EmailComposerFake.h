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
    std::vector<Draft> drafts;

    bool isAvailable() const override { return available; }
    bool compose(const std::string& to, const std::string& subject, const std::string& body,
                 const std::optional<std::filesystem::path>& attachment) override {
        if (!available || !launches)
            return false;
        drafts.push_back({to, subject, body, attachment});
        return true;
    }
};

} // namespace hv
