#pragma once
// The billing customer of an account and its payment source. Payment details are the user's data:
// never logged.

#include "foundation/HVRecordDecoding.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace hv {

struct HVChargebeePayment {
    std::optional<std::string> type;
    // The card's details as JSON text (as the profile query carries them).
    std::optional<std::string> card;
    std::optional<std::string> paypal;

    static HVChargebeePayment decode(const HVRecordReader& r) {
        HVChargebeePayment v;
        v.type = r.optionalText("type");
        v.card = r.optionalText("card");
        v.paypal = r.optionalText("paypal");
        return v;
    }
    nlohmann::json toJson() const {
        nlohmann::json j = nlohmann::json::object();
        putOptional(j, "type", type);
        putOptional(j, "card", card);
        putOptional(j, "paypal", paypal);
        return j;
    }
    friend void to_json(nlohmann::json& j, const HVChargebeePayment& v) { j = v.toJson(); }
};

struct HVChargebeeCustomer {
    std::optional<HVChargebeePayment> primaryPaymentSource;

    static HVChargebeeCustomer decode(const HVRecordReader& r) {
        HVChargebeeCustomer v;
        v.primaryPaymentSource = r.optionalRecord<HVChargebeePayment>("primaryPaymentSource");
        return v;
    }
    nlohmann::json toJson() const {
        nlohmann::json j = nlohmann::json::object();
        putOptional(j, "primaryPaymentSource", primaryPaymentSource);
        return j;
    }
    friend void to_json(nlohmann::json& j, const HVChargebeeCustomer& v) { j = v.toJson(); }
};

} // namespace hv
