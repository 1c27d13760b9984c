#pragma once
// A billing subscription of the account, with its priced items.

#include "foundation/HVRecordDecoding.h"

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace hv {

// One priced item (plan) of a subscription.
struct HVChargebeeItemPrice {
    std::string name;
    // Length of the billing period, counted in periodUnit.
    std::int64_t period = 0;
    // The service's period-unit text ("DAY", "WEEK", "MONTH", "YEAR"); any text is kept.
    std::string periodUnit;

    static HVChargebeeItemPrice decode(const HVRecordReader& r) {
        HVChargebeeItemPrice v;
        v.name = r.text("name");
        v.period = r.integer("period");
        v.periodUnit = r.text("periodUnit");
        return v;
    }
    nlohmann::json toJson() const { return {{"name", name}, {"period", period}, {"periodUnit", periodUnit}}; }
    friend void to_json(nlohmann::json& j, const HVChargebeeItemPrice& v) { j = v.toJson(); }
};

struct HVChargebeeSubscription {
    std::optional<std::string> id;
    double finalPrice = 0;
    // Text keys to a text or null (an entry without text).
    std::map<std::string, std::optional<std::string>> period;
    std::vector<HVChargebeeItemPrice> itemPrices;
    // The next billing date as the service writes it.
    std::string nextBillingAt;
    // The service's status text ("ACTIVE", "IN_TRIAL", "NON_RENEWING", ...); any text is kept.
    std::string status;

    static HVChargebeeSubscription decode(const HVRecordReader& r) {
        HVChargebeeSubscription v;
        v.id = r.optionalText("id");
        v.finalPrice = r.number("finalPrice");
        v.period = r.textOrNullMap("period");
        v.itemPrices = r.records<HVChargebeeItemPrice>("itemPrices");
        v.nextBillingAt = r.text("nextBillingAt");
        v.status = r.text("status");
        return v;
    }
    nlohmann::json toJson() const {
        nlohmann::json j = nlohmann::json::object();
        putOptional(j, "id", id);
        j["finalPrice"] = finalPrice;
        auto periodObject = nlohmann::json::object();
        for (const auto& [key, value] : period)
            periodObject[key] = value ? nlohmann::json(*value) : nlohmann::json(nullptr);
        j["period"] = std::move(periodObject);
        j["itemPrices"] = itemPrices;
        j["nextBillingAt"] = nextBillingAt;
        j["status"] = status;
        return j;
    }
    friend void to_json(nlohmann::json& j, const HVChargebeeSubscription& v) { j = v.toJson(); }
};

} // namespace hv
