#pragma once
// The user's account: owner, billing, personal-data records and the use of its services.

#include "foundation/HVAccountUsage.h"
#include "foundation/HVChargebeeCustomer.h"
#include "foundation/HVChargebeeSubscription.h"
#include "foundation/HVIDMContactInfo.h"
#include "foundation/HVIDMCreditInfo.h"
#include "foundation/HVIDMHomeAddress.h"
#include "foundation/HVRecordDecoding.h"
#include "foundation/HVUser.h"
#include "foundation/HVUserMe.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace hv {

struct HVAccount {
    std::string id;
    HVUser owner;
    // In the order the service gives them.
    std::vector<HVChargebeeSubscription> subscriptions;
    std::optional<HVChargebeeCustomer> customer;
    // A user record of the account (the profile query selects none).
    std::optional<HVUserMe> me;
    std::optional<bool> isShowPassword;
    std::optional<std::string> halvernPlan;
    std::optional<HVIDMHomeAddress> homeAddress;
    std::optional<HVIDMCreditInfo> creditInfo;
    std::optional<HVIDMContactInfo> contactInfo;
    HVAccountUsage usage;

    // True exactly when the first subscription's status is "ACTIVE", "IN_TRIAL" or "NON_RENEWING"
    // (the others are not looked at); false without subscriptions. Only the profile's description
    // reads it; the expiry test has its own rule.
    bool active() const;

    static HVAccount decode(const HVRecordReader& r);
    nlohmann::json toJson() const;
    friend void to_json(nlohmann::json& j, const HVAccount& v) { j = v.toJson(); }
};

} // namespace hv
