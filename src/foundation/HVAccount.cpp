/*
 * Reads an account record field by field through HVRecordReader and writes it back as a JSON
 * object under the same keys. It also answers whether the first subscription counts as active. id,
 * owner, subscriptions and usage are always written; the optional fields go through putOptional.
 */
#include "foundation/HVAccount.h"

namespace hv {

bool HVAccount::active() const {
    // The empty check must come first: front() on an empty vector is undefined.
    if (subscriptions.empty())
        return false;
    // Only the first entry decides: statuses ["CANCELLED", "ACTIVE"] give false.
    const auto& status = subscriptions.front().status;
    return status == "ACTIVE" || status == "IN_TRIAL" || status == "NON_RENEWING";
}

HVAccount HVAccount::decode(const HVRecordReader& r) {
    HVAccount v;
    v.id = r.text("id");
    v.owner = r.record<HVUser>("owner");
    v.subscriptions = r.records<HVChargebeeSubscription>("subscriptions");
    v.customer = r.optionalRecord<HVChargebeeCustomer>("customer");
    v.me = r.optionalRecord<HVUserMe>("me");
    v.isShowPassword = r.optionalBoolean("isShowPassword");
    v.halvernPlan = r.optionalText("halvernPlan");
    v.homeAddress = r.optionalRecord<HVIDMHomeAddress>("homeAddress");
    v.creditInfo = r.optionalRecord<HVIDMCreditInfo>("creditInfo");
    v.contactInfo = r.optionalRecord<HVIDMContactInfo>("contactInfo");
    v.usage = r.record<HVAccountUsage>("usage");
    return v;
}

nlohmann::json HVAccount::toJson() const {
    nlohmann::json j = nlohmann::json::object();
    j["id"] = id;
    j["owner"] = owner;
    j["subscriptions"] = subscriptions;
    putOptional(j, "customer", customer);
    putOptional(j, "me", me);
    putOptional(j, "isShowPassword", isShowPassword);
    putOptional(j, "halvernPlan", halvernPlan);
    putOptional(j, "homeAddress", homeAddress);
    putOptional(j, "creditInfo", creditInfo);
    putOptional(j, "contactInfo", contactInfo);
    j["usage"] = usage;
    return j;
}

} // namespace hv
