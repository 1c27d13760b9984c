/*
 * Builds the text descriptions of a user profile and converts it to and from JSON. describe
 * gathers six values from the optional me and account records, leaving each empty when its record
 * is missing, and renders an empty one as nil. description and redactedDescription differ only in
 * whether the three texts are masked.
 */
#include "foundation/HVUserData.h"

#include "common/TextDescription.h"

namespace hv {
namespace {

std::string optionalBool(const std::optional<bool>& value) {
    if (!value)
        return "nil";
    return *value ? "true" : "false";
}

std::string optionalCount(const std::optional<std::size_t>& value) {
    return value ? std::to_string(*value) : std::string("nil");
}

std::string describe(const HVUserData& data, bool redact) {
    // Masks only present values, so an absent name still prints as nil and the redacted form still
    // shows which records exist.
    auto text = [redact](const std::optional<std::string>& value) {
        if (redact && value)
            return std::string("<private>");
        return optionalDescription(value);
    };
    std::optional<std::string> name, email, accountName;
    std::optional<bool> authyEnabled, active;
    std::optional<std::size_t> subscriptions;
    if (data.me) {
        name = data.me->name;
        email = data.me->email;
        authyEnabled = data.me->authyEnabled;
    }
    if (data.account) {
        // The account name comes from account->me when it is set, otherwise from the owner's
        // firstName.
        accountName = data.account->me ? data.account->me->firstName : data.account->owner.firstName;
        active = data.account->active();
        // Only the count of subscriptions is described, so a change inside a subscription does not
        // change the description.
        subscriptions = data.account->subscriptions.size();
    }
    return "HVUserData(me.name: " + text(name) + ", me.email: " + text(email) +
           ", me.authyEnabled: " + optionalBool(authyEnabled) + ", account.name: " + text(accountName) +
           " account.active: " + optionalBool(active) +
           ", account.subscriptions: " + optionalCount(subscriptions);
}

} // namespace

std::string HVUserData::description() const {
    return describe(*this, false);
}

std::string HVUserData::redactedDescription() const {
    return describe(*this, true);
}

HVUserData HVUserData::decode(const HVRecordReader& r) {
    HVUserData v;
    v.me = r.optionalRecord<HVUserMe>("me");
    // Both records are optional, so a record lacking either key still decodes, with that member
    // empty.
    v.account = r.optionalRecord<HVAccount>("account");
    return v;
}

nlohmann::json HVUserData::toJson() const {
    nlohmann::json j = nlohmann::json::object();
    putOptional(j, "me", me);
    putOptional(j, "account", account);
    return j;
}

std::string HVUserData::toJsonText() const {
    // Texts from the service may hold invalid UTF-8; replace rather than throw.
    return toJson().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace hv
