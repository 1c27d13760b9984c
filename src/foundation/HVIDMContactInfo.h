/*
 * Carries a person's area codes, phones and e-mails as three lists of texts, read by decode and
 * written back by toJson under the same keys.
 */
#pragma once
// Personal contact details.

#include "foundation/HVRecordDecoding.h"

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace hv {

struct HVIDMContactInfo {
    std::vector<std::string> areaCodes;
    std::vector<std::string> phones;
    std::vector<std::string> emails;

    // Each list is read on its own; nothing ties the nth phone to the nth area code or e-mail.
    static HVIDMContactInfo decode(const HVRecordReader& r) {
        HVIDMContactInfo v;
        v.areaCodes = r.texts("areaCodes");
        v.phones = r.texts("phones");
        v.emails = r.texts("emails");
        return v;
    }
    nlohmann::json toJson() const {
        return {{"areaCodes", areaCodes}, {"phones", phones}, {"emails", emails}};
    }
    friend void to_json(nlohmann::json& j, const HVIDMContactInfo& v) { j = v.toJson(); }
};

} // namespace hv
